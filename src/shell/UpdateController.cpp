/*
 * Drives the update dialog's state from the update client. check asks once per controller for an
 * offer and, if there is one, moves the state to Available. install downloads and installs the
 * offer while progress events update the counters and status, then relaunches or moves to Error.
 * Every change goes through set, which emits changed, and close resets the state unless work is in
 * progress. A QPointer guards each step after an await, since the controller may be gone by then.
 */
#include "shell/UpdateController.h"

#include <QLoggingCategory>

#include "lib/util/Errors.h"

namespace novaro::shell {

// Messages below info level in the "updater" category are off unless logging rules enable them.
Q_LOGGING_CATEGORY(updaterLog, "updater", QtInfoMsg)

int UpdateDialogState::progressValue() const { return downloadPercent(downloaded, total).value_or(40); }

// False when the total is unknown, so the dialog can tell a real percentage from the fixed
// fallback that progressValue returns.
bool UpdateDialogState::hasPercent() const { return downloadPercent(downloaded, total).has_value(); }

UpdateController::UpdateController(UpdateClient& client, QObject* parent) : QObject(parent), m_client(client) {}

void UpdateController::set(UpdateDialogState state) {
  m_state = std::move(state);
  Q_EMIT changed();
}

QCoro::Task<void> UpdateController::check(std::function<bool()> stillWanted) {
  if (m_checked) co_return;
  // Set before the await, so a failed or dropped check is never repeated by this controller.
  m_checked = true;
  QPointer<UpdateController> self(this);
  std::optional<UpdateOffer> offer;
  try {
    offer = co_await m_client.check();
  } catch (const std::exception& error) {
    if (self) qCWarning(updaterLog).noquote() << "check failed (treating as no update):" << errorMessage(error);
    co_return;
  }
  // stillWanted lets the caller reject an offer that arrives after it is no longer wanted.
  if (!self || !offer || (stillWanted && !stillWanted())) co_return;
  UpdateDialogState next;
  next.status = UpdateDialogState::Status::Available;
  next.offer = std::move(offer);
  set(std::move(next));
}

QCoro::Task<void> UpdateController::install() {
  // Ignored when there is no offer or a download or install is already running.
  if (!m_state.offer || m_state.isBusy()) co_return;
  // The package manager owns a package install's files: the dialog only says how to update.
  if (m_state.offer->installKind == InstallKind::Package) co_return;
  QPointer<UpdateController> self(this);
  const UpdateOffer offer = *m_state.offer;
  // Copies the current state so the offer stays visible while downloading, with its counters
  // reset.
  UpdateDialogState next = m_state;
  next.status = UpdateDialogState::Status::Downloading;
  next.downloaded = 0;
  next.total.reset();
  set(next);
  try {
    // Built outside the co_await: GCC 12 mishandles temporaries with destructors in co_await
    // expressions.
    UpdateClient::Progress progress = [self](const DownloadEvent& event) {
      if (!self) return;
      // Each event builds on the latest state. For example, Started with a length of 1000 followed
      // by two 300-byte chunks leaves downloaded at 600 of 1000.
      UpdateDialogState s = self->m_state;
      switch (event.kind) {
        case DownloadEvent::Kind::Started:
          s.total = event.contentLength;
          s.downloaded = 0;
          break;
        case DownloadEvent::Kind::Progress: s.downloaded += event.chunkLength; break;
        case DownloadEvent::Kind::Finished: s.status = UpdateDialogState::Status::Installing; break;
      }
      self->set(std::move(s));
    };
    co_await m_client.downloadAndInstall(offer, progress);
    if (!self) co_return;
    // Reached only after a successful install; on Windows it only quits, leaving the installer to
    // run.
    m_client.relaunch();
  } catch (const std::exception& error) {
    if (!self) co_return;
    qCWarning(updaterLog).noquote() << "install failed:" << errorMessage(error);
    // The failed state keeps the offer and the counters reached so far.
    UpdateDialogState failed = m_state;
    failed.status = UpdateDialogState::Status::Error;
    set(std::move(failed));
  }
}

bool UpdateController::close() {
  // Closing is refused while busy, and an idle state closes without emitting changed.
  if (m_state.isBusy()) return false;
  if (m_state.status == UpdateDialogState::Status::Idle) return true;
  // The new state keeps only the offer, so a later install still has it.
  UpdateDialogState closed;
  closed.offer = m_state.offer;
  set(std::move(closed));
  return true;
}

}  // namespace novaro::shell
