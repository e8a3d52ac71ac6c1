/*
 * Shows the app's notifications through the freedesktop service on the session bus. The service
 * assigns its own numbers, so a map from our id to the service's is kept: show fills it, remove
 * and the closed signal empty it, and a tap is translated back through it. initialize must succeed
 * before taps arrive, as it stores the handler and connects the signals.
 */
#include "app/dashboard/update/desktop_notifier.h"

#include <QCoroDBusPendingReply>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <stdexcept>

namespace lumora {
namespace {

const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage callOf(const QString& method) {
  return QDBusMessage::createMethodCall(DesktopBusNotifier::kService, DesktopBusNotifier::kPath,
                                        kInterface, method);
}

}  // namespace

QCoro::Task<void> DesktopBusNotifier::initialize(std::function<void(int id)> onTap) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    throw std::runtime_error("no session bus");
  }
  // Used as a probe: a failed answer shows that no service is there.
  QDBusPendingReply<QStringList> capabilities =
      bus.asyncCall(callOf(QStringLiteral("GetCapabilities")));
  co_await capabilities;
  if (capabilities.isError()) {
    throw std::runtime_error(capabilities.error().message().toStdString());
  }
  onTap_ = std::move(onTap);
  // A repeated initialize replaces the handler but must not connect again, or each signal would
  // arrive twice.
  if (!connected_) {
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(onActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                SLOT(onClosed(uint, uint)));
    connected_ = true;
  }
}

QCoro::Task<void> DesktopBusNotifier::show(int id, QString title, QString body) {
  QDBusMessage call = callOf(QStringLiteral("Notify"));
  const auto known = serverIds_.find(id);
  // 0 asks the service for a new notification; a known number replaces that one in place.
  const uint replaces = known == serverIds_.end() ? 0u : known->second;
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("lumora"));
  // The argument order and types are fixed by the Notify method. The final -1 leaves the expiry
  // time to the service.
  call << QStringLiteral("Lumora") << replaces << QString() << title << body
       << QStringList{QStringLiteral("default"), QStringLiteral("Open")} << hints << -1;
  QDBusPendingReply<uint> reply = QDBusConnection::sessionBus().asyncCall(call);
  co_await reply;
  if (reply.isError()) {
    throw std::runtime_error(reply.error().message().toStdString());
  }
  serverIds_[id] = reply.value();
}

QCoro::Task<void> DesktopBusNotifier::remove(int id) {
  const auto known = serverIds_.find(id);
  if (known == serverIds_.end()) {
    co_return;
  }
  QDBusMessage call = callOf(QStringLiteral("CloseNotification"));
  call << known->second;
  // Forgotten before the call, so the closed signal that follows finds no entry.
  serverIds_.erase(known);
  QDBusPendingReply<> reply = QDBusConnection::sessionBus().asyncCall(call);
  co_await reply;
  if (reply.isError()) {
    throw std::runtime_error(reply.error().message().toStdString());
  }
}

void DesktopBusNotifier::onActionInvoked(uint serverId, const QString& action) {
  if (action != QLatin1String("default") || !onTap_) {
    return;
  }
  for (const auto& [id, server] : serverIds_) {
    if (server == serverId) {
      onTap_(id);
      // Returns at once, so a handler that changes the map cannot disturb the loop.
      return;
    }
  }
}

// Without this, a later show would try to replace a notification that is gone.
void DesktopBusNotifier::onClosed(uint serverId, uint) {
  for (auto it = serverIds_.begin(); it != serverIds_.end(); ++it) {
    if (it->second == serverId) {
      serverIds_.erase(it);
      return;
    }
  }
}

}  // namespace lumora

namespace lumora {

#ifdef Q_OS_LINUX
std::shared_ptr<LocalNotifier> makeDesktopLocalNotifier() {
  return std::make_shared<DesktopBusNotifier>();
}
#endif

}  // namespace lumora
