#pragma once

// The Windows host's start-up rules over the Win32Api table: the URL scheme in the registry,
// the search for the running instance and forwarding a link to it, the entry arguments, the
// window's DPI scaling and the title-bar theme.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/win32/win32_api.h"

namespace lumora::host::win32 {

// The host window's class; the instance search matches it too.
inline constexpr char16_t kWindowClassName[] = u"TaviskoLumoraHostWindow";
inline constexpr char16_t kSchemeKey[] = u"Software\\Classes\\tavisko-lumora";
inline constexpr char16_t kSchemeIconKey[] = u"Software\\Classes\\tavisko-lumora\\DefaultIcon";
inline constexpr char16_t kSchemeCommandKey[] =
    u"Software\\Classes\\tavisko-lumora\\shell\\open\\command";
inline constexpr char16_t kThemeKey[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
inline constexpr char16_t kLightThemeValue[] = u"AppsUseLightTheme";
// dwData of a forwarded link's WM_COPYDATA ("LmLk").
inline constexpr std::uintptr_t kLinkCopyDataTag = 0x4C6D4C6B;
inline constexpr std::uint32_t kPathBufferUnits = 32768;
inline constexpr std::uint32_t kForwardTimeoutMs = 5000;
// How long a start waits for the window of an instance that holds the mutex but has none yet.
inline constexpr std::uint64_t kInstanceWindowWaitMs = 5000;
inline constexpr std::uint32_t kInstanceWindowPollMs = 50;
inline constexpr std::uint32_t kDefaultDpi = 96;

// The executable's full path; empty when it cannot be read or was cut.
std::u16string executablePath(const Win32Api& api);

// The bytes a REG_SZ value takes: its UTF-16 units and the terminator.
std::uint32_t stringValueBytes(std::u16string_view text);

// Writes the scheme's keys under the current user for the running executable.
void registerUrlScheme(const Win32Api& api);

struct InstanceSearch {
  std::u16string ownPath;  // empty: any process other than this one
  WindowHandle found = 0;
};

// One step of EnumWindows: stores a window of the host's class owned by another process of
// the same executable and answers false (stop); every other window answers true (go on).
bool matchInstanceWindow(const Win32Api& api, WindowHandle window, InstanceSearch& search);

// Whether the window belongs to another process whose image is `path` (compared without case).
// With an empty path, any other process.
bool windowOfExecutable(const Win32Api& api, WindowHandle window, std::u16string_view path);

// The first instance window for the path (empty: of any process but this one), or 0.
WindowHandle findInstanceWindow(const Win32Api& api, const std::u16string& ownPath);

// The ShowWindow command that brings back a window found in this placement.
int restoreCommand(std::uint32_t placementShowCommand);

// The deep-link component's forwarding operations. The link is the first entry argument of
// the app's scheme; without one, forwarding only brings the instance to the front.
class DeepLinkForwarder {
 public:
  DeepLinkForwarder(const Win32Api& api, const std::vector<std::string>& entryArguments);

  const std::optional<std::u16string>& link() const { return link_; }
  // Hands the link to the instance owning `window`; true when it took it.
  bool toWindow(WindowHandle window) const;

 private:
  const Win32Api& api_;
  std::optional<std::u16string> link_;
};

// True when another instance took the link and was brought to the front. When the own path
// cannot be read, the first window of the class in another process is the instance.
bool forwardToRunningInstance(const Win32Api& api, const DeepLinkForwarder& forwarder);

// The name of the mutex every instance of the executable at `path` holds.
std::u16string instanceMutexName(const Win32Api& api, std::u16string_view path);

// Step 2 of start-up with the instance mutex: forwards to a running instance, waiting up to
// kInstanceWindowWaitMs for the window of one that holds the mutex but has no window yet.
struct StartDecision {
  bool forwarded = false;
  KernelHandle mutex = 0;  // held by an instance for its lifetime
};
StartDecision forwardOrClaimInstance(const Win32Api& api, const DeepLinkForwarder& forwarder);

// The receiving side: the link of a WM_COPYDATA when every check passes (our tag, an even
// byte count of at most kMaxTextUnits units, a link of the app's scheme in valid UTF-16, a
// sender window of another process of our executable).
std::optional<std::string> acceptForwardedLink(const Win32Api& api, std::u16string_view ownPath,
                                               WindowHandle sender, std::uintptr_t tag,
                                               const void* data, std::uint32_t bytes);

// The command line after the program name, each argument as UTF-8 (empty where invalid).
std::vector<std::string> entryArguments(const Win32Api& api);

// The monitor DPI at the point, 96 when it cannot be read.
std::uint32_t dpiAt(const Win32Api& api, int x, int y);

// A logical (96 DPI) length at `dpi`, the fraction cut toward zero.
int scaleToDpi(int logical, std::uint32_t dpi);

struct WindowRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const WindowRect&) const = default;
};
WindowRect scaleToDpi(const WindowRect& logical, std::uint32_t dpi);

// The DWMWA_USE_IMMERSIVE_DARK_MODE value for the user's theme: 1 for dark apps, 0 for light;
// nothing when the theme value is missing or not a REG_DWORD.
std::optional<std::uint32_t> titleBarDarkFlag(const Win32Api& api);

}  // namespace lumora::host::win32
