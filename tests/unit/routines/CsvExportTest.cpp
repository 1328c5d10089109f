/*
 * Checks the text helpers and writers behind the CSV exports. These are the guard that defuses
 * cells starting like a spreadsheet formula, the quoting of single fields, the routine export with
 * one row per set, the history export and the text that sums up logged sets. routineCsv takes a
 * translator, and its language changes the headers, set-type labels and weekdays.
 */
#include <gtest/gtest.h>

#include "support/QStringPrinter.h"
#include "ExportFixtures.h"
#include "lib/db/model/ExerciseSetLog.h"
#include "routines/csv_fields.h"
#include "routines/routine_export.h"

using namespace novaro::routines;
using namespace novaro::routines::testing;

namespace {

struct TextCase {
  const char* input;
  const char* expected;
};

class FormulaGuard : public ::testing::TestWithParam<TextCase> {};

// A leading =, +, -, @, tab or carriage return gets a single quote in front. A leading newline, a
// sign later in the text, a leading space, an already quoted text and empty text stay as they are.
TEST_P(FormulaGuard, DefusesTextsThatStartLikeAFormula) {
  EXPECT_EQ(formulaGuard(q(GetParam().input)), q(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Leading, FormulaGuard,
    ::testing::Values(TextCase{"=SUM(A1:A9)", "'=SUM(A1:A9)"}, TextCase{"+1", "'+1"},
                      TextCase{"-5 kg", "'-5 kg"}, TextCase{"@cmd", "'@cmd"},
                      TextCase{"\tx", "'\tx"}, TextCase{"\rx", "'\rx"}, TextCase{"", ""},
                      TextCase{"80 kg", "80 kg"}, TextCase{"a=b", "a=b"}, TextCase{" =x", " =x"},
                      TextCase{"'=x", "'=x"}, TextCase{"\nx", "\nx"}));

class CsvField : public ::testing::TestWithParam<TextCase> {};

// Fields holding a comma, double quote, newline or carriage return are wrapped in quotes with
// inner quotes doubled, and a tab alone does not cause quoting. The formula guard runs first, so
// its added quote sits inside the wrapping quotes.
TEST_P(CsvField, QuotesOnlyWhatWouldBreakTheRecord) {
  EXPECT_EQ(csvField(q(GetParam().input)), q(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Fields, CsvField,
    ::testing::Values(TextCase{"plain", "plain"}, TextCase{"", ""}, TextCase{"a,b", "\"a,b\""},
                      TextCase{"say \"hi\"", "\"say \"\"hi\"\"\""},
                      TextCase{"line\nbreak", "\"line\nbreak\""},
                      TextCase{"cr\rinside", "\"cr\rinside\""},
                      TextCase{"=1,2", "\"'=1,2\""}, TextCase{"-\"x\"", "\"'-\"\"x\"\"\""},
                      TextCase{"tab\tinside", "tab\tinside"}));

// The day label joins name and weekday with a middle dot, or is just the weekday. An exercise
// without sets still gets a row with set 1, Working and otherwise empty cells. Blank weight, RPE,
// rest and notes leave empty cells. Rows are separated by newlines, and the last row has none
// after it.
TEST(RoutineCsv, WritesOneRowPerSetAndOneForAnEmptyExercise) {
  const QString expected = q(
      "Day,Exercise,Set,Type,Reps,Weight,RPE,Rest (s),Notes\n"
      "Legs \u00B7 Monday,Squat,1,Warm-up,10,40 kg,,60,Keep the chest up\n"
      "Legs \u00B7 Monday,Squat,2,Working,5,100 kg,8,180,\"brace, then \"\"drive\"\"\"\n"
      "Legs \u00B7 Monday,Squat,3,Back-off,8-10,,7,,\n"
      "Legs \u00B7 Monday,Plank,1,Working,,,,,\n"
      "Wednesday,'=Press,1,Drop Set,AMRAP,'-5 kg,,,");
  EXPECT_EQ(routineCsv(sampleRoutine(), translator()), expected);
}

TEST(RoutineCsv, TranslatesHeadersLabelsAndWeekdays) {
  const QString csv = routineCsv(sampleRoutine(), translator("es"));
  const QStringList lines = csv.split(u'\n');
  ASSERT_EQ(lines.size(), 6);
  EXPECT_EQ(lines.at(0), q("Día,Ejercicio,Serie,Tipo,Repeticiones,Peso,RPE,Descanso (s),Notas"));
  EXPECT_TRUE(lines.at(1).startsWith(q("Legs \u00B7 Lunes,Squat,1,Calentamiento,")));
  EXPECT_TRUE(lines.at(5).startsWith(q("Miércoles,'=Press,1,Drop set,")));
}

TEST(RoutineCsv, DayWithoutNameOrWeekdayHasAnEmptyLabel) {
  Routine routine;
  routine.days = {day("", std::nullopt, {exercise("Row")})};
  EXPECT_EQ(routineCsv(routine, translator()).split(u'\n').at(1), q(",Row,1,Working,,,,,"));
}

// Even with no days the header is written, and no byte order mark is put in front of it.
TEST(RoutineCsv, EmptyRoutineIsTheHeaderLineWithoutTrailingNewline) {
  const QString csv = routineCsv(Routine{}, translator());
  EXPECT_EQ(csv, q("Day,Exercise,Set,Type,Reps,Weight,RPE,Rest (s),Notes"));
  EXPECT_FALSE(csv.startsWith(QChar(0xFEFF)));
}

// Absent numbers and weight become empty cells, and the name and reps that hold commas are quoted.
// The formula guard applies to the exercise name, and the completion time is written as stored.
TEST(HistoryCsv, KeepsEachLoggedExerciseOneRecord) {
  WorkoutHistoryRow row;
  row.completedAt = q("2026-03-02T10:15:00.000Z");
  row.exerciseName = q("Bench, incline");
  row.setsProgrammed = 3;
  row.repsProgrammed = q("8-10");
  row.weightProgrammed = q("60 kg");
  row.actualSets = 3;
  row.actualReps = q("10,9,8");
  row.actualWeight = std::nullopt;
  row.difficultyLevel = q("hard");
  row.setsDetail = q("10\u00D760 kg / 9\u00D760 kg / 8");
  WorkoutHistoryRow bare;
  bare.completedAt = q("2026-03-01T09:00:00.000Z");
  bare.exerciseName = q("+Jumps");
  bare.difficultyLevel = q("easy");

  const QString expected = q(
      "Date,Exercise,Sets Programmed,Reps Programmed,Weight Programmed,Sets Completed,Reps Completed,"
      "Weight Used,Difficulty,Sets logged\n"
      "2026-03-02T10:15:00.000Z,\"Bench, incline\",3,8-10,60 kg,3,\"10,9,8\",,hard,"
      "10\u00D760 kg / 9\u00D760 kg / 8\n"
      "2026-03-01T09:00:00.000Z,'+Jumps,,,,,,,easy,");
  EXPECT_EQ(historyCsv({row, bare}, translator()), expected);
}

// Each set is its reps, then × and the trimmed weight when that is not blank, and the sets are
// joined with space, slash, space. The overload for stored set logs gives the same text.
TEST(SetsDetailText, JoinsRepsAndLoggedWeights) {
  struct Case {
    QList<LoggedSet> sets;
    const char* expected;
  };
  const std::vector<Case> cases{
      {{}, ""},
      {{{10, q("80 kg")}}, "10\u00D780 kg"},
      {{{10, q("80 kg")}, {8, std::nullopt}, {6, q("  ")}, {5, q(" 90 ")}},
       "10\u00D780 kg / 8 / 6 / 5\u00D790"},
  };
  for (const Case& c : cases) EXPECT_EQ(setsDetailText(c.sets), q(c.expected));

  novaro::db::ExerciseSetLog first;
  first.actualReps = 12;
  first.actualWeight = q("20 kg");
  novaro::db::ExerciseSetLog second;
  second.actualReps = 10;
  EXPECT_EQ(setsDetailText(QList<novaro::db::ExerciseSetLog>{first, second}), q("12\u00D720 kg / 10"));
}

}  // namespace
