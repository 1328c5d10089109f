#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include "notifications/Notifier.h"

namespace novaro::notifications {

// Shows desktop toasts through a Notifier, asking for permission when the platform has
// none yet. A refusal is remembered until the program exits; callers that need the
// answer while a question is open share that one question.
class ToastPresenter final : public QObject {
  Q_OBJECT

 public:
  explicit ToastPresenter(Notifier& notifier, QObject* parent = nullptr);

  // Never throws; a toast that cannot be shown is dropped.
  QCoro::Task<void> showToast(QString title, QString body);
  bool deniedThisRun() const { return m_denied; }

 Q_SIGNALS:
  void permissionAnswered(novaro::notifications::NotificationPermission answer);

 private:
  QCoro::Task<bool> permitted();
  QCoro::Task<NotificationPermission> askOnce();

  Notifier& m_notifier;
  bool m_denied = false;
  bool m_asking = false;
};

}  // namespace novaro::notifications
