// Looks at and drives the host's window from another process, for the tests under wine.
// Commands (one per run, results on standard output):
//   window             "found visible <0|1> placement <n> rect <l> <t> <r> <b> client <w> <h>
//                       child <w> <h>" or "none"
//   minimize           minimises the window
//   resize <w> <h>     gives the window that outer size
//   close              closes the window
//   send <text>        sends <text> as a forwarded link from this (foreign) program; "answer <n>"
//   registry           the scheme's registry values, "<key>|<name>|<bytes>|<data>"
//   dpi <n>            sets the user's LogPixels for programs started afterwards

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr wchar_t kClass[] = L"TaviskoLumoraHostWindow";

std::string utf8(const wchar_t* text, int length = -1) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(std::size_t(bytes > 0 ? bytes : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), bytes, nullptr, nullptr);
  if (length == -1 && !out.empty()) {
    out.pop_back();
  }
  return out;
}

int reportWindow(HWND window) {
  if (!window) {
    std::printf("none\n");
    return 1;
  }
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  GetWindowPlacement(window, &placement);
  RECT outer{};
  GetWindowRect(window, &outer);
  RECT client{};
  GetClientRect(window, &client);
  RECT child{};
  if (HWND content = GetWindow(window, GW_CHILD)) {
    GetWindowRect(content, &child);
  }
  std::printf("found visible %d placement %u rect %ld %ld %ld %ld client %ld %ld child %ld %ld\n",
              IsWindowVisible(window) ? 1 : 0, placement.showCmd, outer.left, outer.top,
              outer.right, outer.bottom, client.right - client.left, client.bottom - client.top,
              child.right - child.left, child.bottom - child.top);
  return 0;
}

void printValue(const wchar_t* key, const wchar_t* name) {
  wchar_t data[2048] = {};
  DWORD bytes = sizeof(data);
  DWORD type = 0;
  const LONG result =
      RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY | RRF_NOEXPAND, &type, data, &bytes);
  std::printf("%s|%s|%ld|%s\n", utf8(key).c_str(), name ? utf8(name).c_str() : "",
              result == ERROR_SUCCESS && type == REG_SZ ? long(bytes) : -1L, utf8(data).c_str());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  SetProcessDPIAware();
  if (argc < 2) {
    return 2;
  }
  const std::wstring command = argv[1];
  if (command == L"registry") {
    printValue(L"Software\\Classes\\tavisko-lumora", nullptr);
    printValue(L"Software\\Classes\\tavisko-lumora", L"URL Protocol");
    printValue(L"Software\\Classes\\tavisko-lumora\\DefaultIcon", nullptr);
    printValue(L"Software\\Classes\\tavisko-lumora\\shell\\open\\command", nullptr);
    return 0;
  }
  if (command == L"dpi" && argc == 3) {
    const DWORD dpi = DWORD(std::wcstoul(argv[2], nullptr, 10));
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
      return 1;
    }
    RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi),
                   sizeof(dpi));
    RegCloseKey(key);
    return 0;
  }
  HWND window = FindWindowW(kClass, nullptr);
  if (command == L"window") {
    return reportWindow(window);
  }
  if (!window) {
    std::printf("none\n");
    return 1;
  }
  if (command == L"minimize") {
    ShowWindow(window, SW_MINIMIZE);
  } else if (command == L"resize" && argc == 4) {
    SetWindowPos(window, nullptr, 0, 0, _wtoi(argv[2]), _wtoi(argv[3]),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  } else if (command == L"close") {
    SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 5000, nullptr);
  } else if (command == L"send" && argc == 3) {
    HWND sender = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    COPYDATASTRUCT copy{};
    copy.dwData = 0x4C6D4C6B;
    copy.cbData = DWORD(std::wcslen(argv[2]) * sizeof(wchar_t));
    copy.lpData = argv[2];
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(window, WM_COPYDATA, reinterpret_cast<WPARAM>(sender),
                        reinterpret_cast<LPARAM>(&copy), SMTO_ABORTIFHUNG, 5000, &answer);
    std::printf("answer %d\n", int(answer));
    DestroyWindow(sender);
  } else {
    return 2;
  }
  return 0;
}
