#pragma once

// The desktop notification service over the session bus ("org.freedesktop.Notifications"):
// one system notification per id, replaced in place, with the "default" action for a tap.

#include <QObject>

#include <map>

#include "app/dashboard/update/local_notifier.h"

namespace lumora {

class DesktopBusNotifier : public QObject, public LocalNotifier {
  Q_OBJECT
 public:
  static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
  static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

  QCoro::Task<void> initialize(std::function<void(int id)> onTap) override;
  QCoro::Task<void> show(int id, QString title, QString body) override;
  QCoro::Task<void> remove(int id) override;

 private slots:
  void onActionInvoked(uint serverId, const QString& action);
  void onClosed(uint serverId, uint reason);

 private:
  std::function<void(int)> onTap_;
  bool connected_ = false;
  std::map<int, uint> serverIds_;  // our id -> the service's id
};

}  // namespace lumora
