// The client detail's decisions: the adherence line, the log table's texts (a log whose
// exercise is gone included), the date filter and the export rows and file names.
#include <gtest/gtest.h>

#include "clients/client_detail_rules.h"

using namespace novaro::clients;

namespace {

// English texts of the keys the line uses, with the values filled in.
QString english(const QString& key, const QVariantMap& values) {
  // An unknown key comes back as the key itself. Each "{{name}}" is replaced with its value's
  // text, and placeholders with no value stay as written.
  static const QHash<QString, QString> texts{
      {QStringLiteral("coachDesktop.adherence.thisWeek"), QStringLiteral("This week {{done}}/{{planned}} sessions")},
      {QStringLiteral("coachDesktop.adherence.thisWeekNoPlan"), QStringLiteral("This week {{done}} sessions")},
      {QStringLiteral("coachDesktop.adherence.noWorkouts"), QStringLiteral("no workouts logged yet")},
      {QStringLiteral("coachDesktop.adherence.lastWorkoutToday"), QStringLiteral("last workout today")},
      {QStringLiteral("coachDesktop.adherence.lastWorkoutAgo"), QStringLiteral("last workout {{count}}d ago")},
      {QStringLiteral("coachDesktop.adherence.hardLifts"), QStringLiteral("{{count}} hard-rated lifts")},
      {QStringLiteral("exercise.setN"), QStringLiteral("Set {{n}}")},
  };
  QString text = texts.value(key, key);
  for (auto it = values.begin(); it != values.end(); ++it)
    text.replace(QStringLiteral("{{") + it.key() + QStringLiteral("}}"), it.value().toString());
  return text;
}

// By the expected texts, the summaries read as done, planned, days since the last workout (none
// for no workouts) and the hard count. A planned count of 0 picks the text without a plan, and the
// bold hard part appears only when the count is above 0.
TEST(AdherenceLine, PartsInOrderWithTheHardCountInBold) {
  struct Case {
    AdherenceSummary summary;
    std::vector<LinePart> parts;
  };
  const Case cases[] = {
      {{0, 0, std::nullopt, 0}, {{"This week 0 sessions"}, {"no workouts logged yet"}}},
      {{2, 3, 0, 0}, {{"This week 2/3 sessions"}, {"last workout today"}}},
      {{1, 0, 4, 2}, {{"This week 1 sessions"}, {"last workout 4d ago"}, {"2 hard-rated lifts", true}}},
  };
  for (const Case& c : cases) EXPECT_EQ(adherenceLine(c.summary, english), c.parts);
}

// loggedAt is the same instant as ISO text in UTC. Every log here is a hard Squat for client c1.
ExerciseLogRecord log(const char* id, const QDateTime& at) {
  ExerciseLogRecord r;
  r.id = QString::fromLatin1(id);
  r.clientId = QStringLiteral("c1");
  r.completedAt = at;
  r.loggedAt = at.toUTC().toString(Qt::ISODate);
  r.exerciseName = QStringLiteral("Squat");
  r.difficultyLevel = QStringLiteral("hard");
  return r;
}

// The programmed text is sets x reps @ weight. The actual text drops "@" until a weight is used. A
// set line without a weight shows only its reps.
TEST(LogCells, ProgrammedActualAndSetLines) {
  ExerciseLogRecord r = log("l1", QDateTime(QDate(2026, 12, 1), QTime(9, 0)));
  r.exerciseId = QStringLiteral("e1");
  r.setsProgrammed = 3;
  r.repsProgrammed = QStringLiteral("8-10");
  r.weightProgrammed = QStringLiteral("60 kg");
  r.programmedIsCurrent = true;
  r.setsCompleted = 2;
  r.repsCompleted = QStringLiteral("10");
  r.setLogs = {{1, 10, QStringLiteral("60 kg")}, {2, 9, std::nullopt}};
  EXPECT_EQ(programmedText(r), QStringLiteral("3x8-10 @ 60 kg"));
  EXPECT_EQ(actualText(r), QStringLiteral("2x10"));
  r.weightUsed = QStringLiteral("55 kg");
  EXPECT_EQ(actualText(r), QStringLiteral("2x10 @ 55 kg"));
  EXPECT_EQ(setLines(r, english), (QStringList{"Set 1: 10 × 60 kg", "Set 2: 9"}));

  // The exercise is gone: its prescription is unknown, so the cell shows none (and sorts last).
  ExerciseLogRecord gone = log("l2", QDateTime(QDate(2026, 12, 1), QTime(9, 0)));
  // With no sets or reps recorded, the actual text is just "0x".
  gone.isDeletedExercise = true;
  EXPECT_EQ(programmedText(gone), std::nullopt);
  EXPECT_EQ(actualText(gone), QStringLiteral("0x"));

  EXPECT_EQ(difficultyRank(QStringLiteral("easy")), 0);
  EXPECT_EQ(difficultyRank(QStringLiteral("hard")), 2);
  // An unknown difficulty gets no rank rather than a default.
  EXPECT_EQ(difficultyRank(QStringLiteral("odd")), std::nullopt);
}

// Both bounds are inclusive whole local days. An end of 5 Dec keeps "b" at 00:00 that day, and 10
// Dec to 10 Dec keeps "a" at 23:59. A start after the end is not swapped and gives nothing. The
// results keep the input order.
TEST(LogDateFilter, EachBoundOnlyWhenGivenAndTheDaysThemselvesIncluded) {
  const std::vector<ExerciseLogRecord> logs{log("a", QDateTime(QDate(2026, 12, 10), QTime(23, 59))),
                                            log("b", QDateTime(QDate(2026, 12, 5), QTime(0, 0))),
                                            log("c", QDateTime(QDate(2026, 11, 30), QTime(12, 0)))};
  const auto idsOf = [](const std::vector<const ExerciseLogRecord*>& shown) {
    QStringList out;
    for (const auto* r : shown) out << r->id;
    return out;
  };
  EXPECT_EQ(idsOf(filterLogsByDate(logs, std::nullopt, std::nullopt)), (QStringList{"a", "b", "c"}));
  EXPECT_EQ(idsOf(filterLogsByDate(logs, std::nullopt, QDate(2026, 12, 5))), (QStringList{"b", "c"}));
  EXPECT_EQ(idsOf(filterLogsByDate(logs, QDate(2026, 12, 5), std::nullopt)), (QStringList{"a", "b"}));
  EXPECT_EQ(idsOf(filterLogsByDate(logs, QDate(2026, 12, 10), QDate(2026, 12, 10))), (QStringList{"a"}));
  EXPECT_TRUE(filterLogsByDate(logs, QDate(2026, 12, 11), QDate(2026, 12, 1)).empty());
}

// The row's completion time is the log's loggedAt text, and set logs fill in the set detail.
TEST(LogExport, RowsCarryTheLogAndTheFileIsNamedAfterTheClient) {
  ExerciseLogRecord r = log("l1", QDateTime(QDate(2026, 12, 1), QTime(9, 0)));
  r.setsProgrammed = 3;
  r.repsProgrammed = QStringLiteral("10");
  r.setsCompleted = 3;
  r.repsCompleted = QStringLiteral("10");
  r.weightUsed = QStringLiteral("40");
  r.setLogs = {{1, 10, QStringLiteral("40")}, {2, 8, std::nullopt}};
  const auto rows = historyRows({&r});
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].completedAt, r.loggedAt);
  EXPECT_EQ(rows[0].exerciseName, QStringLiteral("Squat"));
  EXPECT_EQ(rows[0].setsProgrammed, 3);
  EXPECT_EQ(rows[0].actualSets, 3);
  EXPECT_EQ(rows[0].actualWeight, QStringLiteral("40"));
  EXPECT_EQ(rows[0].difficultyLevel, QStringLiteral("hard"));
  EXPECT_FALSE(rows[0].setsDetail.isEmpty());

  // A blank or missing name falls back to the client id.
  EXPECT_EQ(logsFileBase(QStringLiteral("Ana Ruiz"), QStringLiteral("c1")), QStringLiteral("logs-Ana Ruiz"));
  EXPECT_EQ(logsFileBase(QStringLiteral("  "), QStringLiteral("c1")), QStringLiteral("logs-c1"));
  EXPECT_EQ(logsFileBase(std::nullopt, QStringLiteral("c1")), QStringLiteral("logs-c1"));
}

}  // namespace
