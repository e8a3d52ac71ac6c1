#include "host/tests/fake_win32.h"

#include <algorithm>
#include <cstring>

namespace lumora::host::win32 {
namespace {

std::u16string lower(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) {
    if (c >= u'A' && c <= u'Z') {
      c = char16_t(c - u'A' + u'a');
    }
  }
  return out;
}

std::u16string copyText(const char16_t* text) {
  return text ? std::u16string(text) : std::u16string();
}

}  // namespace

void FakeWin32::setDword(const std::u16string& key, const std::u16string& name,
                         std::uint32_t value) {
  Value stored{kRegDword, std::vector<std::uint8_t>(4)};
  std::memcpy(stored.bytes.data(), &value, 4);
  registry[key][name] = stored;
}

FakeWin32::FakeWin32() {
  api_.moduleFileName = [this](char16_t* buffer, std::uint32_t capacity) {
    if (forcedPathLength) {
      return forcedPathLength;
    }
    const auto length = std::min<std::size_t>(executable.size(), capacity);
    std::copy_n(executable.data(), length, buffer);
    return std::uint32_t(length);
  };
  api_.createUserKey = [this](const char16_t* subKey, RegistryKey* key) -> long {
    const std::u16string name = copyText(subKey);
    if (failingKeys.count(name)) {
      return 5;  // ERROR_ACCESS_DENIED
    }
    registry[name];
    ++openKeys;
    *key = reinterpret_cast<RegistryKey>(&registry.find(name)->first);
    return kErrorSuccess;
  };
  api_.setValue = [this](RegistryKey key, const char16_t* name, std::uint32_t type,
                         const void* data, std::uint32_t bytes) -> long {
    const auto& keyName = *reinterpret_cast<const std::u16string*>(key);
    const auto* begin = static_cast<const std::uint8_t*>(data);
    registry[keyName][copyText(name)] =
        Value{type, std::vector<std::uint8_t>(begin, begin + bytes)};
    return kErrorSuccess;
  };
  api_.closeKey = [this](RegistryKey) { --openKeys; };
  api_.getUserValue = [this](const char16_t* subKey, const char16_t* name, std::uint32_t flags,
                             std::uint32_t* type, void* data, std::uint32_t* bytes) -> long {
    const auto key = registry.find(copyText(subKey));
    if (key == registry.end() || !key->second.count(copyText(name))) {
      return kErrorFileNotFound;
    }
    const Value& value = key->second.at(copyText(name));
    if (flags == kRrfRtRegDword && value.type != kRegDword) {
      return kErrorUnsupportedType;
    }
    if (value.bytes.size() > *bytes) {
      return 234;  // ERROR_MORE_DATA
    }
    *type = value.type;
    std::memcpy(data, value.bytes.data(), value.bytes.size());
    *bytes = std::uint32_t(value.bytes.size());
    return kErrorSuccess;
  };
  api_.enumWindows = [this](const std::function<bool(WindowHandle)>& visit) {
    for (const auto& entry : windows) {
      if (!visit(entry.first)) {
        return;
      }
    }
  };
  api_.className = [this](WindowHandle window, char16_t* buffer, int capacity) {
    const std::u16string& name = windows.at(window).className;
    const int length = std::min(int(name.size()), capacity - 1);
    std::copy_n(name.data(), length, buffer);
    buffer[length] = 0;
    return length;
  };
  api_.windowProcessId = [this](WindowHandle window) {
    const auto found = windows.find(window);
    return found == windows.end() ? 0u : found->second.processId;
  };
  api_.currentProcessId = [this] { return processId; };
  api_.openProcessForQuery = [this](std::uint32_t id) -> KernelHandle {
    const auto found = processes.find(id);
    if (found == processes.end() || !found->second.openable) {
      return 0;
    }
    ++openHandles;
    return id;
  };
  api_.processImageName = [this](KernelHandle process, char16_t* buffer, std::uint32_t* size) {
    const std::u16string& image = processes.at(std::uint32_t(process)).image;
    if (image.empty() || image.size() >= *size) {
      return false;
    }
    std::copy(image.begin(), image.end(), buffer);
    *size = std::uint32_t(image.size());
    return true;
  };
  api_.closeHandle = [this](KernelHandle) { --openHandles; };
  api_.equalIgnoringCase = [](const char16_t* a, int aLength, const char16_t* b, int bLength) {
    return lower(std::u16string_view(a, std::size_t(aLength))) ==
           lower(std::u16string_view(b, std::size_t(bLength)));
  };
  api_.lowerCase = [](char16_t* text, std::uint32_t length) {
    const std::u16string lowered = lower(std::u16string_view(text, length));
    std::copy(lowered.begin(), lowered.end(), text);
  };
  api_.placementShowCommand = [this](WindowHandle window, std::uint32_t* showCommand) {
    *showCommand = windows.at(window).showCommand;
    return true;
  };
  api_.showWindow = [this](WindowHandle window, int command) {
    calls.push_back("show " + std::to_string(window) + " " + std::to_string(command));
    return true;
  };
  api_.setWindowPos = [this](WindowHandle window, WindowHandle after, int x, int y, int width,
                             int height, std::uint32_t flags) {
    calls.push_back("pos " + std::to_string(window) + " after " + std::to_string(after) + " " +
                    std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width) +
                    " " + std::to_string(height) + " flags " + std::to_string(flags));
    return true;
  };
  api_.setForegroundWindow = [this](WindowHandle window) {
    calls.push_back("front " + std::to_string(window));
    return false;  // refused, as Windows may; the rules go on
  };
  api_.commandLine = [] { return u"lumora"; };
  api_.splitCommandLine = [this](const char16_t*, int* count) -> char16_t** {
    if (splitFails) {
      return nullptr;
    }
    argumentPointers_.clear();
    for (std::u16string& argument : arguments) {
      argumentPointers_.push_back(argument.data());
    }
    *count = int(arguments.size());
    return argumentPointers_.data();
  };
  api_.localFree = [this](void* memory) { argumentsFreed = memory == argumentPointers_.data(); };
  api_.createSenderWindow = [] { return WindowHandle(900); };
  api_.destroySenderWindow = [this](WindowHandle window) {
    calls.push_back("destroy sender " + std::to_string(window));
  };
  api_.sendCopyData = [this](WindowHandle to, WindowHandle from, std::uintptr_t tag,
                             const void* data, std::uint32_t bytes, std::uint32_t,
                             std::intptr_t* answer) {
    sent.push_back({to, from, tag, std::u16string(static_cast<const char16_t*>(data), bytes / 2)});
    *answer = copyDataAnswer;
    return true;
  };
  api_.createMutex = [this](const char16_t* name, bool* existed) -> KernelHandle {
    *existed = !mutexes.insert(copyText(name)).second;
    ++openHandles;
    return 77;
  };
  api_.tickCount = [this] { return now; };
  api_.sleep = [this](std::uint32_t ms) {
    now += ms;
    if (onSleep) {
      onSleep();
    }
  };
  api_.monitorDpi = [this](int, int) { return dpi; };
}

}  // namespace lumora::host::win32
