#pragma once

// The few Windows calls behind the host's start-up rules, as a table of functions: the real
// one forwards to Windows (win32_api_windows.cpp), the tests fill it with a fake. Handles and
// texts use portable types so the rules build and run on Linux too.

#include <cstdint>
#include <functional>

namespace lumora::host::win32 {

using WindowHandle = std::uintptr_t;  // HWND
using KernelHandle = std::uintptr_t;  // HANDLE (process, mutex)
using RegistryKey = std::uintptr_t;   // HKEY

// The values of the Windows constants the rules use (checked against windows.h there).
inline constexpr std::uint32_t kRegSz = 1;               // REG_SZ
inline constexpr std::uint32_t kRegDword = 4;            // REG_DWORD
inline constexpr std::uint32_t kRrfRtRegDword = 0x10;    // RRF_RT_REG_DWORD
inline constexpr long kErrorSuccess = 0;                 // ERROR_SUCCESS
inline constexpr long kErrorUnsupportedType = 1630;      // ERROR_UNSUPPORTED_TYPE
inline constexpr long kErrorFileNotFound = 2;            // ERROR_FILE_NOT_FOUND
inline constexpr int kSwShowNormal = 1;                  // SW_SHOWNORMAL
inline constexpr int kSwShowMinimized = 2;               // SW_SHOWMINIMIZED
inline constexpr int kSwShowMaximized = 3;               // SW_SHOWMAXIMIZED
inline constexpr int kSwRestore = 9;                     // SW_RESTORE
inline constexpr std::uint32_t kSwpNoSize = 0x0001;      // SWP_NOSIZE
inline constexpr std::uint32_t kSwpNoMove = 0x0002;      // SWP_NOMOVE
inline constexpr std::uint32_t kSwpShowWindow = 0x0040;  // SWP_SHOWWINDOW
inline constexpr std::uint32_t kWmCopyData = 0x004A;     // WM_COPYDATA

struct Win32Api {
  // GetModuleFileNameW of the executable into `buffer` of `capacity` units: the length, 0 on
  // failure, `capacity` when the path was cut.
  std::function<std::uint32_t(char16_t* buffer, std::uint32_t capacity)> moduleFileName;

  // Registry, under HKEY_CURRENT_USER. RegCreateKeyExW (non-volatile, write access).
  std::function<long(const char16_t* subKey, RegistryKey* key)> createUserKey;
  // RegSetValueExW; `name` 0 is the default value.
  std::function<long(RegistryKey key, const char16_t* name, std::uint32_t type, const void* data,
                     std::uint32_t bytes)>
      setValue;
  std::function<void(RegistryKey key)> closeKey;
  // RegGetValueW with the type restriction `flags`; *bytes is the buffer size in and the
  // value size out.
  std::function<long(const char16_t* subKey, const char16_t* name, std::uint32_t flags,
                     std::uint32_t* type, void* data, std::uint32_t* bytes)>
      getUserValue;

  // EnumWindows: `visit` answers true to go on.
  std::function<void(const std::function<bool(WindowHandle)>& visit)> enumWindows;
  // GetClassNameW: the length, 0 on failure.
  std::function<int(WindowHandle window, char16_t* buffer, int capacity)> className;
  // GetWindowThreadProcessId's process id, 0 when unknown.
  std::function<std::uint32_t(WindowHandle window)> windowProcessId;
  std::function<std::uint32_t()> currentProcessId;
  // OpenProcess with PROCESS_QUERY_LIMITED_INFORMATION, not inherited; 0 on failure.
  std::function<KernelHandle(std::uint32_t processId)> openProcessForQuery;
  // QueryFullProcessImageNameW (Win32 path form); *size is capacity in, length out.
  std::function<bool(KernelHandle process, char16_t* buffer, std::uint32_t* size)> processImageName;
  std::function<void(KernelHandle handle)> closeHandle;
  // CompareStringOrdinal with case ignored: true when equal.
  std::function<bool(const char16_t* a, int aLength, const char16_t* b, int bLength)>
      equalIgnoringCase;
  // CharLowerBuffW in place.
  std::function<void(char16_t* text, std::uint32_t length)> lowerCase;

  // GetWindowPlacement's showCmd; false on failure.
  std::function<bool(WindowHandle window, std::uint32_t* showCommand)> placementShowCommand;
  std::function<bool(WindowHandle window, int command)> showWindow;
  std::function<bool(WindowHandle window, WindowHandle insertAfter, int x, int y, int width,
                     int height, std::uint32_t flags)>
      setWindowPos;
  std::function<bool(WindowHandle window)> setForegroundWindow;

  // GetCommandLineW.
  std::function<const char16_t*()> commandLine;
  // CommandLineToArgvW: the array (free it with localFree) or 0.
  std::function<char16_t**(const char16_t* commandLine, int* count)> splitCommandLine;
  std::function<void(void* memory)> localFree;

  // A message-only window of this process that names the sender of a WM_COPYDATA; 0 on
  // failure. destroySenderWindow ends it.
  std::function<WindowHandle()> createSenderWindow;
  std::function<void(WindowHandle window)> destroySenderWindow;
  // SendMessageTimeoutW(WM_COPYDATA) with SMTO_ABORTIFHUNG: true when sent in time, with the
  // receiver's answer in *answer.
  std::function<bool(WindowHandle to, WindowHandle from, std::uintptr_t tag, const void* data,
                     std::uint32_t bytes, std::uint32_t timeoutMs, std::intptr_t* answer)>
      sendCopyData;

  // CreateMutexW (not owned); *existed is true when the name was already taken. 0 on failure.
  std::function<KernelHandle(const char16_t* name, bool* existed)> createMutex;

  // GetTickCount64 and Sleep.
  std::function<std::uint64_t()> tickCount;
  std::function<void(std::uint32_t ms)> sleep;

  // The DPI of the monitor nearest to the point (MonitorFromPoint with
  // MONITOR_DEFAULTTONEAREST, then GetDpiForMonitor of shcore.dll, loaded at run time); 0
  // when shcore or the function is missing or the call fails.
  std::function<std::uint32_t(int x, int y)> monitorDpi;
};

}  // namespace lumora::host::win32

#if defined(_WIN32)
namespace lumora::host::win32 {
// The table that forwards to Windows.
const Win32Api& systemWin32Api();
}  // namespace lumora::host::win32
#endif
