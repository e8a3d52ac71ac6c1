/*
 * Creates the host's top-level window, routes its messages and runs the application module inside
 * it. WM_NCCREATE ties the native window to its C++ object; until WM_NCDESTROY, windowProcedure
 * then passes messages to the virtual handleWindowMessage, where HostWindow deals with forwarded
 * links and the module before the base class has its turn. createNativeWindow must succeed before
 * run, because it loads the module through onWindowCreated. The window objects share one window
 * class, registered at the first creation and removed once no object is left.
 */
#include "host/win32/host_window.h"

#include <dwmapi.h>

#include <cstdio>
#include <utility>

#include "host/text_utf.h"
#include "host/win32/host_rules.h"
#include "host/win32/win32_api.h"

namespace lumora::host::win32 {
namespace {

constexpr UINT kDpiChangedMessage = 0x02E0;           // WM_DPICHANGED
constexpr UINT kColorizationChangedMessage = 0x0320;  // WM_DWMCOLORIZATIONCOLORCHANGED
constexpr DWORD kImmersiveDarkModeAttribute = 20;     // DWMWA_USE_IMMERSIVE_DARK_MODE
constexpr int kIconResource = 101;

// Counts Win32Window objects, not native windows, so an object without a window still keeps the
// class registered. Neither this nor the flag below is locked: create and destroy window objects
// on one thread.
int liveWindowCount = 0;
bool windowClassRegistered = false;

const wchar_t* wide(const char16_t* text) {
  return reinterpret_cast<const wchar_t*>(text);
}

// Looked up at run time because older Windows versions do not export the function; there nothing
// happens. Windows expects the call during WM_NCCREATE, which is where windowProcedure makes it.
void enableNonClientDpiScaling(HWND window) {
  HMODULE user32 = LoadLibraryExW(L"User32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!user32) {
    return;
  }
  using EnableFunction = BOOL(WINAPI*)(HWND);
  const auto enable = reinterpret_cast<EnableFunction>(
      reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
  if (enable) {
    enable(window);
  }
  FreeLibrary(user32);
}

// A program without a console can have a null handle or one of unknown type. Text written there
// would be lost, so reportStartFailure then shows a message box.
bool standardErrorGoesSomewhere() {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  return error && error != INVALID_HANDLE_VALUE && GetFileType(error) != FILE_TYPE_UNKNOWN;
}

}  // namespace

Win32Window::Win32Window() {
  ++liveWindowCount;
}

Win32Window::~Win32Window() {
  // The count drops first, since destroyNativeWindow removes the class only at zero. Virtual calls
  // reach just the base versions by now, so a derived class must destroy its window in its own
  // destructor if its overrides are to run.
  --liveWindowCount;
  destroyNativeWindow();
}

bool Win32Window::createNativeWindow(const std::u16string& title, int x, int y, int width,
                                     int height) {
  // A second call replaces the old window. onWindowDestroyed runs here even when there was no
  // window yet, so overrides must cope with that.
  destroyNativeWindow();
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  if (!windowClassRegistered) {
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &Win32Window::windowProcedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconResource));
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    windowClass.lpszClassName = wide(kWindowClassName);
    RegisterClassW(&windowClass);
    windowClassRegistered = true;
  }
  const std::uint32_t dpi = dpiAt(systemWin32Api(), x, y);
  const WindowRect scaled = scaleToDpi(WindowRect{x, y, width, height}, dpi);
  // Passing `this` lets windowProcedure find the object. It sets window_ before CreateWindowExW
  // returns, so messages sent during creation already reach handleWindowMessage.
  const HWND window =
      CreateWindowExW(0, wide(kWindowClassName), wide(title.c_str()), WS_OVERLAPPEDWINDOW, scaled.x,
                      scaled.y, scaled.width, scaled.height, nullptr, nullptr, instance, this);
  if (!window) {
    return false;
  }
  applyTitleBarTheme(window);
  // A refusal leaves the native window in place until the object is destroyed or creates another
  // one.
  return onWindowCreated();
}

bool Win32Window::showNormal() {
  // ShowWindow tells whether the window was visible before, so showing a hidden window answers
  // false even when it works.
  return window_ && ShowWindow(window_, SW_SHOWNORMAL) != FALSE;
}

void Win32Window::destroyNativeWindow() {
  onWindowDestroyed();
  if (window_) {
    // window_ is cleared before the call because DestroyWindow sends WM_DESTROY at once, and its
    // handler calls this method again. The nested call finds null and does not destroy twice.
    DestroyWindow(std::exchange(window_, nullptr));
  }
  if (liveWindowCount == 0 && windowClassRegistered) {
    UnregisterClassW(wide(kWindowClassName), GetModuleHandleW(nullptr));
    windowClassRegistered = false;
  }
}

void Win32Window::attachContent(HWND content) {
  if (!window_ || !IsWindow(content)) {
    return;
  }
  content_ = content;
  SetParent(content, window_);
  const RECT client = clientArea();
  MoveWindow(content, client.left, client.top, client.right - client.left,
             client.bottom - client.top, TRUE);
  SetFocus(content);
}

RECT Win32Window::clientArea() const {
  RECT client{};
  if (window_) {
    GetClientRect(window_, &client);
  }
  return client;
}

LRESULT CALLBACK Win32Window::windowProcedure(HWND window, UINT message, WPARAM word,
                                              LPARAM value) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(value);
    auto* self = static_cast<Win32Window*>(create->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    enableNonClientDpiScaling(window);
    self->window_ = window;
    return DefWindowProcW(window, message, word, value);
  }
  // Still null for messages that arrive before WM_NCCREATE, such as WM_GETMINMAXINFO; those take
  // the default path.
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  }
  if (self && message != WM_NCDESTROY) {
    return self->handleWindowMessage(window, message, word, value);
  }
  return DefWindowProcW(window, message, word, value);
}

void Win32Window::applyTitleBarTheme(HWND window) {
  const std::optional<std::uint32_t> dark = titleBarDarkFlag(systemWin32Api());
  if (!dark) {
    return;
  }
  const DWORD flag = *dark;
  DwmSetWindowAttribute(window, kImmersiveDarkModeAttribute, &flag, sizeof(flag));
}

LRESULT Win32Window::handleWindowMessage(HWND window, UINT message, WPARAM word, LPARAM value) {
  switch (message) {
    case WM_DESTROY:
      window_ = nullptr;
      destroyNativeWindow();
      if (exitOnClose_) {
        PostQuitMessage(0);
      }
      return 0;
    case kDpiChangedMessage: {
      const auto* suggested = reinterpret_cast<const RECT*>(value);
      // Windows suggests a rectangle that suits the new DPI. One from 100,100 to 1540,1000 gives a
      // 1440 by 900 window at 100,100, and the WM_SIZE that follows a size change refits the
      // content.
      SetWindowPos(window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      if (content_) {
        const RECT client = clientArea();
        MoveWindow(content_, client.left, client.top, client.right - client.left,
                   client.bottom - client.top, TRUE);
      }
      return 0;
    case WM_ACTIVATE:
      if (content_) {
        SetFocus(content_);
      }
      return 0;
    case kColorizationChangedMessage:
      applyTitleBarTheme(window);
      return 0;
    default:
      return DefWindowProcW(window, message, word, value);
  }
}

HostProject HostProject::beside(const std::filesystem::path& executableFolder,
                                std::vector<std::string> entryArguments) {
  return HostProject{executableFolder, modulePath(executableFolder), std::move(entryArguments)};
}

HostWindow::HostWindow(HostProject project)
    : project_(std::move(project)), ownPath_(executablePath(systemWin32Api())) {
  // Both callbacks hold `this`, so they are valid only while this object lives.
  channels_.onContentWindow = [this](std::uintptr_t content) {
    attachContent(reinterpret_cast<HWND>(content));
  };
  channels_.onFirstFrame = [this] { showNormal(); };
}

HostWindow::~HostWindow() {
  // Done here, while the override and channels_ still exist, because DestroyWindow sends messages
  // that handleWindowMessage offers to the channels.
  destroyNativeWindow();
}

bool HostWindow::onWindowCreated() {
  if (!Win32Window::onWindowCreated()) {
    return false;
  }
  std::string error;
  if (project_.folder.empty()) {
    reportStartFailure("lumora: cannot resolve the program's own folder");
    return false;
  }
  if (!module_.load(project_.module, error)) {
    reportStartFailure("lumora: " + error);
    return false;
  }
  // Set only after a successful load; run returns 1 without it.
  moduleLoaded_ = true;
  return true;
}

void HostWindow::onWindowDestroyed() {
  // The module ends with the quit message that closing the window posts.
}

int HostWindow::run() {
  if (!moduleLoaded_ || !nativeHandle()) {
    return 1;
  }
  const RECT client = clientArea();
  ModuleStart start;
  start.folder = project_.folder;
  start.arguments = project_.entryArguments;
  start.parentWindow = reinterpret_cast<std::uintptr_t>(nativeHandle());
  start.clientWidth = client.right - client.left;
  start.clientHeight = client.bottom - client.top;
  return runModule(module_, start, channels_);
}

LRESULT HostWindow::handleWindowMessage(HWND window, UINT message, WPARAM word, LPARAM value) {
  if (message == WM_COPYDATA) {
    const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(value);
    // Copy data with this tag is answered here and is not offered to the module; other tags go on
    // as ordinary messages. The sender waits for the answer, so FALSE tells it that the link was
    // refused.
    if (copy && copy->dwData == kLinkCopyDataTag) {
      const std::optional<std::string> link =
          acceptForwardedLink(systemWin32Api(), ownPath_, reinterpret_cast<WindowHandle>(word),
                              copy->dwData, copy->lpData, copy->cbData);
      if (!link || !channels_.deliverLink(*link)) {
        return FALSE;
      }
      std::fprintf(stderr, "[Host] Link received from another start.\n");
      std::fflush(stderr);
      return TRUE;
    }
  }
  std::intptr_t result = 0;
  // A message the module claims gets the module's result and skips everything below, including the
  // base class's resizing and focus handling.
  if (channels_.offerWindowMessage(reinterpret_cast<std::uintptr_t>(window), message, word, value,
                                   &result)) {
    return LRESULT(result);
  }
  if (message == WM_FONTCHANGE) {
    channels_.fontsChanged();
  }
  return Win32Window::handleWindowMessage(window, message, word, value);
}

void reportStartFailure(const std::string& message) {
  if (standardErrorGoesSomewhere()) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    return;
  }
  const std::u16string text = toUtf16(message);
  MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text.c_str()), L"Lumora",
              MB_OK | MB_ICONERROR);
}

}  // namespace lumora::host::win32
