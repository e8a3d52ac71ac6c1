#pragma once

// The updater's release: "api"."updater_manifest" and the package it points to, served
// without a key under kUpdatesPath.

#include <string>

#include "devbackend/procedure_registry.h"

namespace lumora::devbackend {

inline constexpr const char* kUpdatesPath = "/updates/";

struct UpdatePackage {
  std::string fileName;
  std::string body;
  std::string contentType;
};

// The package of a file name, or nullptr.
const UpdatePackage* findUpdatePackage(const std::string& fileName);

// `legacy`: the older form without "p_app_type"; a call naming it finds no function.
// `offer`: a release newer than the app's is offered; otherwise the answer is null.
void registerUpdaterProcedures(ProcedureRegistry& procedures, bool legacy, bool offer);

}  // namespace lumora::devbackend
