/*
 * Tests the set rules in programming.h. These cover rep text, set types, RPE bands, sorting and
 * summarising sets, and expanding old exercises that store one set count into per-set rows. They
 * also cover the shapes built for saving and exporting. The helpers give sets predictable ids, an
 * id generator that counts up, and a legacy exercise with padded reps and blank weight. Those
 * values show which paths trim stored text and which keep it.
 */
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QString>
#include <QVariant>
#include <limits>

#include "lib/routines/programming.h"

using namespace novaro::routines;

namespace {

// Without an explicit id the set gets "s" plus its number, so makeSet(2, ...) has id "s2".
ExerciseSet makeSet(int number, const char* type, const char* reps, const char* id = nullptr) {
  ExerciseSet set;
  set.id = id ? QString::fromLatin1(id) : QStringLiteral("s%1").arg(number);
  set.setNumber = number;
  set.setType = QString::fromLatin1(type);
  set.reps = QString::fromLatin1(reps);
  return set;
}

// The count lives in a shared_ptr captured by the lambda, so copies of the returned IdGenerator
// share one sequence. The first call gives prefix+"1", the next prefix+"2".
IdGenerator counter(const QString& prefix) {
  auto next = std::make_shared<int>(0);
  return [prefix, next]() -> QString { return prefix + QString::number(++*next); };
}

// Only the old per-exercise fields are set and exerciseSets stays empty. This forces the legacy
// path, and the blank weight shows whether it becomes std::nullopt.
Exercise legacyExercise(int count) {
  Exercise exercise;
  exercise.id = QStringLiteral("ex1");
  exercise.name = QStringLiteral("Squat");
  exercise.sets = count;
  exercise.reps = QStringLiteral(" 5 ");
  exercise.weight = QStringLiteral("  ");
  exercise.targetRpe = 8;
  exercise.restSeconds = 180;
  return exercise;
}

}  // namespace

// Length is judged after trimming: 20 characters pass even with spaces around them, 21 fail.
// parseTargetReps reads the first run of ASCII digits, or 0 when there is none. For "8-12" that is
// 8. An 11-digit run gives 123456789, its first nine digits.
TEST(SetRules, RepsTextAndTargetReps) {
  EXPECT_TRUE(isValidRepsText(QString(20, u'9')));
  EXPECT_TRUE(isValidRepsText(QStringLiteral("  ") + QString(20, u'x') + QStringLiteral(" ")));
  EXPECT_FALSE(isValidRepsText(QString(21, u'9')));
  EXPECT_FALSE(isValidRepsText(QStringLiteral("   ")));
  EXPECT_FALSE(isValidRepsText(QString()));

  struct Case {
    const char* reps;
    int value;
  };
  const Case cases[] = {
      {"10", 10}, {"8-12", 8}, {"AMRAP", 0}, {"", 0}, {"max 15 reps", 15},
      {"12345678901", 123456789}, {"007", 7}, {"x٣", 0},  // only ASCII digits count
  };
  for (const auto& c : cases) EXPECT_EQ(parseTargetReps(QString::fromUtf8(c.reps)), c.value) << c.reps;
}

// Only the four known lower-case types pass through. Anything else, including another case, an
// empty string or a null string, becomes "working", and label keys follow the normalised type.
// Whitespace-only or absent text becomes nullopt. RPE 9 and 10 are Danger, 7 and 8 Warning, 5
// Success. rpeLabelKey returns an empty key for 4.
TEST(SetRules, SetTypesAndOptionalText) {
  for (const char* type : {"warmup", "working", "dropset", "backoff"})
    EXPECT_EQ(normalizeSetType(QString::fromLatin1(type)), QString::fromLatin1(type));
  for (const char* type : {"", "Working", "drop", "cooldown"})
    EXPECT_EQ(normalizeSetType(QString::fromLatin1(type)), QStringLiteral("working"));
  EXPECT_EQ(normalizeSetType(QString()), QStringLiteral("working"));
  EXPECT_EQ(setTypeLabelKey(QStringLiteral("dropset")), QStringLiteral("exercise.setTypes.dropset"));
  EXPECT_EQ(setTypeLabelKey(QStringLiteral("bogus")), QStringLiteral("exercise.setTypes.working"));

  EXPECT_EQ(optionalText(QStringLiteral("  80 kg ")), QStringLiteral("80 kg"));
  EXPECT_EQ(optionalText(QStringLiteral(" \t\n")), std::nullopt);
  EXPECT_EQ(optionalText(QString()), std::nullopt);
  EXPECT_EQ(optionalText(std::optional<QString>()), std::nullopt);

  EXPECT_EQ(rpeBand(10), RpeBand::Danger);
  EXPECT_EQ(rpeBand(9), RpeBand::Danger);
  EXPECT_EQ(rpeBand(8), RpeBand::Warning);
  EXPECT_EQ(rpeBand(7), RpeBand::Warning);
  EXPECT_EQ(rpeBand(5), RpeBand::Success);
  EXPECT_EQ(rpeBand(std::nullopt), RpeBand::None);
  EXPECT_EQ(rpeLabelKey(6), QStringLiteral("exercise.rpeLabels.6"));
  EXPECT_TRUE(rpeLabelKey(4).isEmpty());
}

// Sets with equal numbers keep their input order, a1 before a2. sortSets returns a new list.
TEST(SetRules, SortIsStableByNumber) {
  const QList<ExerciseSet> sets = {makeSet(3, "working", "6", "c"), makeSet(1, "working", "8", "a1"),
                                   makeSet(2, "working", "8", "b"), makeSet(1, "working", "8", "a2")};
  const QList<ExerciseSet> sorted = sortSets(sets);
  QStringList ids;
  for (const auto& set : sorted) ids << set.id;
  EXPECT_EQ(ids, (QStringList{QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("b"), QStringLiteral("c")}));
  EXPECT_EQ(sets.front().id, QStringLiteral("c")) << "the input is left alone";
}

// The lowest-numbered working set supplies reps, weight, rest and RPE, trimmed, whatever its place
// in the list. The count covers every set, warm-up included, giving 3. An empty list gives an
// empty but non-null reps string.
TEST(SetRules, SummaryTakesTheRepresentativeSet) {
  ExerciseSet warm = makeSet(1, "warmup", "12");
  ExerciseSet first = makeSet(2, "working", " 8 ");
  first.weight = QStringLiteral(" 100 kg ");
  first.targetRpe = 8;
  first.restSeconds = 120;
  ExerciseSet second = makeSet(3, "working", "6");
  second.weight = QStringLiteral("110 kg");

  SetSummary summary = summarizeSets({second, warm, first});
  EXPECT_EQ(summary, (SetSummary{3, QStringLiteral("8"), QStringLiteral("100 kg"), 120, 8}));

  // No working set: the lowest number wins, whatever the list order.
  summary = summarizeSets({makeSet(2, "backoff", "10"), makeSet(1, "dropset", "15")});
  EXPECT_EQ(summary.sets, 2);
  EXPECT_EQ(summary.reps, QStringLiteral("15"));

  summary = summarizeSets({});
  EXPECT_EQ(summary, (SetSummary{0, QString(), std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_FALSE(summary.reps.isNull()) << "reps column is NOT NULL";
  EXPECT_FALSE(representativeSet({}).has_value());
}

// legacySetCount truncates 2.9 to 2 and clamps to 0..MAX_SETS. Text, a null QVariant and NaN count
// as 0. Infinity and 2^40 clamp to MAX_SETS, and 250 is cut to MAX_SETS.
TEST(SetRules, LegacyExpansionIsCapped) {
  struct Case {
    QVariant stored;
    int count;
  };
  const Case cases[] = {
      {QVariant(3), 3},
      {QVariant(2.9), 2},
      {QVariant(250), MAX_SETS},
      {QVariant(-2), 0},
      {QVariant(QStringLiteral("three")), 0},
      {QVariant(), 0},
      {QVariant(std::numeric_limits<double>::quiet_NaN()), 0},
      {QVariant(std::numeric_limits<double>::infinity()), MAX_SETS},
      {QVariant(qint64(1) << 40), MAX_SETS},
  };
  for (const auto& c : cases) EXPECT_EQ(legacySetCount(c.stored), c.count) << c.stored.toString().toStdString();

  EXPECT_EQ(expandLegacySets(legacyExercise(250), counter(QStringLiteral("id"))).size(), MAX_SETS);
  EXPECT_TRUE(expandLegacySets(legacyExercise(-2), counter(QStringLiteral("id"))).isEmpty());

  // Expanded sets take generator ids in order and number from 1. They copy reps untrimmed and turn
  // the blank weight into nullopt. They copy RPE and rest, and default to type "working" with no
  // notes.
  const QList<ExerciseSet> sets = expandLegacySets(legacyExercise(2), counter(QStringLiteral("id")));
  ASSERT_EQ(sets.size(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(sets[i].id, QStringLiteral("id%1").arg(i + 1));
    EXPECT_EQ(sets[i].exerciseId, QStringLiteral("ex1"));
    EXPECT_EQ(sets[i].setNumber, i + 1);
    EXPECT_EQ(sets[i].reps, QStringLiteral(" 5 ")) << "reps as stored";
    EXPECT_EQ(sets[i].weight, std::nullopt);
    EXPECT_EQ(sets[i].targetRpe, 8);
    EXPECT_EQ(sets[i].restSeconds, 180);
    EXPECT_EQ(sets[i].setType, QStringLiteral("working"));
    EXPECT_EQ(sets[i].notes, std::nullopt);
  }
}

// With four legacy sets and no rows, four sets are expanded. Once stored rows exist they replace
// the legacy count and come back sorted by number.
TEST(SetRules, ProgrammedSetsPreferStoredRows) {
  Exercise exercise = legacyExercise(4);
  EXPECT_EQ(programmedSets(exercise, counter(QStringLiteral("g"))).size(), 4);
  exercise.exerciseSets = {makeSet(2, "working", "8"), makeSet(1, "warmup", "12")};
  const QList<ExerciseSet> sets = programmedSets(exercise, counter(QStringLiteral("g")));
  ASSERT_EQ(sets.size(), 2);
  EXPECT_EQ(sets[0].setNumber, 1);
  EXPECT_EQ(sets[1].setNumber, 2);
}

// setsForSave sorts by number and trims text. Blank text becomes nullopt, while a rest of 0 stays
// 0. In JSON an absent optional is an explicit null, and there is no setNumber key, so list order
// carries the numbering.
TEST(SetRules, SaveEntriesFollowSetOrder) {
  ExerciseSet a = makeSet(2, "dropset", "  6 ", "b");
  a.weight = QStringLiteral(" ");
  a.notes = QStringLiteral(" slow ");
  a.targetRpe = 9;
  ExerciseSet b = makeSet(1, "working", "10", "a");
  b.weight = QStringLiteral(" 60 ");
  b.restSeconds = 0;

  const QList<SaveSetEntry> entries = setsForSave({a, b});
  ASSERT_EQ(entries.size(), 2);
  EXPECT_EQ(entries[0], (SaveSetEntry{QStringLiteral("a"), QStringLiteral("10"), QStringLiteral("60"), std::nullopt, 0,
                                      QStringLiteral("working"), std::nullopt}));
  EXPECT_EQ(entries[1], (SaveSetEntry{QStringLiteral("b"), QStringLiteral("6"), std::nullopt, 9, std::nullopt,
                                      QStringLiteral("dropset"), QStringLiteral("slow")}));

  const QJsonObject json = toJson(entries[1]);
  EXPECT_EQ(json.value(QStringLiteral("id")).toString(), QStringLiteral("b"));
  EXPECT_TRUE(json.value(QStringLiteral("weight")).isNull());
  EXPECT_TRUE(json.value(QStringLiteral("restSeconds")).isNull());
  EXPECT_EQ(json.value(QStringLiteral("targetRpe")).toInt(), 9);
  EXPECT_EQ(json.value(QStringLiteral("setType")).toString(), QStringLiteral("dropset"));
  EXPECT_FALSE(json.contains(QStringLiteral("setNumber")));
}

// Rows follow set number. The exercise note goes only on the first row, joined to that set's own
// note with " · ". Later rows carry their own note or none, and weight is trimmed. With no rows
// and a count of 0 or below, exportRows still gives one working row numbered 1 with the stored
// reps.
TEST(SetRules, ExportRowsJoinNotesAndNeverComeOutEmpty) {
  Exercise exercise;
  exercise.name = QStringLiteral("Bench");
  exercise.notes = QStringLiteral(" Pause at chest ");
  ExerciseSet first = makeSet(1, "warmup", "12");
  first.notes = QStringLiteral("light");
  first.weight = QStringLiteral(" 40 ");
  ExerciseSet second = makeSet(2, "working", "8");
  second.notes = QStringLiteral("heavy");
  ExerciseSet third = makeSet(3, "working", "8");
  exercise.exerciseSets = {third, second, first};

  const QList<ExportRow> rows = exportRows(exercise);
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[0].exercise, QStringLiteral("Bench"));
  EXPECT_EQ(rows[0].setNumber, 1);
  EXPECT_EQ(rows[0].setType, QStringLiteral("warmup"));
  EXPECT_EQ(rows[0].weight, QStringLiteral("40"));
  EXPECT_EQ(rows[0].notes, QStringLiteral("Pause at chest · light"));
  EXPECT_EQ(rows[1].notes, QStringLiteral("heavy"));
  EXPECT_EQ(rows[2].notes, std::nullopt);

  // Only the exercise note, on a legacy exercise: first row only.
  Exercise legacy = legacyExercise(2);
  legacy.notes = QStringLiteral("Belt");
  const QList<ExportRow> legacyRows = exportRows(legacy);
  ASSERT_EQ(legacyRows.size(), 2);
  EXPECT_EQ(legacyRows[0].notes, QStringLiteral("Belt"));
  EXPECT_EQ(legacyRows[1].notes, std::nullopt);
  EXPECT_EQ(legacyRows[1].targetRpe, 8);

  for (int count : {0, -2}) {
    const QList<ExportRow> single = exportRows(legacyExercise(count));
    ASSERT_EQ(single.size(), 1) << count;
    EXPECT_EQ(single[0].setNumber, 1);
    EXPECT_EQ(single[0].reps, QStringLiteral(" 5 "));
    EXPECT_EQ(single[0].setType, QStringLiteral("working"));
  }
}
