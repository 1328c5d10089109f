#pragma once

#include <QPointer>
#include <QSystemTrayIcon>

#include "notifications/Notifier.h"

namespace novaro::shell {

// Desktop toasts as balloon messages of the notification-area icon, for desktops without
// the freedesktop notification service. There is nobody to ask: toasts are allowed while
// an icon that can show messages is attached and visible.
class TrayMessageNotifier final : public notifications::Notifier {
 public:
  // The icon arrives once the tray exists; until then nothing can be shown.
  void setTrayIcon(QSystemTrayIcon* icon) { m_icon = icon; }
  QSystemTrayIcon* trayIcon() const { return m_icon; }

  std::optional<notifications::NotificationPermission> decidedPermission() const override;
  QCoro::Task<bool> isPermissionGranted() override;
  // Granted while the icon can show messages; otherwise left undecided, so a tray that
  // appears later is still used.
  QCoro::Task<notifications::NotificationPermission> requestPermission() override;
  // Throws when no icon can show the message.
  void show(const QString& title, const QString& body) override;

  static constexpr int kDisplayMs = 8000;

 private:
  bool canShow() const;

  QPointer<QSystemTrayIcon> m_icon;
};

}  // namespace novaro::shell
