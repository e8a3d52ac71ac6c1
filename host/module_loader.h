#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "contract/lumora_host_abi.h"

namespace lumora::host {

class ModuleChannels;

// The folder of the running executable, resolved to an absolute path.
std::filesystem::path executableFolder();

// The module file inside the data folder beside the executable.
std::filesystem::path modulePath(const std::filesystem::path& executableFolder);

// A path as UTF-8 (the form every text of the start record takes).
std::string pathUtf8(const std::filesystem::path& path);

// A loaded application module. load() takes only an absolute path and fails with a readable
// message in `error`. On Windows the module's own imports resolve from its folder and the
// system folder only, never from the working directory.
class AppModule {
 public:
  AppModule() = default;
  ~AppModule();
  AppModule(const AppModule&) = delete;
  AppModule& operator=(const AppModule&) = delete;

  bool load(const std::filesystem::path& path, std::string& error);
  LumoraAppEntry entry() const { return entry_; }

 private:
  void* handle_ = nullptr;
  LumoraAppEntry entry_ = nullptr;
};

// What the module is started with besides the channels.
struct ModuleStart {
  std::filesystem::path folder;  // the executable's folder; every path sent is absolute
  std::vector<std::string> arguments;
  std::uintptr_t parentWindow = 0;
  std::int32_t clientWidth = 0;
  std::int32_t clientHeight = 0;
};

// Calls the module's entry with the start record; returns its exit code.
int runModule(const AppModule& module, const ModuleStart& start, ModuleChannels& channels);

}  // namespace lumora::host
