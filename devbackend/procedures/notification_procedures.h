#pragma once

// The student's notification feed ("get_my_notifications", "get_my_grade_notifications_json"):
// a demonstration feed of every kind, newest first, and the pictures it shows, served without
// a key under kMediaPath.

#include <string>

#include "devbackend/procedure_registry.h"

namespace lumora::devbackend {

inline constexpr const char* kMediaPath = "/media/";

// The PNG named `name`, or null.
const std::string* findMediaPng(const std::string& name);

void registerNotificationProcedures(ProcedureRegistry& procedures);

}  // namespace lumora::devbackend
