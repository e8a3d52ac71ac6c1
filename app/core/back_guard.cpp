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
};

std::vector<BackGuard>& backGuards() {
  static std::vector<BackGuard> guards;
  return guards;
}

}  // namespace

void addBackGuard(const QObject* owner, std::function<bool()> refuses) {
  removeBackGuard(owner);
  backGuards().push_back({owner, QPointer<const QObject>(owner), std::move(refuses)});
}

void removeBackGuard(const QObject* owner) {
  std::erase_if(backGuards(), [owner](const BackGuard& g) { return g.owner == owner || !g.alive; });
}

bool isBackRefused() {
  std::erase_if(backGuards(), [](const BackGuard& g) { return !g.alive; });
  const std::vector<BackGuard> snapshot = backGuards();
  for (const BackGuard& g : snapshot) {
    if (g.refuses && g.refuses()) {
      return true;
    }
  }
  return false;
}

}  // namespace lumora
