#pragma once

// What the main shell does once after its first frame: start the update check and switch the
// notifications to the signed-in student (where the dashboard provides them), then offer the
// announcement of what is new.

#include <QString>

#include <functional>
#include <optional>

namespace lumora {

class MainShell;
class ProviderScope;

struct ShellFirstFrameSteps {
  std::function<void()> checkForUpdates;
  std::function<void(const std::optional<QString>& email)> selectNotificationsUser;
  std::function<void(MainShell& shell)> showWhatsNewOnce;
};

// Runs the steps in order; a failure while starting the first two skips what is left of them,
// the announcement runs in every case.
void runShellFirstFrame(MainShell& shell, const ShellFirstFrameSteps& steps);

// The steps over the services of `scope`, which must outlive every shell.
ShellFirstFrameSteps shellFirstFrameSteps(ProviderScope& scope);

// The shell's explore action: Essays, or Home when the loaded features switch essays off.
void exploreEssays(MainShell& shell);

}  // namespace lumora
