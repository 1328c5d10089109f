/*
 * Checks when a session's access token should be renewed, from a periodic tick or on use, and the
 * delays between retries after a failed renewal; every call takes times in milliseconds.
 */
#include <gtest/gtest.h>

#include <QList>

#include "lib/backend/RefreshPolicy.h"

using namespace novaro::backend;

TEST(RefreshPolicy, TickerRenewsWhenAtMostThreeTicksRemain) {
  struct Case {
    qint64 remainingMs;
    bool due;
  };
  for (const Case c : {Case{3'600'000, false}, Case{120'000, false}, Case{119'999, true}, Case{90'000, true},
                       Case{1, true}, Case{-5'000, true}}) {
    // Arguments are expiry then now; renewal is due once fewer than 120 000 ms remain, already
    // expired tokens included.
    EXPECT_EQ(RefreshPolicy::dueOnTick(1'000'000 + c.remainingMs, 1'000'000), c.due) << c.remainingMs;
  }
}

TEST(RefreshPolicy, UseRenewsInsideTheNinetySecondMargin) {
  for (const auto& [remaining, soon] : {std::pair<qint64, bool>{3'600'000, false}, {90'000, false}, {89'999, true},
                                        {0, true}, {-1, true}})
    EXPECT_EQ(RefreshPolicy::expiringSoon(50'000 + remaining, 50'000), soon) << remaining;
}

TEST(RefreshPolicy, RetriesDoubleUntilTheThirtySecondWindowCloses) {
  const qint64 start = 10'000;
  qint64 now = start;
  QList<qint64> delays;
  for (int attempt = 1;; ++attempt) {
    const auto delay = RefreshPolicy::retryDelay(attempt, start, now);
    if (!delay) break;
    delays.append(*delay);
    now += *delay;
  }
  // Delays double from 200 ms and sum to 25 400 ms; the next one, 25 600, would end past the 30
  // 000 ms window, so the eighth attempt gets none.
  EXPECT_EQ(delays, (QList<qint64>{200, 400, 800, 1600, 3200, 6400, 12800}));
  EXPECT_LT(now - start, 30'000);
  // At 29 900 ms in, even the first 200 ms delay would end past 30 000, so no retry is offered.
  EXPECT_FALSE(RefreshPolicy::retryDelay(1, start, start + 29'900));
}
