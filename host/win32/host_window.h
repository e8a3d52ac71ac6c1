#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/module_channels.h"
#include "host/module_loader.h"

namespace lumora::host::win32 {

// A top-level window of the host's class, scaled to the DPI of its monitor, with the title
// bar following the user's app theme and one child window (the content) filling its client
// area.
class Win32Window {
 public:
  Win32Window();
  virtual ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Origin and size in logical pixels at 96 DPI; the size is the outer size. True when the
  // native window exists and onWindowCreated() agreed.
  bool createNativeWindow(const std::u16string& title, int x, int y, int width, int height);
  bool showNormal();
  void destroyNativeWindow();
  void attachContent(HWND content);
  HWND nativeHandle() const { return window_; }
  void setExitOnClose(bool exitOnClose) { exitOnClose_ = exitOnClose; }
  RECT clientArea() const;

  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM word, LPARAM value);
  static void applyTitleBarTheme(HWND window);

 protected:
  virtual LRESULT handleWindowMessage(HWND window, UINT message, WPARAM word, LPARAM value);
  virtual bool onWindowCreated() { return true; }
  virtual void onWindowDestroyed() {}

 private:
  HWND window_ = nullptr;
  HWND content_ = nullptr;
  bool exitOnClose_ = false;
};

// What the module is started with: every path absolute, beside the executable.
struct HostProject {
  std::filesystem::path folder;
  std::filesystem::path module;
  std::vector<std::string> entryArguments;

  static HostProject beside(const std::filesystem::path& executableFolder,
                            std::vector<std::string> entryArguments);
};

// The host's window around the application module: the module's content is its child, it is
// shown at the module's first frame, and it receives the links other starts forward.
class HostWindow : public Win32Window {
 public:
  explicit HostWindow(HostProject project);
  ~HostWindow() override;

  // Runs the module, whose event loop is this thread's message loop; its exit code.
  int run();

 protected:
  LRESULT handleWindowMessage(HWND window, UINT message, WPARAM word, LPARAM value) override;
  bool onWindowCreated() override;
  void onWindowDestroyed() override;

 private:
  HostProject project_;
  std::u16string ownPath_;
  AppModule module_;
  bool moduleLoaded_ = false;
  ModuleChannels channels_;
};

// A start failure for the user: standard error, or a message box when it goes nowhere.
void reportStartFailure(const std::string& message);

}  // namespace lumora::host::win32
