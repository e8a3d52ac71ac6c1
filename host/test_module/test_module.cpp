// A small application module for the host's tests. It appends what it sees to the file named
// by LUMORA_TEST_MODULE_LOG, one line each: "module <its own file path>", "arg <text>",
// "link <text>", "activate", "first-frame", "exit <code>". On Windows it makes a child content
// window, reports it and its first frame and runs the thread's message loop until the quit
// message; elsewhere it reports its first frame and runs until SIGTERM or SIGINT. On Windows
// LUMORA_TEST_MODULE_FIRST_FRAME_DELAY_MS holds the first frame back that long.

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>

#include "contract/lumora_host_abi.h"
#include "host/text_utf.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#endif

namespace {

std::mutex logMutex;

#if defined(_WIN32)
std::string utf8(const wchar_t* text, DWORD length) {
  return lumora::host::toUtf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(text), std::size_t(length)));
}
#endif

std::string logPath() {
#if defined(_WIN32)
  wchar_t buffer[32768];
  const DWORD length = GetEnvironmentVariableW(L"LUMORA_TEST_MODULE_LOG", buffer, 32768);
  if (length == 0 || length >= 32768) {
    return {};
  }
  return utf8(buffer, length);
#else
  const char* path = std::getenv("LUMORA_TEST_MODULE_LOG");
  return path ? path : "";
#endif
}

void logLine(const std::string& line) {
  const std::lock_guard lock(logMutex);
  const std::string path = logPath();
  if (path.empty()) {
    return;
  }
#if defined(_WIN32)
  const std::u16string widePath = lumora::host::toUtf16(path);
  FILE* file = _wfopen(reinterpret_cast<const wchar_t*>(widePath.c_str()), L"ab");
#else
  FILE* file = std::fopen(path.c_str(), "ab");
#endif
  if (!file) {
    return;
  }
  std::fprintf(file, "%s\n", line.c_str());
  std::fclose(file);
}

std::string ownFilePath() {
#if defined(_WIN32)
  HMODULE self = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&ownFilePath), &self);
  wchar_t buffer[32768];
  return utf8(buffer, GetModuleFileNameW(self, buffer, 32768));
#else
  Dl_info info{};
  return dladdr(reinterpret_cast<void*>(&ownFilePath), &info) && info.dli_fname ? info.dli_fname
                                                                                : "";
#endif
}

// Lines handed over from other threads, logged on the module's thread.
std::mutex queueMutex;
std::deque<std::string> queued;

#if defined(_WIN32)

constexpr UINT kWakeMessage = WM_APP + 1;
constexpr UINT kFirstFrameMessage = WM_APP + 2;
HWND content = nullptr;
LumoraChannels* channels = nullptr;

void drainQueue() {
  std::deque<std::string> lines;
  {
    const std::lock_guard lock(queueMutex);
    lines.swap(queued);
  }
  for (const std::string& line : lines) {
    logLine(line);
  }
}

bool queueLine(std::string line) {
  {
    const std::lock_guard lock(queueMutex);
    queued.push_back(std::move(line));
  }
  return content && PostMessageW(content, kWakeMessage, 0, 0);
}

void paint(HDC dc) {
  RECT area{};
  GetClientRect(content, &area);
  HBRUSH brush = CreateSolidBrush(RGB(0x0B, 0x12, 0x21));
  FillRect(dc, &area, brush);
  DeleteObject(brush);
}

LRESULT CALLBACK contentProcedure(HWND window, UINT message, WPARAM word, LPARAM value) {
  switch (message) {
    case kWakeMessage:
      drainQueue();
      return 0;
    case WM_TIMER:
      KillTimer(window, 1);
      PostMessageW(window, kFirstFrameMessage, 0, 0);
      return 0;
    case kFirstFrameMessage: {
      HDC dc = GetDC(window);
      paint(dc);
      ReleaseDC(window, dc);
      logLine("first-frame");
      if (channels && channels->first_frame) {
        channels->first_frame(channels->host_context);
      }
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      paint(dc);
      EndPaint(window, &ps);
      return 0;
    }
    default:
      return DefWindowProcW(window, message, word, value);
  }
}

int runLoop(const LumoraStartRecord& start) {
  channels = start.channels;
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &contentProcedure;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = L"LumoraTestContent";
  RegisterClassW(&windowClass);
  content = CreateWindowExW(
      0, L"LumoraTestContent", L"", WS_CHILD | WS_VISIBLE, 0, 0, start.client_width,
      start.client_height, reinterpret_cast<HWND>(start.parent_window), nullptr, instance, nullptr);
  if (!content) {
    return 1;
  }
  if (channels && channels->content_window) {
    channels->content_window(channels->host_context, reinterpret_cast<std::uintptr_t>(content));
  }
  wchar_t delay[16] = {};
  const DWORD length =
      GetEnvironmentVariableW(L"LUMORA_TEST_MODULE_FIRST_FRAME_DELAY_MS", delay, 16);
  if (length > 0 && length < 16 && _wtoi(delay) > 0) {
    SetTimer(content, 1, UINT(_wtoi(delay)), nullptr);
  } else {
    PostMessageW(content, kFirstFrameMessage, 0, 0);
  }
  MSG message;
  int code = 0;
  while (true) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      code = int(message.wParam);
      break;
    }
    if (got == -1) {
      code = 1;
      break;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  content = nullptr;
  drainQueue();
  return code;
}

#else

int wakePipe[2] = {-1, -1};
volatile std::sig_atomic_t stopRequested = 0;

void wake() {
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(wakePipe[1], &byte, 1);
}

void onStop(int) {
  stopRequested = 1;
  wake();
}

bool queueLine(std::string line) {
  {
    const std::lock_guard lock(queueMutex);
    queued.push_back(std::move(line));
  }
  wake();
  return true;
}

int runLoop(const LumoraStartRecord& start) {
  if (::pipe(wakePipe) != 0) {
    return 1;
  }
  struct sigaction action {};
  action.sa_handler = onStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  logLine("first-frame");
  if (start.channels && start.channels->first_frame) {
    start.channels->first_frame(start.channels->host_context);
  }
  while (true) {
    pollfd wait{wakePipe[0], POLLIN, 0};
    ::poll(&wait, 1, -1);
    char bytes[64];
    [[maybe_unused]] const auto got = ::read(wakePipe[0], bytes, sizeof(bytes));
    std::deque<std::string> lines;
    {
      const std::lock_guard lock(queueMutex);
      lines.swap(queued);
    }
    for (const std::string& line : lines) {
      logLine(line);
    }
    if (stopRequested) {
      return 0;
    }
  }
}

#endif

int deliverLink(void*, const char* link) {
  return link && queueLine(std::string("link ") + link) ? 1 : 0;
}

void activate(void*) {
  queueLine("activate");
}

}  // namespace

extern "C" LUMORA_APP_EXPORT int lumora_app_main(const LumoraStartRecord* start) {
  logLine("module " + ownFilePath());
  if (!start || start->struct_size < sizeof(LumoraStartRecord) ||
      start->abi_version != LUMORA_HOST_ABI_VERSION) {
    logLine("exit 1");
    return 1;
  }
  for (int i = 0; i < start->argument_count; ++i) {
    logLine(std::string("arg ") + (start->arguments[i] ? start->arguments[i] : ""));
  }
  if (start->channels) {
    start->channels->deliver_deep_link = &deliverLink;
    start->channels->activate = &activate;
  }
  const int code = runLoop(*start);
  logLine("exit " + std::to_string(code));
  if (start->channels && start->channels->exiting) {
    start->channels->exiting(start->channels->host_context, code);
  }
  return code;
}
