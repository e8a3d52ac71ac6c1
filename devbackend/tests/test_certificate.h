#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace lumora::devbackend {

namespace fs = std::filesystem;

// A self-signed certificate for 127.0.0.1 (cert.pem, key.pem) in `folder`, from the openssl
// command.
inline bool makeTestCertificate(const fs::path& folder) {
  fs::create_directories(folder);
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
      "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
      (folder / "key.pem").string() + "' -out '" + (folder / "cert.pem").string() + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

}  // namespace lumora::devbackend
