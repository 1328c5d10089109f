/*
 * Shows a toast only after permission. showToast stops at once after a remembered refusal,
 * permitted uses a stored decision or the platform's answer, and only a negative leads to askOnce.
 * askOnce keeps one user prompt open at a time, and other callers await its permissionAnswered
 * signal. A Denied answer sets the flag that ends every later showToast call early.
 */
#include "notifications/ToastPresenter.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

#include "lib/util/Errors.h"
#include "lib/util/Logging.h"

namespace novaro::notifications {

ToastPresenter::ToastPresenter(Notifier& notifier, QObject* parent) : QObject(parent), m_notifier(notifier) {}

QCoro::Task<NotificationPermission> ToastPresenter::askOnce() {
  if (m_asking) {
    // A concurrent caller shares the open prompt's answer instead of raising a second prompt.
    co_return co_await qCoro(this, &ToastPresenter::permissionAnswered);
  }
  m_asking = true;
  NotificationPermission answer = NotificationPermission::Default;
  QPointer<ToastPresenter> self(this);
  try {
    answer = co_await m_notifier.requestPermission();
  } catch (...) {
    answer = NotificationPermission::Default;
  }
  // If the presenter was destroyed while the prompt was open, no member is touched and no signal
  // is sent.
  if (!self) co_return answer;
  m_asking = false;
  if (answer == NotificationPermission::Denied) m_denied = true;
  Q_EMIT permissionAnswered(answer);
  co_return answer;
}

QCoro::Task<bool> ToastPresenter::permitted() {
  bool granted = false;
  // A stored Default counts as no decision, so the platform is asked instead.
  if (const auto decided = m_notifier.decidedPermission(); decided && *decided != NotificationPermission::Default) {
    granted = *decided == NotificationPermission::Granted;
  } else {
    granted = co_await m_notifier.isPermissionGranted();
  }
  if (granted) co_return true;
  co_return (co_await askOnce()) == NotificationPermission::Granted;
}

QCoro::Task<void> ToastPresenter::showToast(QString title, QString body) {
  if (m_denied) co_return;
  QPointer<ToastPresenter> self(this);
  try {
    const bool granted = co_await permitted();
    if (!self || !granted) co_return;
    m_notifier.show(title, body);
  } catch (const std::exception& error) {
    qCWarning(log::inbox).noquote() << "toast not shown:" << errorMessage(error);
  } catch (...) {
  }
}

}  // namespace novaro::notifications
