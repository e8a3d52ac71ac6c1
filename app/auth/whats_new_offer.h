#pragma once

// The shell's offer of the announcement: once per shell, only to a signed-in student, never
// over an open test, essay set or exam, and only until the student has seen it.

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "app/auth/whats_new_popup.h"
#include "app/auth/whats_new_seen_store.h"

namespace lumora {

class PreferencesStore;

// What the offer reads of the shell that makes it.
struct WhatsNewShellHooks {
  // The signed-in student's e-mail address; none unless signed in with a user.
  std::function<std::optional<QString>()> signedInEmail;
  // The router's current path.
  std::function<QString()> currentPath;
  // The shell's explore action (the Essays tab, or Home when essays are off).
  std::function<void()> explore;
};

class WhatsNewOffer : public QObject {
  Q_OBJECT
 public:
  // Lives as a child of `shell`, the popup's context.
  WhatsNewOffer(QWidget* shell, WhatsNewShellHooks hooks,
                std::shared_ptr<PreferencesStore> preferences, WhatsNewPopupOptions options);

  // The shell's announcement step.
  QCoro::Task<void> showWhatsNewOnce();
  bool attempted() const { return attempted_; }

  // A test, an essay set or an exam is open at `path`.
  static bool blocksAnnouncement(const QString& path);

 private:
  bool shellShown() const;
  QPointer<QWidget> shell_;
  WhatsNewShellHooks hooks_;
  WhatsNewSeenStore store_;
  WhatsNewPopupOptions options_;
  bool attempted_ = false;
};

}  // namespace lumora
