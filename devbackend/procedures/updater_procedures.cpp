#include "devbackend/procedures/updater_procedures.h"

#include <array>
#include <set>

#include "devbackend/dev_crypto.h"

namespace lumora::devbackend {
namespace {

constexpr const char* kReleaseVersion = "1.0.1";

const UpdatePackage& releasePackage() {
  static const UpdatePackage package{
      "lumora-1.0.1-installer.sh",
      "#!/bin/sh\necho \"Lumora 1.0.1 installer: nothing to install on this test machine.\"\n",
      "application/octet-stream"};
  return package;
}

std::string textParam(const Json& params, const char* key) {
  const auto it = params.find(key);
  if (it == params.end() || !it->is_string()) {
    throw RpcError{400, "22023", std::string("\"") + key + "\" must be a text"};
  }
  return it->get<std::string>();
}

}  // namespace

const UpdatePackage* findUpdatePackage(const std::string& fileName) {
  const UpdatePackage& package = releasePackage();
  return fileName == package.fileName ? &package : nullptr;
}

void registerUpdaterProcedures(ProcedureRegistry& procedures, bool legacy) {
  procedures.add(
      "api", "updater_manifest",
      [legacy](CallContext& context, const Json& params) -> Json {
        const std::set<std::string> known =
            legacy ? std::set<std::string>{"p_target", "p_arch", "p_current_version"}
                   : std::set<std::string>{"p_target", "p_arch", "p_current_version", "p_app_type"};
        std::set<std::string> given;
        for (const auto& [key, _] : params.items()) {
          given.insert(key);
        }
        if (given != known) {
          std::string names;
          for (const auto& name : given) {
            names += (names.empty() ? "" : ", ") + name;
          }
          throw RpcError{404, "PGRST202",
                         "Could not find the function api.updater_manifest(" + names +
                             ") in the schema cache"};
        }
        const std::string target = textParam(params, "p_target");
        const std::string arch = textParam(params, "p_arch");
        textParam(params, "p_current_version");
        if (!legacy && textParam(params, "p_app_type") != "lumora") {
          return nullptr;
        }
        if (target != "windows" || (arch != "x86_64" && arch != "aarch64")) {
          return nullptr;
        }
        const UpdatePackage& package = releasePackage();
        const std::string origin =
            context.requestOrigin.empty() ? context.origin : context.requestOrigin;
        return Json{{"version", kReleaseVersion},
                    {"notes", "Faster start-up.\nThe settings screen shows the update state."},
                    {"pub_date", "2026-12-01T09:00:00Z"},
                    {"url", origin + kUpdatesPath + package.fileName},
                    {"signature", toHex(sha256(package.body))}};
      },
      false);
}

}  // namespace lumora::devbackend
