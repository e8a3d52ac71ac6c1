#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "host/lumora_host_abi.h"

namespace lumora::host {

// The folder of the running executable, resolved to an absolute path.
std::filesystem::path executableFolder();

// The module file inside the data folder beside the executable.
std::filesystem::path modulePath(const std::filesystem::path& executableFolder);

// A loaded application module. load() fails with a readable message in `error`.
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

// Runs the module with the entry arguments; prints failures on standard error.
// Returns the process exit code (1 when the module cannot be started).
int runHost(const std::vector<std::string>& entryArguments);

}  // namespace lumora::host
