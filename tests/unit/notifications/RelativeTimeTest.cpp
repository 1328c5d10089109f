// Inbox times: which unit a gap is worded in, and the wording in each language.
#include <gtest/gtest.h>

#include <QDateTime>

#include "notifications/relative_time.h"

using namespace novaro::notifications;

namespace {

// Builds a local-time instant, so calendar-day boundaries follow local midnight, which the
// yesterday rule depends on.
qint64 at(int year, int month, int day, int hour, int minute = 0) {
  return QDateTime(QDate(year, month, day), QTime(hour, minute)).toMSecsSinceEpoch();
}

// Gaps under 60000 ms, and times in the future, read as now. A full minute switches to minutes,
// and 60 minutes to hours. 00:01 with now at 15:30 is 15 hours. 23:59 on the previous day is only
// 15.5 hours back but counts as one day. A gap of 14 days and 6.5 hours is 2 weeks. 59 days gives
// 8 weeks, 60 days 2 months, and 365 days 12 months.
TEST(RelativeTimeTest, PicksTheUnitByTheGapAndTheCalendarDay) {
  const qint64 now = at(2026, 6, 17, 15, 30);
  struct Case {
    qint64 then;
    RelativeSpan span;
  };
  const Case cases[] = {
      {now, {RelativeUnit::Now, 0}},
      {now - 59'999, {RelativeUnit::Now, 0}},
      {now + 120'000, {RelativeUnit::Now, 0}},  // a clock ahead of ours
      {now - 60'000, {RelativeUnit::Minutes, 1}},
      {now - 59 * 60'000, {RelativeUnit::Minutes, 59}},
      {now - 60 * 60'000, {RelativeUnit::Hours, 1}},
      {at(2026, 6, 17, 0, 1), {RelativeUnit::Hours, 15}},
      {at(2026, 6, 16, 23, 59), {RelativeUnit::Days, 1}},  // yesterday, though under a day ago
      {at(2026, 6, 4, 18, 0), {RelativeUnit::Days, 13}},
      {at(2026, 6, 3, 9, 0), {RelativeUnit::Weeks, 2}},
      {at(2026, 4, 19, 9, 0), {RelativeUnit::Weeks, 8}},   // 59 days
      {at(2026, 4, 18, 9, 0), {RelativeUnit::Months, 2}},  // 60 days
      {at(2025, 6, 17, 9, 0), {RelativeUnit::Months, 12}},
  };
  for (const Case& c : cases) {
    const RelativeSpan span = relativeSpan(c.then, now);
    // All cases share one test, so the then-time is streamed into the failure message to show
    // which case failed.
    EXPECT_EQ(span.unit, c.span.unit) << QDateTime::fromMSecsSinceEpoch(c.then).toString().toStdString();
    EXPECT_EQ(span.amount, c.span.amount) << QDateTime::fromMSecsSinceEpoch(c.then).toString().toStdString();
  }
  // Just after midnight, a few minutes back is still minutes, not "yesterday".
  EXPECT_EQ(relativeSpan(at(2026, 6, 16, 23, 55), at(2026, 6, 17, 0, 5)), (RelativeSpan{RelativeUnit::Minutes, 10}));
}

// English uses special words for one day and one week. Spanish and Italian get their own wording.
// An unknown language code falls back to English.
TEST(RelativeTimeTest, WordsTheSpanInTheLanguageWithWordsWhereItHasThem) {
  struct Case {
    RelativeSpan span;
    const char* language;
    const char* text;
  };
  const Case cases[] = {
      {{RelativeUnit::Now, 0}, "en", "now"},
      {{RelativeUnit::Minutes, 5}, "en", "5 minutes ago"},
      {{RelativeUnit::Hours, 1}, "en", "1 hour ago"},
      {{RelativeUnit::Days, 1}, "en", "yesterday"},
      {{RelativeUnit::Days, 3}, "en", "3 days ago"},
      {{RelativeUnit::Weeks, 1}, "en", "last week"},
      {{RelativeUnit::Months, 4}, "en", "4 months ago"},
      {{RelativeUnit::Now, 0}, "es", "ahora"},
      {{RelativeUnit::Days, 1}, "es", "ayer"},
      {{RelativeUnit::Days, 3}, "es", "hace 3 días"},
      {{RelativeUnit::Days, 1}, "it", "ieri"},
      {{RelativeUnit::Minutes, 5}, "it", "5 minuti fa"},
      {{RelativeUnit::Days, 3}, "xx", "3 days ago"},  // no data for the language: English
  };
  for (const Case& c : cases) {
    // fromUtf8 is needed because expected texts such as the Spanish days wording contain non-ASCII
    // letters.
    EXPECT_EQ(formatRelativeSpan(c.span, QString::fromLatin1(c.language)), QString::fromUtf8(c.text))
        << c.language << " " << c.text;
  }
}

}  // namespace
