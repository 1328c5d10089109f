/*
 * Talks to the desktop notification service over D-Bus. Permission checks reduce to whether
 * GetCapabilities answers. show() sends Notify without waiting for a reply. probe() also records
 * whether the server renders body markup, so show() escapes bodies only after some probe has
 * succeeded.
 */
#include "notifications/FreedesktopNotifier.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusMessage>
#include <QVariantMap>
#include <stdexcept>

namespace novaro::notifications {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
}  // namespace

FreedesktopNotifier::FreedesktopNotifier(QString applicationName, QDBusConnection bus)
    : m_applicationName(std::move(applicationName)), m_bus(std::move(bus)) {}

QCoro::Task<bool> FreedesktopNotifier::probe() {
  if (!m_bus.isConnected()) co_return false;
  const QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("GetCapabilities"));
  // The call waits up to five seconds. A timeout comes back as an error reply and counts as no
  // service.
  const QDBusPendingReply<QStringList> reply = co_await m_bus.asyncCall(call, 5000);
  if (reply.isError()) co_return false;
  m_bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
  co_return true;
}

// This is always unknown, because the answer depends on whether the service is reachable at the
// moment.
std::optional<NotificationPermission> FreedesktopNotifier::decidedPermission() const { return std::nullopt; }

QCoro::Task<bool> FreedesktopNotifier::isPermissionGranted() { co_return co_await probe(); }

QCoro::Task<NotificationPermission> FreedesktopNotifier::requestPermission() {
  const bool answered = co_await probe();
  co_return answered ? NotificationPermission::Granted : NotificationPermission::Denied;
}

void FreedesktopNotifier::show(const QString& title, const QString& body) {
  if (!m_bus.isConnected()) throw std::runtime_error("no session bus");
  // Notify takes its arguments in this order: app name, replaces-id 0 for a new notification, no
  // icon, summary, body, no actions, hints with urgency 1 (normal), and expiry in milliseconds.
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
  // Where the server reads markup in bodies, names typed by clients must not become markup.
  call << m_applicationName << quint32(0) << QString() << title << (m_bodyMarkup ? body.toHtmlEscaped() : body)
       << QStringList()
       << QVariantMap{{QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}} << qint32(kExpireMs);
  if (!m_bus.send(call)) throw std::runtime_error("the notification service cannot be reached");
}

}  // namespace novaro::notifications
