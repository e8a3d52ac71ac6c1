/*
 * Leaves a player through the nearest Navigator by the first of three exits that applies, and does
 * nothing when no navigator is found.
 */
#include "app/core/leave_test_player.h"

#include "app/core/navigator.h"

namespace lumora {

void leaveTestPlayer(const QObject* screen) {
  Navigator* navigator = Navigator::of(screen);
  if (!navigator) {
    return;
  }
  if (navigator->canPop()) {
    navigator->pop();
  } else if (navigator->isTabShell()) {
    navigator->shellBack();
  } else {
    navigator->go(QStringLiteral("/tolmi"));
  }
}

}  // namespace lumora
