/*
 * Fills the Win32Api table with functions that pass each call on to Windows, converting between
 * the portable integer and char16_t types and the Windows ones. Callers reach it through
 * systemWin32Api, which builds the table once and hands out the same read-only object. Failures
 * come back as plain values such as zero, false or an error code, and nothing is logged. Keys,
 * handles, argument arrays and sender windows must be given back through the matching entry of the
 * table.
 */
#include <windows.h>

#include <shellapi.h>

#include "host/win32/win32_api.h"

namespace lumora::host::win32 {
namespace {

// The casts in both `wide` functions depend on this: the two character types must have the same
// size for a text pointer to be reinterpreted without a copy.
static_assert(sizeof(wchar_t) == sizeof(char16_t));
static_assert(kRegSz == REG_SZ && kRegDword == REG_DWORD && kRrfRtRegDword == RRF_RT_REG_DWORD);
static_assert(kErrorSuccess == ERROR_SUCCESS && kErrorUnsupportedType == ERROR_UNSUPPORTED_TYPE);
static_assert(kSwShowNormal == SW_SHOWNORMAL && kSwShowMinimized == SW_SHOWMINIMIZED &&
              kSwShowMaximized == SW_SHOWMAXIMIZED && kSwRestore == SW_RESTORE);
static_assert(kSwpNoSize == SWP_NOSIZE && kSwpNoMove == SWP_NOMOVE &&
              kSwpShowWindow == SWP_SHOWWINDOW && kWmCopyData == WM_COPYDATA);

const wchar_t* wide(const char16_t* text) {
  return reinterpret_cast<const wchar_t*>(text);
}
wchar_t* wide(char16_t* text) {
  return reinterpret_cast<wchar_t*>(text);
}
HWND window(WindowHandle handle) {
  return reinterpret_cast<HWND>(handle);
}

// `context` is the address of the caller's function object. EnumWindows does not return before the
// last visit, so the object outlives each use. A false answer from `visit` becomes FALSE, which
// ends the enumeration.
BOOL CALLBACK visitWindow(HWND hwnd, LPARAM context) {
  const auto& visit = *reinterpret_cast<const std::function<bool(WindowHandle)>*>(context);
  return visit(reinterpret_cast<WindowHandle>(hwnd)) ? TRUE : FALSE;
}

// Zero stands for a missing library, a missing function or a failed call alike, so the caller
// needs a single check for its fallback.
std::uint32_t dpiOfMonitorAt(int x, int y) {
  using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!shcore) {
    return 0;
  }
  std::uint32_t dpi = 0;
  const auto getDpi = reinterpret_cast<GetDpiForMonitorFunction>(
      reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
  if (getDpi) {
    const HMONITOR monitor = MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST);
    UINT dpiX = 0;
    UINT dpiY = 0;
    if (SUCCEEDED(getDpi(monitor, 0 /* MDT_EFFECTIVE_DPI */, &dpiX, &dpiY))) {
      // One value is enough, as Windows reports the same effective DPI for both axes.
      dpi = dpiX;
    }
  }
  FreeLibrary(shcore);
  return dpi;
}

// Each member of Win32Api needs an assignment here. One left out stays an empty std::function,
// which compiles but throws std::bad_function_call when called.
Win32Api makeSystemApi() {
  Win32Api api;
  api.moduleFileName = [](char16_t* buffer, std::uint32_t capacity) {
    return std::uint32_t(GetModuleFileNameW(nullptr, wide(buffer), capacity));
  };
  api.createUserKey = [](const char16_t* subKey, RegistryKey* key) {
    HKEY created = nullptr;
    const LONG result =
        RegCreateKeyExW(HKEY_CURRENT_USER, wide(subKey), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE, nullptr, &created, nullptr);
    *key = reinterpret_cast<RegistryKey>(created);
    return long(result);
  };
  api.setValue = [](RegistryKey key, const char16_t* name, std::uint32_t type, const void* data,
                    std::uint32_t bytes) {
    return long(RegSetValueExW(reinterpret_cast<HKEY>(key), wide(name), 0, type,
                               static_cast<const BYTE*>(data), bytes));
  };
  api.closeKey = [](RegistryKey key) { RegCloseKey(reinterpret_cast<HKEY>(key)); };
  api.getUserValue = [](const char16_t* subKey, const char16_t* name, std::uint32_t flags,
                        std::uint32_t* type, void* data, std::uint32_t* bytes) {
    // Separate DWORD variables are needed because DWORD is unsigned long, and a pointer to
    // std::uint32_t does not convert to a pointer to it. `size` carries the buffer size in and the
    // value size out.
    DWORD valueType = 0;
    DWORD size = *bytes;
    const LONG result =
        RegGetValueW(HKEY_CURRENT_USER, wide(subKey), wide(name), flags, &valueType, data, &size);
    *type = valueType;
    *bytes = size;
    return long(result);
  };
  api.enumWindows = [](const std::function<bool(WindowHandle)>& visit) {
    EnumWindows(&visitWindow, reinterpret_cast<LPARAM>(&visit));
  };
  api.className = [](WindowHandle handle, char16_t* buffer, int capacity) {
    return GetClassNameW(window(handle), wide(buffer), capacity);
  };
  api.windowProcessId = [](WindowHandle handle) {
    // Starts at zero so that a window whose process cannot be found yields 0.
    DWORD processId = 0;
    GetWindowThreadProcessId(window(handle), &processId);
    return std::uint32_t(processId);
  };
  api.currentProcessId = [] { return std::uint32_t(GetCurrentProcessId()); };
  api.openProcessForQuery = [](std::uint32_t processId) {
    // The limited right is enough for QueryFullProcessImageNameW and is granted for more processes
    // than the full query right. The handle must go back through closeHandle.
    return reinterpret_cast<KernelHandle>(
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  };
  api.processImageName = [](KernelHandle process, char16_t* buffer, std::uint32_t* size) {
    DWORD length = *size;
    const BOOL ok =
        QueryFullProcessImageNameW(reinterpret_cast<HANDLE>(process), 0, wide(buffer), &length);
    *size = length;
    return ok != FALSE;
  };
  api.closeHandle = [](KernelHandle handle) { CloseHandle(reinterpret_cast<HANDLE>(handle)); };
  api.equalIgnoringCase = [](const char16_t* a, int aLength, const char16_t* b, int bLength) {
    // The comparison is ordinal, so the user's language does not affect it. A failed call returns
    // 0, not CSTR_EQUAL, and so counts as different.
    return CompareStringOrdinal(wide(a), aLength, wide(b), bLength, TRUE) == CSTR_EQUAL;
  };
  api.lowerCase = [](char16_t* text, std::uint32_t length) { CharLowerBuffW(wide(text), length); };
  api.placementShowCommand = [](WindowHandle handle, std::uint32_t* showCommand) {
    WINDOWPLACEMENT placement{};
    // Windows reads this field to check the structure, so it must be set before the call. On
    // failure *showCommand is left untouched.
    placement.length = sizeof(placement);
    if (!GetWindowPlacement(window(handle), &placement)) {
      return false;
    }
    *showCommand = placement.showCmd;
    return true;
  };
  api.showWindow = [](WindowHandle handle, int command) {
    // The result is the window's earlier visibility, not success.
    return ShowWindow(window(handle), command) != FALSE;
  };
  api.setWindowPos = [](WindowHandle handle, WindowHandle after, int x, int y, int width,
                        int height, std::uint32_t flags) {
    return SetWindowPos(window(handle), window(after), x, y, width, height, flags) != FALSE;
  };
  api.setForegroundWindow = [](WindowHandle handle) {
    return SetForegroundWindow(window(handle)) != FALSE;
  };
  api.commandLine = [] { return reinterpret_cast<const char16_t*>(GetCommandLineW()); };
  api.splitCommandLine = [](const char16_t* line, int* count) {
    // The array and its strings are one block, so a single localFree on the array releases them
    // all.
    return reinterpret_cast<char16_t**>(CommandLineToArgvW(wide(line), count));
  };
  api.localFree = [](void* memory) { LocalFree(memory); };
  api.createSenderWindow = [] {
    // STATIC is a class Windows provides, so nothing has to be registered. Only the thread that
    // created the window can destroy it.
    return reinterpret_cast<WindowHandle>(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0,
                                                          HWND_MESSAGE, nullptr,
                                                          GetModuleHandleW(nullptr), nullptr));
  };
  api.destroySenderWindow = [](WindowHandle handle) { DestroyWindow(window(handle)); };
  api.sendCopyData = [](WindowHandle to, WindowHandle from, std::uintptr_t tag, const void* data,
                        std::uint32_t bytes, std::uint32_t timeoutMs, std::intptr_t* answer) {
    COPYDATASTRUCT copy{};
    copy.dwData = tag;
    copy.cbData = bytes;
    // The cast is needed because lpData is not const; WM_COPYDATA receivers must treat the data as
    // read-only. The call waits for the receiver, so `data` must stay valid until it returns.
    copy.lpData = const_cast<void*>(data);
    DWORD_PTR result = 0;
    const LRESULT sent =
        SendMessageTimeoutW(window(to), WM_COPYDATA, reinterpret_cast<WPARAM>(window(from)),
                            reinterpret_cast<LPARAM>(&copy), SMTO_ABORTIFHUNG, timeoutMs, &result);
    *answer = std::intptr_t(result);
    // Zero means failure or timeout and says nothing about the receiver's answer. A HostWindow
    // that refuses a link gives true here with *answer 0.
    return sent != 0;
  };
  api.createMutex = [](const char16_t* name, bool* existed) {
    // GetLastError must be read straight after this call, before another one overwrites it. When
    // the name exists the handle is still valid and has to be closed, since the mutex lives until
    // its last handle is gone.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, wide(name));
    *existed = mutex && GetLastError() == ERROR_ALREADY_EXISTS;
    return reinterpret_cast<KernelHandle>(mutex);
  };
  api.tickCount = [] { return std::uint64_t(GetTickCount64()); };
  api.sleep = [](std::uint32_t ms) { Sleep(ms); };
  api.monitorDpi = &dpiOfMonitorAt;
  return api;
}

}  // namespace

const Win32Api& systemWin32Api() {
  // Built at the first call, and the language makes that initialization thread-safe. The reference
  // stays valid until the program's static objects are destroyed.
  static const Win32Api api = makeSystemApi();
  return api;
}

}  // namespace lumora::host::win32
