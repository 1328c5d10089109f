// Adherence figures at one "now": sessions this week, days since the last workout,
// recent hard ratings, the state and the day strip, in a zone with daylight saving.
#include <gtest/gtest.h>

#include "TimeZone.h"
#include "clients/adherence.h"

using namespace novaro::clients;

namespace {

QDateTime local(const char* text) {
  const QDateTime when = QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm"));
  EXPECT_TRUE(when.isValid()) << text;
  return when;
}

AdherenceLog logAt(const char* when, Difficulty difficulty = Difficulty::Medium, const char* id = "") {
  return AdherenceLog{QString::fromLatin1(id), local(when).toMSecsSinceEpoch(), difficulty};
}

struct SummaryCase {
  const char* name;
  const char* now;
  std::vector<AdherenceLog> logs;
  int sessionsThisWeek;
  std::optional<int> lastWorkoutDaysAgo;
  int hardCount;
};

class SummaryTest : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(SummaryTest, Figures) {
  ASSERT_TRUE(kMadridTimeZone);
  const SummaryCase& c = GetParam();
  const AdherenceSummary summary = adherenceSummary(c.logs, local(c.now), 3);
  EXPECT_EQ(summary.sessionsThisWeek, c.sessionsThisWeek);
  EXPECT_EQ(summary.lastWorkoutDaysAgo, c.lastWorkoutDaysAgo);
  EXPECT_EQ(summary.hardCount, c.hardCount);
  EXPECT_EQ(summary.plannedSessions, 3);
}

const Difficulty H = Difficulty::Hard;
const Difficulty E = Difficulty::Easy;

INSTANTIATE_TEST_SUITE_P(
    Adherence, SummaryTest,
    ::testing::Values(
        SummaryCase{"noLogs", "2026-12-17 12:00", {}, 0, std::nullopt, 0},
        // Thursday: two logs on Monday are one session, Wednesday another, last Sunday none.
        SummaryCase{"mondayTwiceAndWednesday", "2026-12-17 12:00",
                    {logAt("2026-12-16 10:00"), logAt("2026-12-14 18:00"), logAt("2026-12-14 09:00"),
                     logAt("2026-12-13 20:00")},
                    2, 1, 0},
        SummaryCase{"weekStartsAtMondayMidnight", "2026-12-17 12:00",
                    {logAt("2026-12-14 00:00"), logAt("2026-12-13 23:59")}, 1, 3, 0},
        // Sunday belongs to the week that began six days before.
        SummaryCase{"sundayClosesTheWeek", "2026-12-20 21:00",
                    {logAt("2026-12-20 08:00"), logAt("2026-12-14 08:00"), logAt("2026-12-13 08:00")}, 2, 0, 0},
        SummaryCase{"sixDaysAgo", "2026-12-17 10:00", {logAt("2026-12-11 22:00")}, 0, 6, 0},
        SummaryCase{"sevenDaysAgo", "2026-12-17 10:00", {logAt("2026-12-10 08:00")}, 0, 7, 0},
        SummaryCase{"yesterdayLateIsOneDayAtMidnight", "2026-12-17 00:01", {logAt("2026-12-16 23:59")}, 1, 1, 0},
        // Later than now: a workout 0 days ago, yet neither a session nor a recent hard rating.
        SummaryCase{"futureLog", "2026-12-17 12:00", {logAt("2026-12-18 09:00", H)}, 0, 0, 0},
        // Hard ratings count per log, today and the six days before.
        SummaryCase{"hardPerLogNotPerDay", "2026-12-17 12:00",
                    {logAt("2026-12-17 08:00", H), logAt("2026-12-17 08:05", H), logAt("2026-12-11 00:00", H),
                     logAt("2026-12-10 23:59", H), logAt("2026-12-16 10:00", E)},
                    2, 0, 3},
        // Spring forward (29 March): only 23h20 passed, still one calendar day.
        SummaryCase{"springForwardYesterday", "2026-03-30 00:30", {logAt("2026-03-29 00:10", H)}, 0, 1, 1},
        // The 25-hour Sunday closes its week; Monday 00:00 opens it.
        SummaryCase{"autumnWeek", "2026-10-25 23:30",
                    {logAt("2026-10-25 00:30"), logAt("2026-10-19 00:00"), logAt("2026-10-18 23:59")}, 2, 0, 0},
        // Across the autumn change the hard window still holds exactly seven calendar days.
        SummaryCase{"autumnHardWindow", "2026-10-26 00:30",
                    {logAt("2026-10-20 00:10", H), logAt("2026-10-19 23:50", H)}, 0, 6, 1}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(AdherenceStateTest, FollowsDaysSinceTheLastWorkout) {
  struct Case {
    std::optional<int> days;
    AdherenceState::Kind kind;
    const char* name;
  };
  const Case cases[] = {{std::nullopt, AdherenceState::Kind::NoLogs, "noLogs"},
                        {0, AdherenceState::Kind::Recent, "recent"},
                        {6, AdherenceState::Kind::Recent, "recent"},
                        {7, AdherenceState::Kind::Quiet, "quiet"},
                        {40, AdherenceState::Kind::Quiet, "quiet"}};
  for (const Case& c : cases) {
    AdherenceSummary summary;
    summary.lastWorkoutDaysAgo = c.days;
    const AdherenceState state = adherenceState(summary);
    EXPECT_EQ(state.kind, c.kind) << c.days.value_or(-1);
    EXPECT_EQ(state.name(), QString::fromLatin1(c.name));
    if (c.days) {
      EXPECT_EQ(state.daysAgo, *c.days);
    }
  }
}

TEST(CalendarDayDifferenceTest, CountsLocalDatesNotHours) {
  struct Case {
    const char* from;
    const char* to;
    int days;
  };
  const Case cases[] = {
      {"2026-12-16 23:59", "2026-12-17 00:01", 1},
      {"2026-12-17 00:01", "2026-12-17 23:59", 0},
      {"2026-12-18 09:00", "2026-12-17 12:00", -1},
      {"2026-03-29 00:10", "2026-03-30 00:30", 1},  // 23h20 apart
      {"2026-10-24 23:30", "2026-10-25 23:00", 1},  // 24h30 apart
      {"2026-03-01 12:00", "2026-04-01 12:00", 31},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(calendarDayDifference(local(c.from), local(c.to)), c.days) << c.from << " -> " << c.to;
    EXPECT_EQ(calendarDayDifferenceMs(local(c.from).toMSecsSinceEpoch(), local(c.to).toMSecsSinceEpoch()), c.days);
  }
  // The same instant seen in UTC still counts the local dates.
  EXPECT_EQ(calendarDayDifference(local("2026-12-16 23:59").toUTC(), local("2026-12-17 00:01").toUTC()), 1);
}

TEST(WeekStartTest, IsLocalMidnightOfMonday) {
  // The cases above only mean something in a zone with summer time.
  ASSERT_EQ(local("2026-07-01 12:00").offsetFromUtc(), 7200);
  ASSERT_EQ(local("2026-12-01 12:00").offsetFromUtc(), 3600);
  EXPECT_EQ(weekStart(local("2026-12-17 12:00")), local("2026-12-14 00:00"));
  EXPECT_EQ(weekStart(local("2026-12-20 23:59")), local("2026-12-14 00:00"));
  EXPECT_EQ(weekStart(local("2026-12-14 00:00")), local("2026-12-14 00:00"));
  EXPECT_EQ(weekStart(local("2026-03-29 12:00")), local("2026-03-23 00:00"));
}

TEST(DayStripTest, SevenDaysEndingTodayOldestFirst) {
  const std::vector<AdherenceLog> logs{
      logAt("2026-03-30 07:00", E),   // today
      logAt("2026-03-29 00:10", E),   // the short day
      logAt("2026-03-29 18:00", H),
      logAt("2026-03-27 10:00", E),
      logAt("2026-03-23 23:59", H),   // seven days ago: outside
      logAt("2026-03-31 09:00", H)};  // tomorrow: outside
  const auto strip = dayStrip(logs, local("2026-03-30 08:00"));
  ASSERT_EQ(strip.size(), 7u);
  const char* expected[] = {"rest", "rest", "rest", "trained", "rest", "hard", "trained"};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(strip[std::size_t(i)].date, QDate(2026, 3, 24).addDays(i));
    EXPECT_EQ(dayStripStateName(strip[std::size_t(i)].state), QString::fromLatin1(expected[i])) << i;
    EXPECT_EQ(strip[std::size_t(i)].isToday, i == 6);
  }
}

TEST(AdherenceClockTest, RecentHardIdsKeepLogOrder) {
  const AdherenceClock now(local("2026-12-17 12:00"));
  const std::vector<AdherenceLog> logs{logAt("2026-12-17 08:00", H, "a"), logAt("2026-12-15 08:00", E, "b"),
                                       logAt("2026-12-12 08:00", H, "c"), logAt("2026-12-10 08:00", H, "d")};
  EXPECT_EQ(now.recentHardIds(logs), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
  EXPECT_EQ(now.daysAgo(local("2026-12-10 08:00").toMSecsSinceEpoch()), 7);
  EXPECT_EQ(now.daysAgo(local("2026-12-14 00:00").toMSecsSinceEpoch()), 3);
}

TEST(DateFilterTest, ComparesLocalDatesBothEndsIncluded) {
  struct Case {
    const char* completed;
    std::optional<QDate> from;
    std::optional<QDate> to;
    bool passes;
  };
  const QDate d16(2026, 12, 16);
  const QDate d17(2026, 12, 17);
  const Case cases[] = {
      {"2026-12-17 23:59", std::nullopt, d17, true},  // only "to": up to and including that day
      {"2026-12-18 00:00", std::nullopt, d17, false},
      {"2026-01-01 00:00", std::nullopt, d17, true},
      {"2026-12-16 00:00", d16, std::nullopt, true},
      {"2026-12-15 23:59", d16, std::nullopt, false},
      {"2026-12-16 12:00", d16, d16, true},
      {"2026-12-16 12:00", d17, d16, false},
      {"2026-12-16 12:00", std::nullopt, std::nullopt, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(passesDateFilter(local(c.completed), c.from, c.to), c.passes) << c.completed;
    // Stored times come back in UTC; the filter still reads the local date.
    EXPECT_EQ(passesDateFilter(local(c.completed).toUTC(), c.from, c.to), c.passes) << c.completed;
  }
}

TEST(DifficultyTest, ReadsOnlyTheThreeLevels) {
  EXPECT_EQ(difficultyFromText(QStringLiteral("hard")), Difficulty::Hard);
  EXPECT_EQ(difficultyFromText(QStringLiteral("medium")), Difficulty::Medium);
  EXPECT_EQ(difficultyFromText(QStringLiteral("easy")), Difficulty::Easy);
  EXPECT_EQ(difficultyFromText(QStringLiteral("Hard")), std::nullopt);
  EXPECT_EQ(difficultyText(Difficulty::Hard), QStringLiteral("hard"));
}

}  // namespace
