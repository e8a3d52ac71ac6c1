/*
 * Builds and runs the work a shell does after its first frame. shellFirstFrameSteps packs three
 * actions over the scope, and runShellFirstFrame calls those that are set. The actions start
 * coroutines without awaiting them, so the run can return while their work goes on. The
 * announcement lives in a WhatsNewOffer child of the shell, whose explore hook leads back to
 * exploreEssays.
 */
#include "app/shell/shell_first_frame.h"

#include "app/ai/essays/whats_new_cta_button.h"
#include "app/auth/whats_new_offer.h"
#include "app/core/core_providers.h"
#include "app/dashboard/notifications/notifications_controller.h"
#include "app/dashboard/update/update_controller.h"
#include "app/shell/main_shell.h"

namespace lumora {

namespace {

std::optional<QString> signedInEmail(MainShell& shell) {
  const AuthSnapshot auth = shell.router().auth().snapshot();
  return auth.signedIn() ? auth.email : std::nullopt;
}

}  // namespace

void exploreEssays(MainShell& shell) {
  const FeatureSnapshot features = shell.router().features();
  // Features that are still loading count as essays on, so only a loaded answer sends the student
  // to Home.
  const bool essaysOff = features.loaded && !features.isFeatureEnabled(QStringLiteral("essays"));
  if (essaysOff) {
    shell.selectTab(0);
  } else {
    shell.openTab(2);  // the browser's open subject and filters reset, as from the tab bar
  }
}

void runShellFirstFrame(MainShell& shell, const ShellFirstFrameSteps& steps) {
  try {
    if (steps.checkForUpdates) {
      steps.checkForUpdates();
    }
    if (steps.selectNotificationsUser) {
      steps.selectNotificationsUser(signedInEmail(shell));
    }
  } catch (...) {
    // Neither step may keep the announcement away.
  }
  if (steps.showWhatsNewOnce) {
    steps.showWhatsNewOnce(shell);
  }
}

ShellFirstFrameSteps shellFirstFrameSteps(ProviderScope& scope) {
  ProviderScope* s = &scope;
  ShellFirstFrameSteps steps;
  steps.checkForUpdates = [s] {
    // Obtaining the controller may fail; the caller then skips the notifications step.
    auto checking = s->read(updateControllerProvider)->checkForUpdates();
    Q_UNUSED(checking);
  };
  steps.selectNotificationsUser = [s](const std::optional<QString>& email) {
    // The lambda captures nothing and takes its data as parameters by value. Those are copied into
    // the coroutine frame, while captures would vanish with the temporary lambda at the first
    // suspension.
    auto selecting = [](std::shared_ptr<NotificationsController> c,
                        std::optional<QString> id) -> QCoro::Task<void> {
      try {
        auto running = c->selectNotificationsUser(id);
        co_await running;
      } catch (...) {
        // The feed stays as it is; the bell and the panel work all the same.
      }
    }(s->read(notificationsControllerProvider), email);
    Q_UNUSED(selecting);
  };
  steps.showWhatsNewOnce = [s](MainShell& shell) {
    // The offer is looked up among the shell's direct children, so a second run on the same shell
    // reuses it instead of making another.
    auto* offer = shell.findChild<WhatsNewOffer*>(QString(), Qt::FindDirectChildrenOnly);
    if (!offer) {
      // The hooks can be called after the shell has gone; they then give no address, an empty path
      // or no action.
      QPointer<MainShell> guard(&shell);
      WhatsNewShellHooks hooks;
      hooks.signedInEmail = [guard]() -> std::optional<QString> {
        return guard ? signedInEmail(*guard) : std::nullopt;
      };
      hooks.currentPath = [guard] {
        return guard ? guard->router().current().location.path : QString();
      };
      hooks.explore = [guard] {
        if (guard) {
          exploreEssays(*guard);
        }
      };
      WhatsNewPopupOptions options;
      options.clock = s->read(clockProvider);
      options.cta = [](const QString& label, std::function<void()> onTap) -> QWidget* {
        return new WhatsNewCtaButton(label, std::move(onTap));
      };
      offer = new WhatsNewOffer(&shell, std::move(hooks), s->read(preferencesStoreProvider),
                                std::move(options));
    }
    auto offering = offer->showWhatsNewOnce();
    Q_UNUSED(offering);
  };
  return steps;
}

}  // namespace lumora
