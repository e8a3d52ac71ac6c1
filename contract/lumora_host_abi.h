/* The one contract between the host program and the application module. */
#ifndef LUMORA_HOST_ABI_H
#define LUMORA_HOST_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LUMORA_HOST_ABI_VERSION 2u
#define LUMORA_APP_ENTRY_NAME "lumora_app_main"

#if defined(_WIN32)
#define LUMORA_APP_EXPORT __declspec(dllexport)
#else
#define LUMORA_APP_EXPORT __attribute__((visibility("default")))
#endif

/* Channels between host and module. The host fills its callbacks and host_context before the
   entry call; the module fills module_context and its callbacks during start-up, before it
   reports its first frame (the host reads them only from then on). Every text is UTF-8 and
   only valid for the duration of the call. A callback left 0 is not offered. */
typedef struct LumoraChannels {
  void* host_context;
  /* Module to host: the module's content window (a native window handle), which the host
     makes a child of its window and keeps filling the client area. Hosts without a window of
     their own (parent_window 0) ignore it. */
  void (*content_window)(void* host_context, uintptr_t window);
  /* Module to host: the first frame of the content has been drawn; the host shows its window
     and starts handing over links. */
  void (*first_frame)(void* host_context);
  /* Module to host: the event loop ended with this exit code; no host call follows. */
  void (*exiting)(void* host_context, int exit_code);

  void* module_context;
  /* Host to module, on the UI thread: a message of the host window, offered before the host
     handles it. Returns 1 when the module handled it and stored the result in *result. */
  int (*window_message)(void* module_context, uintptr_t window, uint32_t message,
                        uintptr_t word_parameter, intptr_t long_parameter, intptr_t* result);
  /* Host to module, from any thread (the module queues it to its UI thread): the installed
     system fonts changed. */
  void (*fonts_changed)(void* module_context);
  /* Host to module, from any thread: another start asked for the window to come to the
     front. */
  void (*activate)(void* module_context);
  /* Host to module, from any thread: a link of the app's URL scheme from another start;
     returns 1 when taken. */
  int (*deliver_deep_link)(void* module_context, const char* link);
} LumoraChannels;

typedef struct LumoraStartRecord {
  uint32_t struct_size;      /* sizeof(LumoraStartRecord) as the host knows it */
  uint32_t abi_version;      /* LUMORA_HOST_ABI_VERSION */
  const char* assets_folder; /* absolute */
  const char* icu_data_file; /* absolute; the file may be missing where ICU is built in */
  int argument_count;        /* entry arguments: the command line after the program name */
  const char* const* arguments;
  uintptr_t parent_window; /* native window handle of the host's window, or 0 */
  int32_t client_width;    /* the parent window's client area in physical pixels, or 0 */
  int32_t client_height;
  LumoraChannels* channels;
} LumoraStartRecord;

/* Runs the application until its event loop ends; returns the process exit code. On Windows
   the event loop is the thread's message loop and ends on the quit message. */
typedef int (*LumoraAppEntry)(const LumoraStartRecord* start);

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_HOST_ABI_H */
