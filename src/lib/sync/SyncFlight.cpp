/*
 * Settles a flight at most once, and lets any number of coroutines await that; a null or settled
 * flight resumes them at once.
 */
#include "lib/sync/SyncFlight.h"

#include <QCoro/QCoroSignal>

namespace novaro::sync {

void SyncFlight::settle() {
  if (m_settled) return;
  m_settled = true;
  Q_EMIT settled();
}

QCoro::Task<void> SyncFlight::wait(std::shared_ptr<SyncFlight> flight) {
  if (!flight || flight->isSettled()) co_return;
  co_await qCoro(flight.get(), &SyncFlight::settled);
}

}  // namespace novaro::sync
