/* The one contract between the host program and the application module. */
#ifndef LUMORA_HOST_ABI_H
#define LUMORA_HOST_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LUMORA_HOST_ABI_VERSION 1u
#define LUMORA_APP_ENTRY_NAME "lumora_app_main"

#if defined(_WIN32)
#define LUMORA_APP_EXPORT __declspec(dllexport)
#else
#define LUMORA_APP_EXPORT __attribute__((visibility("default")))
#endif

/* Channels between host and module. The host fills the outgoing callbacks before the entry
   call; the module fills the incoming one during start-up (before its first frame). Every text
   is UTF-8 and only valid for the duration of the call. */
typedef struct LumoraChannels {
  void* host_context;
  /* Module to host: the first frame of the main window has been drawn. */
  void (*first_frame)(void* host_context);
  /* Module to host: the event loop ended with this exit code. */
  void (*exiting)(void* host_context, int exit_code);

  void* module_context;
  /* Host to module: a deep link for the running application; returns 1 when taken. May be
     called on the module's thread only (the host forwards from its own event handling). */
  int (*deliver_deep_link)(void* module_context, const char* link);
} LumoraChannels;

typedef struct LumoraStartRecord {
  uint32_t struct_size; /* sizeof(LumoraStartRecord) as the host knows it */
  uint32_t abi_version; /* LUMORA_HOST_ABI_VERSION */
  const char* assets_folder;
  int argument_count; /* entry arguments: the command line after the program name */
  const char* const* arguments;
  uintptr_t parent_window; /* native window handle or 0 */
  LumoraChannels* channels;
} LumoraStartRecord;

/* Runs the application until its window closes; returns the process exit code. */
typedef int (*LumoraAppEntry)(const LumoraStartRecord* start);

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_HOST_ABI_H */
