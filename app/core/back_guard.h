#pragma once

// Screens that refuse to be left while they run (a timed exam): the shell's back and the
// system back do nothing while a guard's `refuses` holds. A guard ends with its owner or with
// removeBackGuard.

#include <functional>

class QObject;

namespace lumora {

void addBackGuard(const QObject* owner, std::function<bool()> refuses);
void removeBackGuard(const QObject* owner);
bool isBackRefused();

}  // namespace lumora
