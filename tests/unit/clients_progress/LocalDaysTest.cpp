// Local days read from the zone's rules agree with the C library's local time, around
// midnight and across both daylight-saving changes.
#include <gtest/gtest.h>

#include <QDateTime>

#include "../clients_adherence/TimeZone.h"
#include "clients/local_days.h"

namespace {

using novaro::clients::LocalDays;

TEST(LocalDays, AgreeWithLocalTimeAroundMidnightAndTheClockChanges) {
  ASSERT_TRUE(kMadridTimeZone);
  const LocalDays days;
  const auto utc = [](int year, int month, int day, int hour, int minute) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC).toMSecsSinceEpoch();
  };
  // Madrid is UTC+1 in winter and UTC+2 in summer; the clocks change at 01:00 UTC.
  const qint64 instants[] = {
      0,                              // the epoch: 01:00 local on 1 January 1970
      -1,                             // a moment before it
      utc(2026, 1, 14, 22, 59),       // 23:59 local
      utc(2026, 1, 14, 23, 0),        // local midnight in winter
      utc(2026, 3, 29, 0, 59),        // just before the spring change
      utc(2026, 3, 29, 1, 0),         // the change itself
      utc(2026, 3, 29, 21, 59),       // 23:59 local in summer time
      utc(2026, 3, 29, 22, 0),        // local midnight in summer
      utc(2026, 10, 24, 21, 59),      // the last summer evening
      utc(2026, 10, 24, 22, 0),       // midnight before the autumn change
      utc(2026, 10, 25, 0, 59),       // the hour that repeats, first time
      utc(2026, 10, 25, 1, 30),       // and second time
      utc(2026, 10, 25, 22, 59),      // 23:59 local in winter again
      utc(2026, 10, 25, 23, 0),       // midnight
      utc(2040, 7, 1, 22, 30),        // beyond the zone file's listed changes
  };
  for (const qint64 ms : instants) {
    EXPECT_EQ(days.dateOf(ms), QDateTime::fromMSecsSinceEpoch(ms).date()) << ms;
  }
  EXPECT_EQ(days.dateOf(utc(2026, 3, 29, 22, 0)), QDate(2026, 3, 30));
}

}  // namespace
