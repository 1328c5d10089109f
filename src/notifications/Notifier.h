#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace novaro::notifications {

enum class NotificationPermission { Default, Granted, Denied };

// The desktop's notification service as the toasts need it. The shell implements it over
// the platform; tests use their own.
class Notifier {
 public:
  virtual ~Notifier() = default;

  // A decision the user already made for this program (granted or denied), if any.
  virtual std::optional<NotificationPermission> decidedPermission() const = 0;
  // Whether the platform lets this program show notifications now.
  virtual QCoro::Task<bool> isPermissionGranted() = 0;
  // Asks the user; Default when the question was dismissed.
  virtual QCoro::Task<NotificationPermission> requestPermission() = 0;
  // Shows one toast. May throw; callers ignore failures.
  virtual void show(const QString& title, const QString& body) = 0;
};

}  // namespace novaro::notifications
