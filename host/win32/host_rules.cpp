/*
 * Decides at start-up whether this process hands its link to an already running instance or
 * carries on itself, and on the receiving side checks such a link. Every system call goes through
 * the Win32Api table passed in. The usual path runs from entryArguments to a DeepLinkForwarder and
 * then to forwardOrClaimInstance, which searches the windows, sends the link and raises the window
 * found. Sender and receiver both rely on windowOfExecutable to tell instances of the same
 * executable apart. The rest writes the URL scheme to the registry and works out DPI scaling and
 * the title-bar theme.
 */
#include "host/win32/host_rules.h"

#include "host/text_utf.h"

namespace lumora::host::win32 {
namespace {

// Reads a path-sized text through `read` (returns the length); empty when it failed or was cut.
template <typename Read>
std::u16string readPath(Read read) {
  std::u16string buffer(kPathBufferUnits, u'\0');
  const std::uint32_t length = read(buffer.data(), kPathBufferUnits);
  // A length equal to the capacity counts as cut, so a shortened path is never compared, hashed or
  // registered.
  if (length == 0 || length >= kPathBufferUnits) {
    return {};
  }
  buffer.resize(length);
  return buffer;
}

void setStringValue(const Win32Api& api, RegistryKey key, const char16_t* name,
                    const std::u16string& text) {
  api.setValue(key, name, kRegSz, text.c_str(), stringValueBytes(text));
}

bool equalIgnoringCase(const Win32Api& api, std::u16string_view a, std::u16string_view b) {
  return api.equalIgnoringCase(a.data(), int(a.size()), b.data(), int(b.size()));
}

// The placement is read first because the right show command depends on it; if the read fails, the
// window is shown normally. Size and position are left alone, and the window goes to the top
// before it is asked to take the foreground.
void bringToFront(const Win32Api& api, WindowHandle window) {
  std::uint32_t showCommand = kSwShowNormal;
  if (!api.placementShowCommand(window, &showCommand)) {
    showCommand = kSwShowNormal;
  }
  api.showWindow(window, restoreCommand(showCommand));
  api.setWindowPos(window, 0, 0, 0, 0, 0, kSwpNoSize | kSwpNoMove | kSwpShowWindow);
  api.setForegroundWindow(window);
}

// Keeps "no window" apart from "a window that did not take the link": forwardOrClaimInstance goes
// on waiting only for the first.
enum class Forward { delivered, noWindow, refused };

Forward forwardToWindow(const Win32Api& api, const DeepLinkForwarder& forwarder,
                        WindowHandle window) {
  if (!forwarder.toWindow(window)) {
    return Forward::refused;
  }
  bringToFront(api, window);
  return Forward::delivered;
}

Forward forward(const Win32Api& api, const DeepLinkForwarder& forwarder,
                const std::u16string& ownPath) {
  // Without the own path any window of the class in another process counts.
  const WindowHandle window = findInstanceWindow(api, ownPath);
  if (!window) {
    return Forward::noWindow;
  }
  return forwardToWindow(api, forwarder, window);
}

}  // namespace

std::u16string executablePath(const Win32Api& api) {
  return readPath([&](char16_t* buffer, std::uint32_t capacity) {
    return api.moduleFileName(buffer, capacity);
  });
}

std::uint32_t stringValueBytes(std::u16string_view text) {
  // Two bytes for each unit plus two for the terminator: "abc" takes 8 bytes and an empty text 2.
  return std::uint32_t(text.size() * 2 + 2);
}

// A null value name writes the key's default value. If the main key cannot be created nothing else
// is written, while the icon and command keys fail independently of each other.
void registerUrlScheme(const Win32Api& api) {
  const std::u16string path = executablePath(api);
  if (path.empty()) {
    return;
  }
  // The quotes keep a path with spaces together as one program name in the open command; the shell
  // puts the link in place of %1.
  const std::u16string quoted = u"\"" + path + u"\"";
  RegistryKey key = 0;
  if (api.createUserKey(kSchemeKey, &key) != kErrorSuccess) {
    return;
  }
  setStringValue(api, key, nullptr, u"URL:Lumora");
  setStringValue(api, key, u"URL Protocol", u"");
  api.closeKey(key);
  if (api.createUserKey(kSchemeIconKey, &key) == kErrorSuccess) {
    setStringValue(api, key, nullptr, quoted + u",0");
    api.closeKey(key);
  }
  if (api.createUserKey(kSchemeCommandKey, &key) == kErrorSuccess) {
    setStringValue(api, key, nullptr, quoted + u" \"%1\"");
    api.closeKey(key);
  }
}

bool windowOfExecutable(const Win32Api& api, WindowHandle window, std::u16string_view path) {
  const std::uint32_t processId = api.windowProcessId(window);
  // Leaving out this process keeps an instance from finding its own window and forwarding to
  // itself.
  if (processId == 0 || processId == api.currentProcessId()) {
    return false;
  }
  if (path.empty()) {
    return true;
  }
  const KernelHandle process = api.openProcessForQuery(processId);
  if (!process) {
    return false;
  }
  const std::u16string image = readPath([&](char16_t* buffer, std::uint32_t capacity) {
    std::uint32_t size = capacity;
    return api.processImageName(process, buffer, &size) ? size : 0u;
  });
  api.closeHandle(process);
  return !image.empty() && equalIgnoringCase(api, image, path);
}

// The cheap class-name test comes first, so a process is opened only for windows of the host's
// class. A failed read or a name filling the 64-unit buffer cannot be a match, and the search
// moves on.
bool matchInstanceWindow(const Win32Api& api, WindowHandle window, InstanceSearch& search) {
  char16_t name[64] = {};
  const int length = api.className(window, name, 64);
  if (length <= 0 || length >= 64) {
    return true;
  }
  if (!equalIgnoringCase(api, std::u16string_view(name, std::size_t(length)), kWindowClassName)) {
    return true;
  }
  if (!windowOfExecutable(api, window, search.ownPath)) {
    return true;
  }
  search.found = window;
  return false;
}

WindowHandle findInstanceWindow(const Win32Api& api, const std::u16string& ownPath) {
  InstanceSearch search{ownPath, 0};
  api.enumWindows([&](WindowHandle window) { return matchInstanceWindow(api, window, search); });
  return search.found;
}

// A maximised window is shown maximised again, since the normal command would shrink it; only a
// minimised one needs the restore command.
int restoreCommand(std::uint32_t placementShowCommand) {
  switch (placementShowCommand) {
    case std::uint32_t(kSwShowMinimized):
      return kSwRestore;
    case std::uint32_t(kSwShowMaximized):
      return kSwShowMaximized;
    default:
      return kSwShowNormal;
  }
}

DeepLinkForwarder::DeepLinkForwarder(const Win32Api& api,
                                     const std::vector<std::string>& entryArguments)
    : api_(api) {
  for (const std::string& argument : entryArguments) {
    // The first matching argument wins and later links are ignored.
    if (isAppLink(argument)) {
      link_ = toUtf16(argument);
      break;
    }
  }
}

bool DeepLinkForwarder::toWindow(WindowHandle window) const {
  if (!link_) {
    return true;  // nothing to hand over: the caller only brings the instance to the front
  }
  const WindowHandle sender = api_.createSenderWindow();
  if (!sender) {
    return false;
  }
  std::intptr_t answer = 0;
  const bool sent = api_.sendCopyData(window, sender, kLinkCopyDataTag, link_->data(),
                                      std::uint32_t(link_->size() * 2), kForwardTimeoutMs, &answer);
  // The sender window must live until the answer is back, because the receiver looks up its
  // process to check where the link came from.
  api_.destroySenderWindow(sender);
  // Delivery alone is not enough: a timeout or any answer but 1 counts as refused.
  return sent && answer == 1;
}

bool forwardToRunningInstance(const Win32Api& api, const DeepLinkForwarder& forwarder) {
  return forward(api, forwarder, executablePath(api)) == Forward::delivered;
}

std::u16string instanceMutexName(const Win32Api& api, std::u16string_view path) {
  // Lowering the path first gives differently cased spellings of one path the same name. Hashing
  // it keeps the name short and free of the path's backslashes, which a mutex name may not contain
  // after its namespace prefix.
  std::u16string lower(path);
  api.lowerCase(lower.data(), std::uint32_t(lower.size()));
  const std::string hash = hashHex(lower.data(), lower.size() * sizeof(char16_t));
  return u"Local\\lumora-" + std::u16string(hash.begin(), hash.end());
}

// The mutex is created before the window search, so of two instances starting together the later
// one sees that it existed and waits for the other's window. With an unreadable path there is no
// mutex and no waiting. The mutex handle is returned in the decision even when the link was
// forwarded.
StartDecision forwardOrClaimInstance(const Win32Api& api, const DeepLinkForwarder& forwarder) {
  StartDecision decision;
  const std::u16string path = executablePath(api);
  bool existed = false;
  if (!path.empty()) {
    decision.mutex = api.createMutex(instanceMutexName(api, path).c_str(), &existed);
  }
  const Forward first = forward(api, forwarder, path);
  if (first == Forward::delivered) {
    decision.forwarded = true;
    return decision;
  }
  // A refusal is final, and without an earlier mutex holder there is no window to wait for; either
  // way this process is told to go on itself.
  if (first == Forward::refused || !existed) {
    return decision;
  }
  // Another instance holds the mutex but has no window yet.
  const std::uint64_t deadline = api.tickCount() + kInstanceWindowWaitMs;
  while (api.tickCount() < deadline) {
    api.sleep(kInstanceWindowPollMs);
    if (const WindowHandle window = findInstanceWindow(api, path)) {
      // The first window to appear settles the outcome, even when it refuses the link; there is no
      // second attempt.
      decision.forwarded = forwardToWindow(api, forwarder, window) == Forward::delivered;
      return decision;
    }
  }
  return decision;
}

std::optional<std::string> acceptForwardedLink(const Win32Api& api, std::u16string_view ownPath,
                                               WindowHandle sender, std::uintptr_t tag,
                                               const void* data, std::uint32_t bytes) {
  // An empty own path is turned down because windowOfExecutable would then accept a sender from
  // any other process.
  if (tag != kLinkCopyDataTag || !data || bytes == 0 || bytes % 2 != 0 ||
      bytes / 2 > kMaxTextUnits || ownPath.empty()) {
    return std::nullopt;
  }
  std::u16string link(bytes / 2, u'\0');
  const auto* source = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < link.size(); ++i) {
    // Units are put together from bytes, low byte first, so the data needs no particular
    // alignment. It carries no terminator; the byte count alone sets its length.
    link[i] = char16_t(source[2 * i] | (source[2 * i + 1] << 8));
  }
  if (!isAppLink(std::u16string_view(link))) {
    return std::nullopt;
  }
  std::string text = toUtf8(std::u16string_view(link));
  // An embedded zero is refused, as it would end the text early for anyone reading it as a C
  // string. The sender's process is looked up last, once the content has passed.
  if (text.empty() || text.find('\0') != std::string::npos || !sender ||
      !windowOfExecutable(api, sender, ownPath)) {
    return std::nullopt;
  }
  return text;
}

std::vector<std::string> entryArguments(const Win32Api& api) {
  int count = 0;
  char16_t** split = api.splitCommandLine(api.commandLine(), &count);
  if (!split) {
    return {};
  }
  std::vector<std::string> arguments;
  // Index 0 is the program name. Invalid arguments stay in the list as empty strings, so positions
  // are kept.
  for (int i = 1; i < count; ++i) {
    arguments.push_back(toUtf8(split[i]));
  }
  // The array is freed only after each argument has been copied into its own string.
  api.localFree(split);
  return arguments;
}

std::uint32_t dpiAt(const Win32Api& api, int x, int y) {
  const std::uint32_t dpi = api.monitorDpi(x, y);
  return dpi == 0 ? kDefaultDpi : dpi;
}

int scaleToDpi(int logical, std::uint32_t dpi) {
  // At 120 DPI the factor is 1.25, so 101 becomes 126.25 and then 126.
  return static_cast<int>(logical * (double(dpi) / kDefaultDpi));
}

WindowRect scaleToDpi(const WindowRect& logical, std::uint32_t dpi) {
  return {scaleToDpi(logical.x, dpi), scaleToDpi(logical.y, dpi), scaleToDpi(logical.width, dpi),
          scaleToDpi(logical.height, dpi)};
}

std::optional<std::uint32_t> titleBarDarkFlag(const Win32Api& api) {
  std::uint32_t value = 0;
  std::uint32_t type = 0;
  std::uint32_t bytes = sizeof(value);
  if (api.getUserValue(kThemeKey, kLightThemeValue, kRrfRtRegDword, &type, &value, &bytes) !=
      kErrorSuccess) {
    return std::nullopt;
  }
  // The registry value says whether apps use the light theme, so it is inverted: 0 gives 1 for
  // dark, anything else gives 0.
  return value == 0 ? 1u : 0u;
}

}  // namespace lumora::host::win32
