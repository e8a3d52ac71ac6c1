#include "host/module_loader.h"

#include <system_error>

#include "host/module_channels.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace lumora::host {

std::filesystem::path executableFolder() {
#if defined(_WIN32)
  std::wstring buffer(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
  if (length == 0 || length >= buffer.size()) {
    return {};
  }
  buffer.resize(length);
  return std::filesystem::path(buffer).parent_path();
#else
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self.parent_path();
#endif
}

std::filesystem::path modulePath(const std::filesystem::path& folder) {
#if defined(_WIN32)
  return folder / "data" / "app.dll";
#else
  return folder / "data" / "libapp.so";
#endif
}

std::string pathUtf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

AppModule::~AppModule() {
  // The module owns threads and toolkit state until the process ends; it is never unloaded.
}

bool AppModule::load(const std::filesystem::path& path, std::string& error) {
  std::error_code ec;
  if (!path.is_absolute() || !std::filesystem::is_regular_file(path, ec)) {
    error = "application module not found: " + pathUtf8(path);
    return false;
  }
#if defined(_WIN32)
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) {
    error = "application module could not be loaded: " + pathUtf8(path);
    return false;
  }
  handle_ = module;
  entry_ = reinterpret_cast<LumoraAppEntry>(
      reinterpret_cast<void*>(GetProcAddress(module, LUMORA_APP_ENTRY_NAME)));
#else
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = dlerror();
    error = "application module could not be loaded: " + std::string(why ? why : path.string());
    return false;
  }
  entry_ = reinterpret_cast<LumoraAppEntry>(dlsym(handle_, LUMORA_APP_ENTRY_NAME));
#endif
  if (!entry_) {
    error = std::string("application module has no entry point ") + LUMORA_APP_ENTRY_NAME + ": " +
            pathUtf8(path);
    return false;
  }
  return true;
}

int runModule(const AppModule& module, const ModuleStart& start, ModuleChannels& channels) {
  std::vector<const char*> arguments;
  arguments.reserve(start.arguments.size());
  for (const std::string& a : start.arguments) {
    arguments.push_back(a.c_str());
  }
  const std::string assets = pathUtf8(start.folder / "data" / "assets");
  const std::string icuData = pathUtf8(start.folder / "data" / "icudtl.dat");
  LumoraStartRecord record{};
  record.struct_size = sizeof(LumoraStartRecord);
  record.abi_version = LUMORA_HOST_ABI_VERSION;
  record.assets_folder = assets.c_str();
  record.icu_data_file = icuData.c_str();
  record.argument_count = int(arguments.size());
  record.arguments = arguments.data();
  record.parent_window = start.parentWindow;
  record.client_width = start.clientWidth;
  record.client_height = start.clientHeight;
  record.channels = channels.table();
  return module.entry()(&record);
}

}  // namespace lumora::host
