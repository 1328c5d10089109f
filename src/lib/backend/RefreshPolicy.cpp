/*
 * Pure millisecond arithmetic behind the token renewal decisions.
 */
#include "lib/backend/RefreshPolicy.h"

#include <cmath>

namespace novaro::backend {

bool RefreshPolicy::dueOnTick(qint64 expiresAtMs, qint64 nowMs) {
  // Floor drops partial ticks: 100 s left gives 3 ticks, due; an expired token gives a negative
  // count, also due.
  const auto ticksLeft = static_cast<qint64>(std::floor(static_cast<double>(expiresAtMs - nowMs) / kTickMs));
  return ticksLeft <= kTickThreshold;
}

bool RefreshPolicy::expiringSoon(qint64 expiresAtMs, qint64 nowMs) { return expiresAtMs - nowMs < kExpiryMarginMs; }

std::optional<qint64> RefreshPolicy::retryDelay(int attempt, qint64 startedAtMs, qint64 nowMs) {
  // The bound keeps the shift in range.
  if (attempt < 1 || attempt > 20) return std::nullopt;
  const qint64 delay = kFirstRetryDelayMs << (attempt - 1);
  if (nowMs + delay - startedAtMs >= kRetryWindowMs) return std::nullopt;
  return delay;
}

}  // namespace novaro::backend
