// The progress card over a client's logs: the picker, the range switch, the edge states,
// the week chart against the plan, the saved image, and how it looks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include "clients/ProgressCard.h"
#include "i18n/Translator.h"
#include "kit/Button.h"
#include "kit/ChartWidget.h"
#include "kit/EmptyState.h"
#include "kit/Theme.h"
#include "lib/util/Clock.h"

using namespace novaro;
using namespace novaro::clients;

// Lets gtest print QString values in failure messages as quoted text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// A fixed "now" for the ManualClock, so week buckets and the future log do not depend on when the
// test runs.
const QDateTime kNow = QDateTime(QDate(2026, 12, 16), QTime(18, 0));

ExerciseLogRecord logOn(const QString& name, const QDate& day, std::vector<SetLogEntry> sets, int setsDone = 0,
                        const QString& reps = {}) {
  // The static counter keeps log ids unique across every call in the process; it is never reset
  // between tests.
  static int next = 0;
  ExerciseLogRecord log;
  log.id = QStringLiteral("log-%1").arg(++next);
  log.exerciseName = name;
  // Built as 08:30 local time, then stored in UTC.
  log.completedAt = QDateTime(day, QTime(8, 30)).toUTC();
  log.setsCompleted = setsDone;
  log.repsCompleted = reps;
  log.setLogs = std::move(sets);
  return log;
}

SetLogEntry set(int n, int reps, std::optional<double> kg) {
  // The weight is stored as text, e.g. set(1, 5, 80) → {1, 5, "80 kg"}; with no kg the set has no
  // weight, as for bodyweight work.
  return {n, reps, kg ? std::optional(QString::number(*kg) + QStringLiteral(" kg")) : std::nullopt};
}

// Twelve weeks of bench press getting heavier, two spellings of it, planks without weights,
// one deadlift, and a session planned for tomorrow.
std::vector<ExerciseLogRecord> history() {
  std::vector<ExerciseLogRecord> logs;
  const QDate today = kNow.date();
  for (int week = 0; week < 12; ++week) {
    // Monday is dayOfWeek 1, so 1 − dayOfWeek steps back to this week's Monday, and each further
    // week subtracts 7 days.
    const QDate monday = today.addDays(1 - today.dayOfWeek() - 7 * week);
    // Week 0 (this week) is 80 kg and each older week is 2.5 kg lighter, so the newest sessions
    // are the heaviest.
    const double kg = 80 - 2.5 * week;
    // Weeks 0, 3, 6 and 9 use the lower-case spelling, so the picker must merge the two spellings
    // into one exercise.
    const QString name = week % 3 ? QStringLiteral("Bench Press") : QStringLiteral("bench press");
    logs.push_back(logOn(name, monday, {set(1, 5, kg), set(2, 5, kg), set(3, 8, kg - 10)}));
    // Planks run on even weeks only, six logs in all, each two days after Monday. They have no set
    // entries, just 3 sets of "12" reps.
    if (week % 2 == 0) logs.push_back(logOn(QStringLiteral("Plank"), monday.addDays(2), {}, 3, QStringLiteral("12")));
  }
  // Three days back; it decides how many sessions the week before this one holds.
  logs.push_back(logOn(QStringLiteral("Deadlift"), today.addDays(-3), {set(1, 3, 140)}));
  // A log dated tomorrow, at a weight no other log reaches; it must be left out everywhere.
  logs.push_back(logOn(QStringLiteral("Bench Press"), today.addDays(1), {set(1, 5, 200)}));
  return logs;
}

struct Fixture {
  ManualClock clock{kNow.toMSecsSinceEpoch()};
  i18n::Translator translator{QStringLiteral("en")};
  QTemporaryDir downloads;
  // Members are built in declaration order, so clock, translator and downloads exist before card
  // receives references to them.
  ProgressCard card{ProgressCardDeps{translator, clock, downloads.path()}};

  Fixture() {
    kit::Theme::light().apply(*qApp);
    card.resize(900, 720);
  }
  std::size_t points(int series) const {
    const auto& all = card.exerciseChart()->data().series;
    // Returns 0 for a series that does not exist, so count checks fail cleanly instead of indexing
    // out of range.
    return series < int(all.size()) ? all[std::size_t(series)].points.size() : 0;
  }
  template <typename T>
  T* child(const char* name) const {
    return card.findChild<T*>(QString::fromLatin1(name));
  }
};

TEST(ProgressCard, WithoutLogsShowsTheEmptyState) {
  Fixture f;
  f.card.setLogs({});
  EXPECT_EQ(f.child<QStackedWidget>("progressStackedWidget")->currentWidget(),
            f.child<kit::EmptyState>("progressEmptyState"));
  // isVisibleTo checks visibility relative to the card, which works even though the card is never
  // shown here.
  EXPECT_FALSE(f.child<kit::Button>("saveImageButton")->isVisibleTo(&f.card));
  // Only a future log: still nothing to show.
  f.card.setLogs({logOn(QStringLiteral("Squat"), kNow.date().addDays(2), {set(1, 5, 100)})});
  // A card holding only a future log treats it like no logs at all: the picker stays empty.
  EXPECT_EQ(f.card.exercisePicker()->count(), 0);
}

TEST(ProgressCard, PickerGroupsSpellingsMostLoggedFirst) {
  Fixture f;
  f.card.setLogs(history());
  QComboBox* picker = f.card.exercisePicker();
  ASSERT_EQ(picker->count(), 3);
  // Counts: 12 bench logs merged from both spellings (tomorrow's excluded), 6 planks, 1 deadlift,
  // most logged first.
  EXPECT_EQ(picker->itemText(0), QStringLiteral("Bench Press (12)"));  // the future one left out
  EXPECT_EQ(picker->itemText(1), QStringLiteral("Plank (6)"));
  EXPECT_EQ(picker->itemText(2), QStringLiteral("Deadlift (1)"));
  // The selection is reported as the lower-case key that both spellings share.
  EXPECT_EQ(f.card.selectedExercise(), QStringLiteral("bench press"));

  // Best set, estimated 1RM and volume over the 12 weeks shown by default.
  const auto& series = f.card.exerciseChart()->data().series;
  ASSERT_EQ(series.size(), 3u);
  EXPECT_EQ(series[0].name, QStringLiteral("Best set (kg)"));
  EXPECT_EQ(series[1].name, QStringLiteral("Estimated 1RM (kg)"));
  EXPECT_EQ(series[2].kind, kit::ChartSeries::Kind::Bars);
  EXPECT_EQ(f.points(0), 12u);
  // The last point is this week's session, whose best set is 80 kg.
  EXPECT_DOUBLE_EQ(series[0].points.back().y, 80);
  // Stop 11 is the last of the 12 sessions; the callout pairs the weight with that set's reps.
  EXPECT_EQ(f.card.exerciseChart()->calloutLines(11).at(1), QStringLiteral("Best set (kg): 80 kg × 5"));
}

TEST(ProgressCard, RangeSwitchNarrowsTheSessions) {
  Fixture f;
  f.card.setLogs(history());
  const std::pair<const char*, std::size_t> cases[] = {
      {"rangeWeeks4Button", 4}, {"rangeAllButton", 12}, {"rangeMonths6Button", 12}, {"rangeWeeks12Button", 12}};
  for (const auto& [button, sessions] : cases) {
    f.child<kit::Button>(button)->click();
    EXPECT_EQ(f.points(0), sessions) << button;
    EXPECT_TRUE(f.child<kit::Button>(button)->isChecked()) << button;
  }
}

TEST(ProgressCard, BodyweightAndSingleSessionStates) {
  Fixture f;
  f.card.setLogs(history());
  f.card.selectExercise(QStringLiteral("plank"));
  const auto& series = f.card.exerciseChart()->data().series;
  // Plank volume 36 = 3 sets × 12 reps, taken from setsCompleted and repsCompleted because plank
  // logs have no set entries.
  ASSERT_EQ(series.size(), 2u);  // no 1RM line without weights
  EXPECT_EQ(series[0].name, QStringLiteral("Best set (reps)"));
  EXPECT_EQ(series[1].name, QStringLiteral("Volume (reps)"));
  EXPECT_DOUBLE_EQ(series[1].points.back().y, 36);
  auto* note = f.child<QLabel>("exerciseNoteLabel");
  EXPECT_TRUE(note->isVisibleTo(&f.card));
  EXPECT_TRUE(note->text().contains(QStringLiteral("repetitions")));

  // Index 2 is Deadlift in the picker order checked in the picker test; a single session switches
  // the note to "Logged once".
  f.card.exercisePicker()->setCurrentIndex(2);
  EXPECT_EQ(f.card.selectedExercise(), QStringLiteral("deadlift"));
  EXPECT_EQ(f.points(0), 1u);
  EXPECT_TRUE(note->text().contains(QStringLiteral("Logged once")));
}

TEST(ProgressCard, KeepsTheChoiceAcrossReloadsAndLanguages) {
  Fixture f;
  f.card.setLogs(history());
  f.card.selectExercise(QStringLiteral("plank"));
  f.child<kit::Button>("rangeAllButton")->click();
  // Reloading the same logs must keep both the chosen exercise and the range.
  f.card.setLogs(history());  // a sync brought the same logs again
  EXPECT_EQ(f.card.selectedExercise(), QStringLiteral("plank"));
  EXPECT_EQ(f.card.range(), ProgressRange::All);

  f.translator.setLanguage(QStringLiteral("it"));
  EXPECT_EQ(f.child<QLabel>("progressTitleLabel")->text(), QStringLiteral("Progressi"));
  EXPECT_EQ(f.card.exerciseChart()->data().series[0].name, QStringLiteral("Serie migliore (rip.)"));
  // Index 10 is the second-to-last week; its label follows the new language.
  EXPECT_EQ(f.card.consistencyChart()->calloutLines(10).front(), QStringLiteral("Settimana del 7 dic"));
  f.translator.setLanguage(QStringLiteral("en"));
}

TEST(ProgressCard, WeeksAgainstThePlan) {
  Fixture f;
  f.card.setLogs(history());
  f.card.setPlannedSessions(3);
  const kit::ChartData& data = f.card.consistencyChart()->data();
  ASSERT_EQ(data.series.size(), 2u);
  const auto& weeks = data.series[0].points;
  ASSERT_EQ(weeks.size(), 12u);
  // This week: Monday's bench and today's plank; tomorrow's log is not counted.
  EXPECT_DOUBLE_EQ(weeks.back().y, 2);
  // Index 8 is three weeks back (11 − 8); week 3 is odd, so it has the bench only.
  EXPECT_DOUBLE_EQ(weeks[8].y, 1);
  EXPECT_EQ(data.markedX, 11.0);
  EXPECT_DOUBLE_EQ(data.series[1].points.front().y, 3);
  // Oldest first: odd weeks count 1 and even weeks count 2, except index 10, which gets 2 from its
  // bench plus the deadlift.
  EXPECT_EQ(f.card.consistencyChart()->accessibleDescription(),
            QStringLiteral("Sessions per week, oldest first: 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 2, 2\n"
                           "Planned: 3 sessions a week"));
  // A plan of 0 removes the plan line and shows the consistency note instead.
  f.card.setPlannedSessions(0);
  EXPECT_EQ(f.card.consistencyChart()->data().series.size(), 1u);
  EXPECT_TRUE(f.child<QLabel>("consistencyNoteLabel")->isVisibleTo(&f.card));
}

TEST(ProgressCard, SavesTheChartsAsAPng) {
  Fixture f;
  f.card.setLogs(history());
  f.card.setClientName(QStringLiteral("Emma Thompson"));
  f.card.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.card));
  // An empty path means the save failed. The file name joins the client name with the exercise's
  // capitalised display spelling, not the lower-case key.
  const QString path = f.card.saveImage();
  ASSERT_FALSE(path.isEmpty());
  EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("progress-Emma Thompson-Bench Press.png"));
  const QImage image(path);
  ASSERT_FALSE(image.isNull());
  // The saved image must be wider than the on-screen share area, and its corner pixel must be the
  // light surface colour.
  EXPECT_GT(image.width(), f.card.shareArea()->width());
  EXPECT_EQ(image.pixelColor(1, 1), kit::Theme::light().color(u"--color-surface"));
}

TEST(ProgressCard, Shots) {
  Fixture f;
  f.card.setLogs(history());
  f.card.setPlannedSessions(3);
  f.card.setClientName(QStringLiteral("Emma Thompson"));
  f.card.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.card));
  // Set again after every theme and language switch, so each shot shows the same focused callout.
  f.card.exerciseChart()->setFocusedStop(8);
  QDir().mkpath(QStringLiteral("/tmp/shots"));
  for (const bool dark : {false, true}) {
    kit::Theme(dark).apply(*qApp);
    for (const char* language : {"en", "es", "it"}) {
      f.translator.setLanguage(QString::fromLatin1(language));
      f.card.exerciseChart()->setFocusedStop(8);
      QTest::qWait(50);  // let the layouts take the new texts
      const QString name = QStringLiteral("/tmp/shots/progress-%1-%2.png")
                               .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"), QString::fromLatin1(language));
      // Each theme and language pair is written to its own file in the shots folder.
      EXPECT_TRUE(f.card.grab().save(name));
    }
  }
  // The theme lives on qApp, so it is reset to light once the dark shots are taken.
  kit::Theme::light().apply(*qApp);
}

}  // namespace
