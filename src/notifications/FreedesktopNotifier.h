#pragma once

#include <QDBusConnection>
#include <QString>

#include "notifications/Notifier.h"

namespace novaro::notifications {

// Desktop toasts through the freedesktop notification service on the session bus. The
// service asks nobody for permission: notifications are allowed exactly when it answers.
class FreedesktopNotifier final : public Notifier {
 public:
  explicit FreedesktopNotifier(QString applicationName, QDBusConnection bus = QDBusConnection::sessionBus());

  std::optional<NotificationPermission> decidedPermission() const override;
  QCoro::Task<bool> isPermissionGranted() override;
  QCoro::Task<NotificationPermission> requestPermission() override;
  // Sends Notify without waiting for the answer; throws when the service cannot be reached.
  void show(const QString& title, const QString& body) override;

  static constexpr int kExpireMs = 8000;

 private:
  // Asks the service for its capabilities (starting it when it is activatable).
  QCoro::Task<bool> probe();

  QString m_applicationName;
  QDBusConnection m_bus;
  bool m_bodyMarkup = false;
};

}  // namespace novaro::notifications
