#include "app/auth/whats_new_offer.h"

#include "app/core/preferences_store.h"

namespace lumora {

WhatsNewOffer::WhatsNewOffer(QWidget* shell, WhatsNewShellHooks hooks,
                             std::shared_ptr<PreferencesStore> preferences,
                             WhatsNewPopupOptions options)
    : QObject(shell),
      shell_(shell),
      hooks_(std::move(hooks)),
      store_(std::move(preferences), WhatsNewAnnouncement::current().id),
      options_(std::move(options)) {}

bool WhatsNewOffer::blocksAnnouncement(const QString& path) {
  return path.startsWith(QLatin1String("/tolmi/tests/")) ||
         path.startsWith(QLatin1String("/essays/set/")) ||
         path.startsWith(QLatin1String("/exams/"));
}

bool WhatsNewOffer::shellShown() const {
  return shell_ && shell_->isVisible();
}

QCoro::Task<void> WhatsNewOffer::showWhatsNewOnce() {
  if (!shellShown() || attempted_) {
    co_return;
  }
  const std::optional<QString> email = hooks_.signedInEmail ? hooks_.signedInEmail() : std::nullopt;
  if (!email || email->trimmed().isEmpty()) {
    co_return;
  }
  if (hooks_.currentPath && blocksAnnouncement(hooks_.currentPath())) {
    co_return;  // not counted: a later run may still offer it
  }
  attempted_ = true;
  // The offer may go with its shell while it waits: keep what the rest needs.
  const QPointer<WhatsNewOffer> self(this);
  const WhatsNewSeenStore store = store_;
  const QString user = *email;
  const bool seen = co_await store.hasSeenWhatsNew(user);
  if (seen || !self || !self->shellShown()) {
    co_return;
  }
  co_await showWhatsNewPopup(self->shell_, self->hooks_.explore, self->options_);
  co_await store.markWhatsNewSeen(user);
}

}  // namespace lumora
