/*
 * Serves an update manifest for a fixed release and holds the small packages it points to. The
 * manifest procedure checks the parameter names as a set, then their values, and picks a package
 * by platform; a null answer means that no update is offered. The manifest's URL ends in the
 * package's file name, the same name by which findUpdatePackage finds the package.
 */
#include "devbackend/procedures/updater_procedures.h"

#include <algorithm>
#include <array>
#include <set>

#include "devbackend/dev_crypto.h"

namespace lumora::devbackend {
namespace {

// The version is also written out in the file names and bodies of releasePackages, so they must
// change together.
constexpr const char* kReleaseVersion = "1.0.1";

struct TargetPackage {
  const char* target;
  UpdatePackage package;
};

// A package for each platform the app runs on. The Linux one installs the release the way the
// app reads it: it writes the version into the file the app names in LUMORA_VERSION_FILE.
const std::array<TargetPackage, 3>& releasePackages() {
  // Static, so pointers handed out by findUpdatePackage stay valid until the program ends. The
  // Linux script writes a second file and renames it over the target, so a failed write leaves the
  // old version file in place.
  static const std::array<TargetPackage, 3> packages{{
      {"windows",
       {"lumora-1.0.1-windows.exe",
        "Lumora 1.0.1 installer for Windows (a stand-in of the local backend).\r\n",
        "application/octet-stream"}},
      {"linux",
       {"lumora-1.0.1-linux.sh",
        "#!/bin/sh\n"
        "# Lumora 1.0.1 for Linux: records the installed version where the app reads it.\n"
        "set -eu\n"
        "target=\"${LUMORA_VERSION_FILE:?no version file was named}\"\n"
        "printf '%s\\n' 1.0.1 >\"$target.new\"\n"
        "mv -f \"$target.new\" \"$target\"\n"
        "echo \"Lumora 1.0.1 installed.\"\n",
        "application/octet-stream"}},
      {"macos",
       {"lumora-1.0.1-macos.pkg",
        "Lumora 1.0.1 package for macOS (a stand-in of the local backend).\n",
        "application/octet-stream"}},
  }};
  return packages;
}

std::string textParam(const Json& params, const char* key) {
  const auto it = params.find(key);
  if (it == params.end() || !it->is_string()) {
    throw RpcError{400, "22023", std::string("\"") + key + "\" must be a text"};
  }
  return it->get<std::string>();
}

}  // namespace

// The name must match exactly. The caller gets a pointer it does not own, or null for an unknown
// name.
const UpdatePackage* findUpdatePackage(const std::string& fileName) {
  for (const TargetPackage& entry : releasePackages()) {
    if (entry.package.fileName == fileName) {
      return &entry.package;
    }
  }
  return nullptr;
}

void registerUpdaterProcedures(ProcedureRegistry& procedures, bool legacy, bool offer) {
  procedures.add(
      "api", "updater_manifest",
      [legacy, offer](CallContext& context, const Json& params) -> Json {
        // The given names must equal this set, neither fewer nor more, or the call fails like a
        // lookup of an unknown function. Sending p_app_type in the legacy shape is therefore a 404
        // too.
        const std::set<std::string> known =
            legacy ? std::set<std::string>{"p_target", "p_arch", "p_current_version"}
                   : std::set<std::string>{"p_target", "p_arch", "p_current_version", "p_app_type"};
        std::set<std::string> given;
        for (const auto& [key, _] : params.items()) {
          given.insert(key);
        }
        if (given != known) {
          std::string names;
          // The set keeps the names sorted, so p_target and p_arch alone are reported as "(p_arch,
          // p_target)".
          for (const auto& name : given) {
            names += (names.empty() ? "" : ", ") + name;
          }
          throw RpcError{404, "PGRST202",
                         "Could not find the function api.updater_manifest(" + names +
                             ") in the schema cache"};
        }
        const std::string target = textParam(params, "p_target");
        const std::string arch = textParam(params, "p_arch");
        // Only checked to be a text; the value does not affect the answer.
        textParam(params, "p_current_version");
        if (!legacy && textParam(params, "p_app_type") != "lumora") {
          return nullptr;
        }
        // Both architectures get the same package, since only the target selects one.
        if (!offer || (arch != "x86_64" && arch != "aarch64")) {
          return nullptr;
        }
        const auto& packages = releasePackages();
        const auto found = std::find_if(packages.begin(), packages.end(),
                                        [&](const TargetPackage& p) { return p.target == target; });
        if (found == packages.end()) {
          return nullptr;
        }
        const UpdatePackage& package = found->package;
        const std::string origin =
            context.requestOrigin.empty() ? context.origin : context.requestOrigin;
        // The signature is the hex SHA-256 of the body, computed on each call, so it follows an
        // edit to the package.
        return Json{{"version", kReleaseVersion},
                    {"notes", "Faster start-up.\nThe settings screen shows the update state."},
                    {"pub_date", "2026-12-01T09:00:00Z"},
                    {"url", origin + kUpdatesPath + package.fileName},
                    {"signature", toHex(sha256(package.body))}};
      },
      false);
}

}  // namespace lumora::devbackend
