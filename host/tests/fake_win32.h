#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/win32/win32_api.h"

namespace lumora::host::win32 {

// A small Windows for the start-up rules: one registry hive, top-level windows with their
// processes, a command line, named mutexes, a clock and a record of the window calls.
class FakeWin32 {
 public:
  struct Window {
    std::u16string className;
    std::uint32_t processId = 0;
    std::uint32_t showCommand = kSwShowNormal;
  };
  struct Process {
    std::u16string image;
    bool openable = true;
  };
  struct Value {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> bytes;
  };
  struct Sent {
    WindowHandle to = 0;
    WindowHandle from = 0;
    std::uintptr_t tag = 0;
    std::u16string text;
  };

  FakeWin32();
  FakeWin32(const FakeWin32&) = delete;
  FakeWin32& operator=(const FakeWin32&) = delete;

  const Win32Api& api() const { return api_; }

  std::u16string executable = u"C:\\Apps\\lumora.exe";
  std::uint32_t forcedPathLength = 0;  // when set, GetModuleFileNameW returns this
  std::uint32_t processId = 100;
  std::map<WindowHandle, Window> windows;  // enumerated in handle order
  std::map<std::uint32_t, Process> processes;
  std::map<std::u16string, std::map<std::u16string, Value>> registry;  // "" names the default
  std::set<std::u16string> failingKeys;
  std::vector<std::u16string> arguments = {u"C:\\Apps\\lumora.exe"};
  bool splitFails = false;
  std::set<std::u16string> mutexes;
  std::uint64_t now = 0;
  std::function<void()> onSleep;
  std::intptr_t copyDataAnswer = 1;
  std::uint32_t dpi = 0;

  std::vector<std::string> calls;  // window calls in order: "show 7 9", "pos 7 0x43", "front 7"
  std::vector<Sent> sent;
  int openHandles = 0;
  int openKeys = 0;
  bool argumentsFreed = false;

  void setDword(const std::u16string& key, const std::u16string& name, std::uint32_t value);

 private:
  Win32Api api_;
  std::vector<char16_t*> argumentPointers_;
};

}  // namespace lumora::host::win32
