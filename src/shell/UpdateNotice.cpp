#include "shell/UpdateNotice.h"

#include <QCoro/QCoroTask>
#include <QEvent>
#include <QWidget>

#include "shell/UpdateController.h"
#include "shell/UpdateDialog.h"
#include "lib/util/Detached.h"
#include "lib/util/Logging.h"

namespace novaro::shell {

UpdateNotice::UpdateNotice(UpdateClient& client, i18n::Translator& translator, QWidget* frame,
                           std::function<bool()> stillWanted)
    : QObject(frame),
      m_translator(translator),
      m_frame(frame),
      m_stillWanted(std::move(stillWanted)),
      m_controller(new UpdateController(client, this)) {
  setObjectName(QStringLiteral("updateNotice"));
  connect(m_controller, &UpdateController::changed, this, &UpdateNotice::followState);
  if (frame->isVisible()) {
    start();
  } else {
    frame->installEventFilter(this);
  }
}

UpdateNotice::~UpdateNotice() {
  // The dialog lives in the window, which outlives the frame.
  delete m_dialog.data();
}

UpdateDialog* UpdateNotice::dialog() const { return m_dialog.data(); }

bool UpdateNotice::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_frame && event->type() == QEvent::Show) {
    m_frame->removeEventFilter(this);
    start();
  }
  return QObject::eventFilter(watched, event);
}

void UpdateNotice::start() {
  if (m_started) return;
  m_started = true;
  // The notice dies with its frame; the controller, its child, then drops the answer on its own.
  QPointer<UpdateNotice> self(this);
  std::function<bool()> wanted = [self] { return self && (!self->m_stillWanted || self->m_stillWanted()); };
  util::startDetached(m_controller->check(std::move(wanted)), log::errors(), "update check failed:");
}

void UpdateNotice::followState() {
  if (m_dialog || !m_controller->state().isOpen()) return;
  // It opens itself from the controller's state and follows it from then on.
  m_dialog = new UpdateDialog(*m_controller, m_translator, m_frame);
}

}  // namespace novaro::shell
