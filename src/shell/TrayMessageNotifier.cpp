/*
 * Sends notifications as balloon messages of a tray icon and answers permission questions from
 * whether such an icon can show messages right now.
 */
#include "shell/TrayMessageNotifier.h"

#include "lib/util/Errors.h"

namespace novaro::shell {

// The QPointer reads as null once the icon is destroyed, so a deleted tray also blocks messages.
bool TrayMessageNotifier::canShow() const {
  return m_icon && m_icon->isVisible() && QSystemTrayIcon::supportsMessages();
}

// The permission is never recorded as decided; isPermissionGranted answers from the icon's current
// state each time.
std::optional<notifications::NotificationPermission> TrayMessageNotifier::decidedPermission() const {
  return std::nullopt;
}

QCoro::Task<bool> TrayMessageNotifier::isPermissionGranted() { co_return canShow(); }

QCoro::Task<notifications::NotificationPermission> TrayMessageNotifier::requestPermission() {
  co_return canShow() ? notifications::NotificationPermission::Granted : notifications::NotificationPermission::Default;
}

void TrayMessageNotifier::show(const QString& title, const QString& body) {
  if (!canShow()) throw Error(QStringLiteral("no notification-area icon can show the message"));
  // The program's own icon, not the information glyph: the message is about client activity.
  m_icon->showMessage(title, body, m_icon->icon(), kDisplayMs);
}

}  // namespace novaro::shell
