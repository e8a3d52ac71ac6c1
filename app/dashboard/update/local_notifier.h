#pragma once

// The platform's local notifications: show or replace one by its id, remove it, and hear
// taps on it. A seam: tests use a fake.

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace lumora {

class LocalNotifier {
 public:
  virtual ~LocalNotifier() = default;
  // Connects to the platform's facility; `onTap` receives the id of a tapped notification.
  // Fails when there is no facility.
  virtual QCoro::Task<void> initialize(std::function<void(int id)> onTap) = 0;
  // Shows the notification `id`, replacing an earlier one of the same id. Fails when the
  // facility refused it.
  virtual QCoro::Task<void> show(int id, QString title, QString body) = 0;
  virtual QCoro::Task<void> remove(int id) = 0;
};

// The platform's notifications: the desktop notification service on Linux; none elsewhere
// (every call then fails and is logged).
std::shared_ptr<LocalNotifier> makeDesktopLocalNotifier();

}  // namespace lumora
