/*
 * Keeps one static list of refusal callbacks keyed by owner and polls it before navigation. Both
 * add functions go through addGuard and differ in the leave flag; both queries go through refused,
 * which asks guards in the order they were added and stops at the first refusal.
 */
#include "app/core/back_guard.h"

#include <QObject>
#include <QPointer>

#include <vector>

namespace lumora {
namespace {

struct BackGuard {
  const QObject* owner;
  QPointer<const QObject> alive;
  std::function<bool()> refuses;
  bool leave;
};

std::vector<BackGuard>& backGuards() {
  static std::vector<BackGuard> guards;
  return guards;
}

void addGuard(const QObject* owner, std::function<bool()> refuses, bool leave) {
  // Drops the owner's earlier guard, so an owner holds at most one guard of either kind and the
  // latest call wins.
  removeBackGuard(owner);
  backGuards().push_back({owner, QPointer<const QObject>(owner), std::move(refuses), leave});
}

bool refused(bool leaveOnly) {
  std::erase_if(backGuards(), [](const BackGuard& g) { return !g.alive; });
  // Iterates over a copy because a callback may add or remove guards, which would invalidate
  // iterators into the live vector.
  const std::vector<BackGuard> snapshot = backGuards();
  for (const BackGuard& g : snapshot) {
    if ((g.leave || !leaveOnly) && g.refuses && g.refuses()) {
      return true;
    }
  }
  return false;
}

}  // namespace

void addBackGuard(const QObject* owner, std::function<bool()> refuses) {
  addGuard(owner, std::move(refuses), false);
}

void addLeaveGuard(const QObject* owner, std::function<bool()> refuses) {
  addGuard(owner, std::move(refuses), true);
}

void removeBackGuard(const QObject* owner) {
  std::erase_if(backGuards(), [owner](const BackGuard& g) { return g.owner == owner || !g.alive; });
}

bool isBackRefused() {
  return refused(false);
}

bool isLeaveRefused() {
  return refused(true);
}

}  // namespace lumora
