// The Windows host: registers the URL scheme, hands a link to the running instance or becomes
// the instance, and runs the application module inside its window.

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <objbase.h>

#include <cstdio>
#include <iostream>
#include <memory>

#include "host/module_loader.h"
#include "host/win32/host_rules.h"
#include "host/win32/host_window.h"
#include "host/win32/win32_api.h"

namespace {

bool standardStreamOpen(FILE* stream) {
  const int descriptor = _fileno(stream);
  return descriptor >= 0 && _get_osfhandle(descriptor) != intptr_t(-1) &&
         _get_osfhandle(descriptor) != intptr_t(-2);
}

void reopenOnConsole() {
  if (!std::freopen("CONOUT$", "w", stdout)) {
    _dup2(_fileno(stdout), 1);
  }
  if (!std::freopen("CONOUT$", "w", stderr)) {
    _dup2(_fileno(stdout), 2);
  }
  std::ios::sync_with_stdio(true);
}

void openDebugConsole() {
  if (!AllocConsole()) {
    return;
  }
  reopenOnConsole();
}

// Output goes to the console of a parent started from one, or to a new console for a
// debugger; streams that already lead somewhere (a pipe, a file) are kept.
void attachConsole() {
  const bool streamsOpen = standardStreamOpen(stdout) && standardStreamOpen(stderr);
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    if (!streamsOpen) {
      reopenOnConsole();
    }
    return;
  }
  if (IsDebuggerPresent()) {
    openDebugConsole();
  }
}

void say(const char* line) {
  std::fprintf(stderr, "%s\n", line);
  std::fflush(stderr);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Libraries load from the system folder and beside the executable, never the working folder.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  SetDllDirectoryW(L"");

  using namespace lumora::host;
  using namespace lumora::host::win32;
  const Win32Api& api = systemWin32Api();
  registerUrlScheme(api);

  const std::vector<std::string> arguments = entryArguments(api);
  const DeepLinkForwarder forwarder(api, arguments);
  const StartDecision start = forwardOrClaimInstance(api, forwarder);
  if (start.forwarded) {
    say(forwarder.link() ? "[Host] Link forwarded to the running instance."
                         : "[Host] Brought the running instance to the front.");
    return 0;
  }

  attachConsole();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  auto window = std::make_unique<HostWindow>(HostProject::beside(executableFolder(), arguments));
  if (!window->createNativeWindow(u"Lumora", 10, 10, 1280, 720)) {
    window.reset();
    CoUninitialize();
    return 1;
  }
  window->setExitOnClose(true);
  const int code = window->run();
  CoUninitialize();
  window.reset();
  if (start.mutex) {
    api.closeHandle(start.mutex);
  }
  return code;
}
