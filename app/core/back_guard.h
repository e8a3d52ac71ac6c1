#pragma once

// Screens that refuse to be left while they run. A back guard refuses the shell's back and the
// system back while its `refuses` holds (a practice set being built); a leave guard refuses
// every move away from its page as well: tabs, the sidebar, links and notifications (a timed
// exam). A guard ends with its owner or with removeBackGuard.

#include <functional>

class QObject;

namespace lumora {

void addBackGuard(const QObject* owner, std::function<bool()> refuses);
void addLeaveGuard(const QObject* owner, std::function<bool()> refuses);
void removeBackGuard(const QObject* owner);
// Whether a back action is refused (by either kind of guard).
bool isBackRefused();
// Whether any move away from the current page is refused.
bool isLeaveRefused();

}  // namespace lumora
