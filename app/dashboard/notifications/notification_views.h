#pragma once

// The visible side of the feed: the bell button with its unread dot, the sidebar's entry with
// its count, the panel (a dialog on wide windows, a bottom sheet below 768 pixels), each
// notification's card and the full-window image viewer.

#include <QAbstractButton>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "app/core/provider_scope.h"
#include "app/dashboard/notifications/app_notification.h"
#include "app/dashboard/notifications/notifications_controller.h"

class QScrollArea;
class QVBoxLayout;

namespace lumora {

class AppButton;
class ModalOverlay;
class NetworkImageView;
class PullToRefresh;
class RichContentText;
class RoundIconButton;

// Opens an external address in the browser or mail program.
struct ExternalLinkOpener {
  std::function<bool(const QUrl&)> canOpen;
  std::function<void(const QUrl&)> open;
};
inline const Provider<ExternalLinkOpener> externalLinkOpenerProvider(
    "externalLinkOpenerProvider",
    [](ProviderRef&) { return std::shared_ptr<ExternalLinkOpener>(); });

// What the bell, the entry and the panel need.
struct NotificationsPanelServices {
  std::shared_ptr<NotificationsController> controller;
  // The signed-in user's e-mail address; none while signed out.
  std::function<std::optional<QString>()> signedInEmail;
  std::shared_ptr<ExternalLinkOpener> links;  // the desktop's when null
};
// The services over the scope: its controller, the settings account's user, its opener.
NotificationsPanelServices notificationsPanelServices(ProviderScope& scope);

// "Notifications" or "Notifications (3 unread)".
QString notificationsTooltip(int unread);

// Marks the feed opened (not awaited) and shows the panel over the window of `context`.
ModalOverlay* openNotificationsPanel(QWidget* context, const NotificationsPanelServices& services);
// Closes the panel that holds `context` (when one does) and runs the target's step: a route
// through goToTabPath, an allowed external address in its program.
void performNotificationAction(QWidget* context, const QString& target, bool internal,
                               const ExternalLinkOpener* links);
// The picture over a black barrier, zoomable up to three times the cover scale.
ModalOverlay* showNotificationImageViewer(QWidget* context, const QString& url);

// Follows only the unread count of a controller.
class UnreadCountWatch : public QObject {
  Q_OBJECT
 public:
  UnreadCountWatch(std::shared_ptr<NotificationsController> controller, QObject* parent);
  ~UnreadCountWatch() override;
  int count() const { return count_; }

 signals:
  void changed(int count);

 private:
  std::shared_ptr<NotificationsController> controller_;
  ListenerId listener_ = 0;
  int count_ = 0;
};

class NotificationBellButton : public QAbstractButton {
  Q_OBJECT
 public:
  NotificationBellButton(NotificationsPanelServices services, QWidget* parent = nullptr);
  int unread() const { return watch_->count(); }
  QSize sizeHint() const override { return QSize(38, 38); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  NotificationsPanelServices services_;
  UnreadCountWatch* watch_;
};

class SidebarNotificationsEntry : public QAbstractButton {
  Q_OBJECT
 public:
  SidebarNotificationsEntry(NotificationsPanelServices services, QWidget* parent = nullptr);
  void setCollapsed(bool collapsed);
  bool collapsed() const { return collapsed_; }
  int unread() const { return watch_->count(); }
  // The pill's text; none when nothing is unread.
  std::optional<QString> pillText() const { return unreadPillText(unread()); }
  QSize sizeHint() const override { return QSize(collapsed_ ? 56 : 232, 46); }
  QSize minimumSizeHint() const override { return QSize(46, 46); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }

 private:
  NotificationsPanelServices services_;
  UnreadCountWatch* watch_;
  bool collapsed_ = false;
};

class NotificationCard : public QWidget {
  Q_OBJECT
 public:
  using Action = std::function<void(const QString& target, bool internal)>;
  using ImageTap = std::function<void(const QString& url)>;
  NotificationCard(const AppNotification& notification, bool dark, Action onAction,
                   ImageTap onImageTap, QWidget* parent = nullptr);

  const AppNotification& notification() const { return notification_; }
  const std::optional<NotificationAction>& action() const { return action_; }
  AppButton* actionButton() const { return actionButton_; }
  NetworkImageView* image() const { return image_; }
  RichContentText* body() const { return body_; }
  QString timeText() const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  AppNotification notification_;
  bool dark_;
  std::optional<NotificationAction> action_;
  QVBoxLayout* column_;
  NetworkImageView* image_ = nullptr;
  RichContentText* body_ = nullptr;
  AppButton* actionButton_ = nullptr;
};

class NotificationsPanel : public QWidget {
  Q_OBJECT
 public:
  enum class Body { spinner, error, empty, items };
  NotificationsPanel(NotificationsPanelServices services, QWidget* parent = nullptr);
  ~NotificationsPanel() override;

  Body body() const { return body_; }
  const std::vector<NotificationCard*>& cards() const { return cards_; }
  RoundIconButton* refreshButton() const { return refresh_; }
  RoundIconButton* closeButton() const { return close_; }
  QString message() const { return message_; }
  // The view that opened the panel: its navigator opens the actions' routes (the panel sits
  // on the window, above the router).
  void setOpener(QWidget* opener) { opener_ = opener; }
  QWidget* opener() const { return opener_; }
  // ensureNotificationsLoaded, then markNotificationsOpened, both for the signed-in user.
  QCoro::Task<void> refreshNotificationsPanel();
  // The panel is given its size when it opens.
  QSize sizeHint() const override { return size(); }
  bool hasHeightForWidth() const override { return false; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void rebuild();
  void close();

  NotificationsPanelServices services_;
  ListenerId listener_ = 0;
  RoundIconButton* refresh_;
  RoundIconButton* close_;
  QScrollArea* scroll_;
  PullToRefresh* pull_;
  QWidget* content_ = nullptr;
  std::vector<NotificationCard*> cards_;
  Body body_ = Body::spinner;
  QString message_;
  QPointer<QWidget> opener_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lumora
