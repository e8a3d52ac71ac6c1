#include "host/module_loader.h"

#include <cstdio>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace lumora::host {
namespace {

void onFirstFrame(void*) {
  std::fprintf(stderr, "[Host] First frame drawn.\n");
  std::fflush(stderr);
}

void onExiting(void*, int code) {
  std::fprintf(stderr, "[Host] Module exiting with code %d.\n", code);
  std::fflush(stderr);
}

}  // namespace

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

AppModule::~AppModule() {
  // The module owns threads and Qt state until the process ends; it is never unloaded.
}

bool AppModule::load(const std::filesystem::path& path, std::string& error) {
  std::error_code ec;
  if (!path.is_absolute() || !std::filesystem::is_regular_file(path, ec)) {
    error = "application module not found: " + path.string();
    return false;
  }
#if defined(_WIN32)
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) {
    error = "application module could not be loaded: " + path.string();
    return false;
  }
  handle_ = module;
  entry_ = reinterpret_cast<LumoraAppEntry>(GetProcAddress(module, LUMORA_APP_ENTRY_NAME));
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
            path.string();
    return false;
  }
  return true;
}

int runHost(const std::vector<std::string>& entryArguments) {
  const std::filesystem::path folder = executableFolder();
  if (folder.empty()) {
    std::fprintf(stderr, "lumora: cannot resolve the program's own folder\n");
    return 1;
  }
  AppModule module;
  std::string error;
  if (!module.load(modulePath(folder), error)) {
    std::fprintf(stderr, "lumora: %s\n", error.c_str());
    return 1;
  }
  std::vector<const char*> arguments;
  arguments.reserve(entryArguments.size());
  for (const std::string& a : entryArguments) {
    arguments.push_back(a.c_str());
  }
  const std::string assets = (folder / "data" / "assets").string();
  LumoraChannels channels{};
  channels.first_frame = &onFirstFrame;
  channels.exiting = &onExiting;
  LumoraStartRecord start{};
  start.struct_size = sizeof(LumoraStartRecord);
  start.abi_version = LUMORA_HOST_ABI_VERSION;
  start.assets_folder = assets.c_str();
  start.argument_count = int(arguments.size());
  start.arguments = arguments.data();
  start.parent_window = 0;
  start.channels = &channels;
  return module.entry()(&start);
}

}  // namespace lumora::host
