// The progress figures: exercises grouped by name, the best set, Epley's estimate, session
// volume, and sessions per week, in a zone with daylight saving.
#include <gtest/gtest.h>

#include "../clients_adherence/TimeZone.h"
#include "clients/progress_series.h"

using namespace novaro::clients;

// Lets GoogleTest print QString values in failure messages as quoted text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Flags a mistyped time string in the test data instead of passing an invalid time on silently.
QDateTime local(const char* text) {
  const QDateTime when = QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm"));
  EXPECT_TRUE(when.isValid()) << text;
  return when;
}

// Epoch milliseconds of a local time, used as the "now" argument.
qint64 ms(const char* text) { return local(text).toMSecsSinceEpoch(); }

// One set as typed: its reps and its weight text.
struct Set {
  int reps;
  const char* weight;  // nullptr: none
};

// The defaults give a log with no set logs, no sets, empty reps and no weight. completedAt is
// stored in UTC, so the code under test must find the local day itself.
ExerciseLogRecord logOf(const char* name, const char* when, std::vector<Set> setLogs = {}, int sets = 0,
                        const char* reps = "", const char* weight = nullptr) {
  ExerciseLogRecord log;
  log.exerciseName = QString::fromUtf8(name);
  log.completedAt = local(when).toUTC();
  log.setsCompleted = sets;
  log.repsCompleted = QString::fromLatin1(reps);
  if (weight) log.weightUsed = QString::fromLatin1(weight);
  int n = 0;
  for (const Set& s : setLogs) {
    // Set numbers run from 1 in the order given.
    log.setLogs.push_back({++n, s.reps, s.weight ? std::optional(QString::fromLatin1(s.weight)) : std::nullopt});
  }
  return log;
}

// --- Reading what clients type ---

TEST(ProgressParsing, Weights) {
  // A comma works as a decimal point, and leading blanks and a unit suffix are allowed. No number,
  // zero or a negative value gives nothing. weightUnit lowercases the unit and is empty without
  // one.
  const std::vector<std::pair<const char*, std::optional<double>>> cases = {
      {"72.5 kg", 72.5}, {"60,5", 60.5}, {" 135lb", 135}, {"40", 40},
      {"kg", std::nullopt}, {"0", std::nullopt}, {"", std::nullopt}, {"-5 kg", std::nullopt}};
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parseWeight(QString::fromLatin1(text)), expected) << text;
  }
  EXPECT_EQ(weightUnit(u"72.5 KG"), QStringLiteral("kg"));
  EXPECT_EQ(weightUnit(u"135lb"), QStringLiteral("lb"));
  EXPECT_EQ(weightUnit(u"40"), QString());
}

TEST(ProgressParsing, Reps) {
  // A comma or slash list gives one value per set, and a range such as "8-10" gives its lower end.
  // Any part that is not a number ("10, x") empties the whole result.
  const std::vector<std::pair<const char*, std::vector<int>>> cases = {
      {"10", {10}}, {"10,10,8", {10, 10, 8}}, {"10 / 8", {10, 8}}, {"8-10", {8}},
      {"abc", {}}, {"", {}}, {"10, x", {}}};
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parseReps(QString::fromLatin1(text)), expected) << text;
  }
}

// Epley is weight × (1 + reps/30). For example, 60 × 5 gives 60 × 7/6 = 70 and 100 × 12 gives 140.
// There is no estimate above 12 reps, at 0 reps, or at a zero or negative weight.
TEST(ProgressSeries, EpleyOnlyFromOneToTwelveRepsWithAWeight) {
  struct Case {
    double weight;
    int reps;
    std::optional<double> expected;
  };
  const Case cases[] = {{100, 1, 100 * (1 + 1 / 30.0)}, {60, 5, 70}, {100, 12, 140}, {100, 13, std::nullopt},
                        {100, 0, std::nullopt},          {0, 5, std::nullopt}, {-20, 5, std::nullopt}};
  for (const Case& c : cases) {
    const auto got = epleyOneRepMax(c.weight, c.reps);
    // Asserting here stops the dereference below when only one side has a value.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.weight << " x " << c.reps;
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.expected);
    }
  }
}

// --- One session of one exercise ---

struct SessionCase {
  const char* name;
  std::vector<ExerciseLogRecord> logs;  // all of "Squat", on one day
  std::optional<double> bestWeight;
  int bestReps;
  std::optional<double> oneRepMax;
  double volume;
  bool bodyweight;
};

class SessionTest : public ::testing::TestWithParam<SessionCase> {};

// Every case puts its logs on one day before "now" (16 Dec 20:00), so exactly one session must
// result.
TEST_P(SessionTest, Figures) {
  ASSERT_TRUE(kMadridTimeZone);
  const SessionCase& c = GetParam();
  const ExerciseSeries series = exerciseSeries(c.logs, exerciseKey(QStringLiteral("Squat")), ms("2026-12-16 20:00"));
  ASSERT_EQ(series.sessions.size(), 1u);
  const SessionPoint& p = series.sessions.front();
  EXPECT_EQ(p.bestWeight, c.bestWeight);
  EXPECT_EQ(p.bestReps, c.bestReps);
  ASSERT_EQ(p.oneRepMax.has_value(), c.oneRepMax.has_value());
  if (p.oneRepMax) {
    EXPECT_DOUBLE_EQ(*p.oneRepMax, *c.oneRepMax);
  }
  EXPECT_DOUBLE_EQ(p.volume, c.volume);
  EXPECT_EQ(series.bodyweight, c.bodyweight);
}

// Traced figures. The 0-rep set at 90 kg counts neither as the best set nor in volume (300 + 210 +
// 350). 100 × 1 estimates 103.3 but 90 × 12 estimates 126, so the 1RM is 126. Without set logs,
// sets × reps × weight gives 3 × 10 × 50 = 1500, per-set reps give (10 + 8 + 6) × 20 = 480, and
// "8-10" gives 2 × 8 × 10 = 160. Set logs give 600 + 480 = 1080 and ignore the 80 totals.
// Bodyweight volume is the rep count (36, 27). "squat" joins "Squat" for 400 + 350 = 750.
INSTANTIATE_TEST_SUITE_P(
    Progress, SessionTest,
    ::testing::Values(
        // The heaviest set wins; at equal weight the one with more reps.
        SessionCase{"bestSetHeaviestThenMostReps",
                    {logOf("Squat", "2026-12-16 09:00", {{5, "60 kg"}, {3, "70 kg"}, {5, "70 kg"}, {0, "90 kg"}})},
                    70, 5, 70 * (1 + 5 / 30.0), 5 * 60 + 3 * 70 + 5 * 70, false},
        // The 1RM comes from the best estimate, not from the heaviest set.
        SessionCase{"oneRepMaxFromBestEstimate",
                    {logOf("Squat", "2026-12-16 09:00", {{1, "100"}, {12, "90"}})},
                    100, 1, 90 * (1 + 12 / 30.0), 100 + 12 * 90, false},
        SessionCase{"thirteenRepsGiveNoEstimate", {logOf("Squat", "2026-12-16 09:00", {{13, "50"}})},
                    50, 13, std::nullopt, 650, false},
        // Without set logs the log's totals count.
        SessionCase{"totalsWithoutSetLogs", {logOf("Squat", "2026-12-16 09:00", {}, 3, "10", "50 kg")},
                    50, 10, 50 * (1 + 10 / 30.0), 1500, false},
        SessionCase{"totalsPerSet", {logOf("Squat", "2026-12-16 09:00", {}, 3, "10,8,6", "20")},
                    20, 10, 20 * (1 + 10 / 30.0), 480, false},
        SessionCase{"totalsRangeTakesLowerEnd", {logOf("Squat", "2026-12-16 09:00", {}, 2, "8-10", "10")},
                    10, 8, 10 * (1 + 8 / 30.0), 160, false},
        // Set logs, when present, replace the totals.
        SessionCase{"setLogsOverTotals", {logOf("Squat", "2026-12-16 09:00", {{10, "60"}, {8, "60"}}, 5, "10", "80")},
                    60, 10, 80, 1080, false},
        // Bodyweight work: reps only, no estimate.
        SessionCase{"bodyweightTotals", {logOf("Squat", "2026-12-16 09:00", {}, 3, "12")},
                    std::nullopt, 12, std::nullopt, 36, true},
        SessionCase{"bodyweightSetLogs", {logOf("Squat", "2026-12-16 09:00", {{15, nullptr}, {12, nullptr}})},
                    std::nullopt, 15, std::nullopt, 27, true},
        // Two logs on one local day make one session.
        SessionCase{"twoLogsOneDay",
                    {logOf("Squat", "2026-12-16 18:00", {{5, "80"}}), logOf("squat", "2026-12-16 07:00", {{5, "70"}})},
                    80, 5, 80 * (1 + 5 / 30.0), 750, false}),
    [](const auto& param) { return std::string(param.param.name); });

// The 17 Dec log lies after "now" and is left out, while 19:59 on the 16th stays. 23:30 local on 2
// Dec is 22:30 UTC but still the 2nd locally. Sessions come oldest first.
TEST(ProgressSeries, SessionsOldestFirstAndFutureLeftOut) {
  ASSERT_TRUE(kMadridTimeZone);
  const std::vector<ExerciseLogRecord> logs = {
      logOf("Bench", "2026-12-17 09:00", {{5, "90"}}),  // tomorrow
      logOf("Bench", "2026-12-16 19:59", {{5, "72.5"}}),
      logOf("Bench", "2026-12-09 09:00", {{5, "70"}}),
      logOf("Bench", "2026-12-02 23:30", {{5, "67.5"}}),
  };
  const qint64 now = ms("2026-12-16 20:00");
  const ExerciseSeries series = exerciseSeries(logs, exerciseKey(QStringLiteral("Bench")), now);
  std::vector<QDate> days;
  for (const SessionPoint& p : series.sessions) days.push_back(p.day);
  EXPECT_EQ(days, (std::vector<QDate>{{2026, 12, 2}, {2026, 12, 9}, {2026, 12, 16}}));
  // The picker's count also leaves the future log out.
  EXPECT_EQ(exerciseChoices(logs, now).front().logCount, 3);

  // The ranges end today: four weeks are today and the 27 days before.
  const QDate today(2026, 12, 16);
  // Today minus 27 days is 19 Nov. Six months back from 16 Dec is 16 Jun, and the day after is the
  // start. "All" has no start.
  EXPECT_EQ(rangeStart(ProgressRange::Weeks4, today), QDate(2026, 11, 19));
  EXPECT_EQ(rangeStart(ProgressRange::Months6, today), QDate(2026, 6, 17));
  EXPECT_EQ(rangeStart(ProgressRange::All, today), std::nullopt);
  // With today as 30 Dec, the range starts on 3 Dec, so only the sessions of the 9th and 16th
  // remain.
  EXPECT_EQ(sessionsInRange(series.sessions, ProgressRange::Weeks4, QDate(2026, 12, 30)).size(), 2u);
  EXPECT_EQ(sessionsInRange(series.sessions, ProgressRange::All, QDate(2026, 12, 29)).size(), 3u);
}

// "kg" is written in two set weights (with and without a blank) and "lb" in one log weight. The
// key is passed already lowercased.
TEST(ProgressSeries, UnitIsTheOneWrittenMostOften) {
  const std::vector<ExerciseLogRecord> logs = {
      logOf("Row", "2026-12-16 09:00", {{5, "60 kg"}, {5, "60kg"}}),
      logOf("Row", "2026-12-15 09:00", {}, 3, "5", "130 lb"),
  };
  EXPECT_EQ(exerciseSeries(logs, QStringLiteral("row"), ms("2026-12-16 20:00")).unit, QStringLiteral("kg"));
}

// --- The picker ---

TEST(ProgressPicker, GroupsNamesDifferingInCaseAccentsAndBlanks) {
  // Case, accents, doubled and trailing blanks all fold into one key. Choices come by log count,
  // highest first (4, 2, 1). The future "Dominadas" log is not counted.
  const std::vector<ExerciseLogRecord> logs = {
      logOf("Press banca", "2026-12-16 09:00"),  logOf("press  banca", "2026-12-15 09:00"),
      logOf("PRÈSS BANCA ", "2026-12-14 09:00"), logOf("Press banca", "2026-12-13 09:00"),
      logOf("Sentadilla", "2026-12-16 09:10"),   logOf("Sentadílla", "2026-12-15 09:10"),
      logOf("Dominadas", "2026-12-16 09:20"),    logOf("Dominadas", "2026-12-20 09:20"),  // future
  };
  const std::vector<ExerciseChoice> choices = exerciseChoices(logs, ms("2026-12-16 20:00"));
  ASSERT_EQ(choices.size(), 3u);
  EXPECT_EQ(choices[0], (ExerciseChoice{QStringLiteral("press banca"), QStringLiteral("Press banca"), 4}));
  EXPECT_EQ(choices[1].logCount, 2);
  EXPECT_EQ(choices[1].key, QStringLiteral("sentadilla"));
  EXPECT_EQ(choices[2], (ExerciseChoice{QStringLiteral("dominadas"), QStringLiteral("Dominadas"), 1}));
  // The series of a group gathers every spelling.
  EXPECT_EQ(exerciseSeries(logs, choices[0].key, ms("2026-12-16 20:00")).sessions.size(), 4u);
}

// --- Sessions per week ---

struct WeeksCase {
  const char* name;
  const char* now;
  std::vector<const char*> logs;  // local times
  const char* firstMonday;
  std::vector<std::pair<const char*, int>> sessions;  // Monday -> sessions; other weeks 0
};

class WeeksTest : public ::testing::TestWithParam<WeeksCase> {};

// Every case expects a week with no listed Monday to hold 0. The first Mondays put twelve weeks in
// the window, for example 28 Sep through the current week of 14 Dec, oldest first, with only the
// last week current.
TEST_P(WeeksTest, Buckets) {
  ASSERT_TRUE(kMadridTimeZone);
  const WeeksCase& c = GetParam();
  std::vector<ExerciseLogRecord> logs;
  for (const char* when : c.logs) logs.push_back(logOf("Squat", when));
  const std::vector<WeekBucket> weeks = weeklySessions(logs, ms(c.now));
  ASSERT_EQ(weeks.size(), std::size_t(CONSISTENCY_WEEKS));
  EXPECT_EQ(weeks.front().monday, QDate::fromString(QString::fromLatin1(c.firstMonday), Qt::ISODate));
  for (std::size_t i = 0; i < weeks.size(); ++i) {
    EXPECT_EQ(weeks[i].monday.dayOfWeek(), 1);
    EXPECT_EQ(weeks[i].current, i + 1 == weeks.size());
    int expected = 0;
    for (const auto& [monday, n] : c.sessions) {
      if (QDate::fromString(QString::fromLatin1(monday), Qt::ISODate) == weeks[i].monday) expected = n;
    }
    EXPECT_EQ(weeks[i].sessions, expected) << weeks[i].monday.toString(Qt::ISODate).toStdString();
  }
}

// In the first case, both logs of the 14th make one session, and 12:01 on the 16th is future but
// 11:59 still counts that day. 23:59 on Sunday the 13th falls in the week of 7 Dec. In the
// year-boundary case, 31 Dec, 1 Jan and 3 Jan give 3, and 18 Oct falls before the first Monday, so
// it is dropped. On the daylight-saving Sundays both logs of the day make one session.
INSTANTIATE_TEST_SUITE_P(
    Progress, WeeksTest,
    ::testing::Values(
        // Distinct days: two logs on one day are one session; a future log is left out.
        WeeksCase{"distinctDaysNoFuture", "2026-12-16 12:00",
                  {"2026-12-14 08:00", "2026-12-14 19:00", "2026-12-16 11:59", "2026-12-16 12:01", "2026-12-18 09:00",
                   "2026-12-13 23:59"},
                  "2026-09-28", {{"2026-12-14", 2}, {"2026-12-07", 1}}},
        // Autumn change: the Sunday of 25 hours closes its week, Monday 00:10 opens the next.
        WeeksCase{"autumnDaylightSaving", "2026-10-28 12:00",
                  {"2026-10-25 02:30", "2026-10-25 23:30", "2026-10-26 00:10", "2026-10-19 00:00"},
                  "2026-08-10", {{"2026-10-19", 2}, {"2026-10-26", 1}}},
        // Spring change: the Sunday of 23 hours.
        WeeksCase{"springDaylightSaving", "2026-04-01 12:00",
                  {"2026-03-29 03:30", "2026-03-29 23:30", "2026-03-30 00:05"},
                  "2026-01-12", {{"2026-03-23", 1}, {"2026-03-30", 1}}},
        // Across the new year: the week of 28 December runs into January.
        WeeksCase{"yearBoundary", "2027-01-06 09:00",
                  {"2026-12-31 18:00", "2027-01-01 10:00", "2027-01-03 23:00", "2027-01-04 07:00", "2026-10-18 10:00",
                   "2026-10-19 10:00"},
                  "2026-10-19", {{"2026-12-28", 3}, {"2027-01-04", 1}, {"2026-10-19", 1}}},
        WeeksCase{"noLogs", "2026-12-16 12:00", {}, "2026-09-28", {}}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
