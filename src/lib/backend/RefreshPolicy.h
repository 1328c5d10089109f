#pragma once

#include <QtGlobal>
#include <optional>

namespace novaro::backend {

// When the access token is renewed. The ticker looks every 30 s and renews once fewer
// than three ticks remain; any use of the token renews first when fewer than 90 s remain.
struct RefreshPolicy {
  static constexpr qint64 kTickMs = 30'000;
  static constexpr qint64 kTickThreshold = 3;
  static constexpr qint64 kExpiryMarginMs = 90'000;
  // Retries inside one renewal (transport failures and 5xx only): 200 ms, 400 ms, 800 ms, …
  // as long as the next attempt would still start within 30 s of the first.
  static constexpr qint64 kFirstRetryDelayMs = 200;
  static constexpr qint64 kRetryWindowMs = 30'000;

  static bool dueOnTick(qint64 expiresAtMs, qint64 nowMs);
  static bool expiringSoon(qint64 expiresAtMs, qint64 nowMs);
  // The wait before retry number `attempt` (1 = first retry), or nullopt when the retry
  // would start after the window measured from `startedAtMs`.
  static std::optional<qint64> retryDelay(int attempt, qint64 startedAtMs, qint64 nowMs);
};

}  // namespace novaro::backend
