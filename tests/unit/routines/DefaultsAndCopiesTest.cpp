/*
 * Tests the pure programming helpers for routines. They cover the defaults for a new day, a new
 * exercise and an added or duplicated set, and the naming of copies. They also cover the display
 * name that hides a backlog marker and the deep copy that gives a routine, its days, exercises and
 * sets fresh ids. Each helper takes an IdGenerator, so the tests pass a counter yielding the
 * prefix plus 1, 2, 3 and can predict or check every id.
 */
#include <gtest/gtest.h>

#include <QSet>
#include <QString>

#include "lib/routines/programming.h"

using namespace novaro::routines;

namespace {

// The count lives in a shared_ptr so every copy of the returned generator advances the same
// counter instead of each starting again at 1.
IdGenerator counter(const QString& prefix) {
  auto next = std::make_shared<int>(0);
  return [prefix, next]() -> QString { return prefix + QString::number(++*next); };
}

RoutineDay dayOn(std::optional<int> weekday) {
  RoutineDay day;
  day.weekday = weekday;
  return day;
}

}  // namespace

// The weekday is one after the last day's by position, with 6 wrapping to 0, and Monday 1 when
// there are no days or the last has no weekday. The order equals the number of existing days, and
// the name is empty but not null.
TEST(ProgrammeDefaults, NewDayFollowsTheLastDayByPosition) {
  const IdGenerator ids = counter(QStringLiteral("d"));
  EXPECT_EQ(newDay({}, ids).weekday, 1);
  // The last day by position decides, not the highest weekday.
  RoutineDay day = newDay({dayOn(6), dayOn(2)}, ids);
  EXPECT_EQ(day.weekday, 3);
  EXPECT_EQ(day.order, 2);
  EXPECT_EQ(newDay({dayOn(2), dayOn(6)}, ids).weekday, 0);
  EXPECT_EQ(newDay({dayOn(2), dayOn(std::nullopt)}, ids).weekday, 1);
  EXPECT_TRUE(day.dayName.isEmpty());
  EXPECT_FALSE(day.dayName.isNull());
  EXPECT_TRUE(day.exercises.isEmpty());
  EXPECT_FALSE(day.id.isEmpty());
}

// A new exercise takes the given order and three sets numbered 1 to 3, all linked to it. Each set
// has the working type, 10 reps, RPE 7 and 90 s rest, and all four ids are distinct. The
// exercise-level sets and reps match those defaults.
TEST(ProgrammeDefaults, NewExerciseHasThreeDefaultSets) {
  const Exercise exercise = newExercise(2, counter(QStringLiteral("x")));
  EXPECT_EQ(exercise.order, 2);
  EXPECT_TRUE(exercise.name.isEmpty());
  EXPECT_EQ(exercise.youtubeUrl, std::nullopt);
  EXPECT_EQ(exercise.notes, std::nullopt);
  ASSERT_EQ(exercise.exerciseSets.size(), 3);
  QSet<QString> ids{exercise.id};
  for (int i = 0; i < 3; ++i) {
    const ExerciseSet& set = exercise.exerciseSets[i];
    EXPECT_EQ(set.setNumber, i + 1);
    EXPECT_EQ(set.exerciseId, exercise.id);
    EXPECT_EQ(set.setType, QStringLiteral("working"));
    EXPECT_EQ(set.reps, QStringLiteral("10"));
    EXPECT_EQ(set.weight, std::nullopt);
    EXPECT_EQ(set.targetRpe, 7);
    EXPECT_EQ(set.restSeconds, 90);
    EXPECT_EQ(set.notes, std::nullopt);
    ids.insert(set.id);
  }
  EXPECT_EQ(ids.size(), 4);
  EXPECT_EQ(exercise.sets, 3);
  EXPECT_EQ(exercise.reps, QStringLiteral("10"));
}

// addedSet numbers after the last set and copies its reps, weight, RPE and rest, but sets the type
// to working and drops the notes. Blanks fall back to 10 reps, no weight, RPE 7 and 90 s, while a
// rest of 0 is kept.
TEST(ProgrammeDefaults, AddedSetContinuesTheLastSet) {
  const IdGenerator ids = counter(QStringLiteral("n"));
  ExerciseSet last;
  last.id = QStringLiteral("s2");
  last.exerciseId = QStringLiteral("e");
  last.setNumber = 2;
  last.setType = QStringLiteral("dropset");
  last.reps = QStringLiteral("8-10");
  last.weight = QStringLiteral("60 kg");
  last.targetRpe = 9;
  last.restSeconds = 0;
  last.notes = QStringLiteral("slow");
  ExerciseSet first = last;
  first.setNumber = 1;

  ExerciseSet added = addedSet({first, last}, ids);
  EXPECT_EQ(added.setNumber, 3);
  EXPECT_EQ(added.setType, QStringLiteral("working"));
  EXPECT_EQ(added.reps, QStringLiteral("8-10"));
  EXPECT_EQ(added.weight, QStringLiteral("60 kg"));
  EXPECT_EQ(added.targetRpe, 9);
  EXPECT_EQ(added.restSeconds, 0) << "a rest of zero is a value, not a blank";
  EXPECT_EQ(added.notes, std::nullopt);
  EXPECT_EQ(added.exerciseId, QStringLiteral("e"));
  EXPECT_NE(added.id, last.id);

  // Blank values of the last set fall back to the defaults.
  last.reps = QStringLiteral("  ");
  last.weight = QStringLiteral(" ");
  last.targetRpe.reset();
  last.restSeconds.reset();
  added = addedSet({last}, ids);
  EXPECT_EQ(added.setNumber, 2);
  EXPECT_EQ(added.reps, QStringLiteral("10"));
  EXPECT_EQ(added.weight, std::nullopt);
  EXPECT_EQ(added.targetRpe, 7);
  EXPECT_EQ(added.restSeconds, 90);

  // With no sets at all the new set is number 1.
  EXPECT_EQ(addedSet({}, ids).setNumber, 1);

  // duplicatedSet copies every field of the chosen set except the id and the number, which becomes
  // the one after the last set.
  const ExerciseSet copy = duplicatedSet({first, last}, first, ids);
  EXPECT_EQ(copy.setNumber, 3);
  EXPECT_NE(copy.id, first.id);
  ExerciseSet expected = first;
  expected.id = copy.id;
  expected.setNumber = 3;
  EXPECT_EQ(copy, expected);
}

// Copy names take the first free suffix in the sequence (copy), (copy 2), (copy 3), and the
// comparison is case-sensitive, so push (copy 3) does not block Push (copy 3). A gap is reused, as
// in the third call. copyTargetName keeps the original name when a client is given and otherwise
// asks uniqueCopyName.
TEST(RoutineCopies, CopyNames) {
  const QStringList existing = {QStringLiteral("Push"), QStringLiteral("Push (copy)"), QStringLiteral("Push (copy 2)"),
                                QStringLiteral("push (copy 3)")};
  EXPECT_EQ(uniqueCopyName(QStringLiteral("Push"), existing), QStringLiteral("Push (copy 3)"));
  EXPECT_EQ(uniqueCopyName(QStringLiteral("Pull"), existing), QStringLiteral("Pull (copy)"));
  EXPECT_EQ(uniqueCopyName(QStringLiteral("Push"), {QStringLiteral("Push (copy 2)")}), QStringLiteral("Push (copy)"));
  EXPECT_EQ(uniqueCopyName(QStringLiteral("Push"), {QStringLiteral("Push (copy)")}), QStringLiteral("Push (copy 2)"));
  EXPECT_EQ(copyTargetName(QStringLiteral("Push"), existing, QStringLiteral("client-1")), QStringLiteral("Push"));
  EXPECT_EQ(copyTargetName(QStringLiteral("Push"), existing, std::nullopt), QStringLiteral("Push (copy 3)"));
}

// The marker (backlog) in any letter case, with or without a space before it, is dropped only when
// it ends the name, trailing whitespace included. It is dropped only when a name remains, so a
// marker alone or in the middle stays untouched.
TEST(RoutineCopies, DisplayNameDropsTheBacklogMarker) {
  struct Case {
    const char* stored;
    const char* shown;
  };
  const Case cases[] = {
      {"Legs (Backlog)", "Legs"},
      {"Legs(backlog)", "Legs"},
      {"Legs  (BACKLOG)  ", "Legs"},
      {"(backlog)", "(backlog)"},
      {"  (backlog) ", "  (backlog) "},
      {"Legs (backlog) A", "Legs (backlog) A"},
      {"Legs (backlog)\n", "Legs"},
      {"Legs", "Legs"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(routineDisplayName(QString::fromUtf8(c.stored)), QString::fromUtf8(c.shown)) << c.stored;
}

// Source routine: two days, each with two exercises of three sets, with the second set of each
// exercise made a backoff so the copy must keep per-set values.
TEST(RoutineCopies, DeepCopyUsesFreshIdsAndLinksThem) {
  Routine source;
  source.id = QStringLiteral("r");
  source.trainerId = QStringLiteral("old-trainer");
  source.clientId = QStringLiteral("old-client");
  source.name = QStringLiteral("Push");
  source.isActive = true;
  source.progressionType = QStringLiteral("strength");
  for (int d = 0; d < 2; ++d) {
    RoutineDay day;
    day.id = QStringLiteral("d%1").arg(d);
    day.routineId = source.id;
    day.dayName = d == 0 ? QStringLiteral("Legs") : QStringLiteral("day-2");
    day.weekday = d == 0 ? std::optional<int>(1) : std::nullopt;
    day.order = d;
    for (int e = 0; e < 2; ++e) {
      Exercise exercise = newExercise(e, counter(QStringLiteral("src-%1-%2-").arg(d).arg(e)));
      exercise.routineDayId = day.id;
      exercise.name = QStringLiteral("Ex %1").arg(e);
      exercise.youtubeUrl = QStringLiteral("https://video.example/%1").arg(e);
      exercise.notes = QStringLiteral("note");
      exercise.exerciseSets[1].setType = QStringLiteral("backoff");
      day.exercises.append(exercise);
    }
    source.days.append(day);
  }

  // The copy goes to trainer t without a client and keeps the progression type, but it is not
  // active in either call here. Days, exercises and sets come back as flat lists in source order,
  // days with empty exercise lists, and each row is relinked to its new parent's id.
  const RoutineCopy copy =
      buildRoutineCopy(source, CopyTarget{QStringLiteral("t"), QStringLiteral("Push (copy)"), std::nullopt},
                       counter(QStringLiteral("new-")));

  EXPECT_EQ(copy.routine.trainerId, QStringLiteral("t"));
  EXPECT_EQ(copy.routine.clientId, std::nullopt);
  EXPECT_EQ(copy.routine.name, QStringLiteral("Push (copy)"));
  EXPECT_FALSE(copy.routine.isActive);
  EXPECT_EQ(copy.routine.progressionType, QStringLiteral("strength"));
  EXPECT_EQ(copy.routine.id, QStringLiteral("new-1")) << "the routine is generated first";
  ASSERT_EQ(copy.days.size(), 2);
  ASSERT_EQ(copy.exercises.size(), 4);
  ASSERT_EQ(copy.sets.size(), 12);

  QSet<QString> ids{copy.routine.id};
  for (int d = 0; d < 2; ++d) {
    const RoutineDay& day = copy.days[d];
    EXPECT_EQ(day.routineId, copy.routine.id);
    EXPECT_EQ(day.dayName, source.days[d].dayName);
    EXPECT_EQ(day.weekday, source.days[d].weekday);
    EXPECT_EQ(day.order, d);
    EXPECT_TRUE(day.exercises.isEmpty());
    ids.insert(day.id);
    for (int e = 0; e < 2; ++e) {
      // Flat index: exercise e of day d sits at d*2+e and its set s at (d*2+e)*3+s; for d=1, e=0,
      // s=2 that is exercises[2] and sets[8].
      const Exercise& exercise = copy.exercises[d * 2 + e];
      const Exercise& original = source.days[d].exercises[e];
      EXPECT_EQ(exercise.routineDayId, day.id);
      Exercise expected = original;
      expected.id = exercise.id;
      expected.routineDayId = day.id;
      expected.exerciseSets.clear();
      EXPECT_EQ(exercise, expected) << "every column copied";
      ids.insert(exercise.id);
      for (int s = 0; s < 3; ++s) {
        const ExerciseSet& set = copy.sets[(d * 2 + e) * 3 + s];
        ExerciseSet expectedSet = original.exerciseSets[s];
        expectedSet.id = set.id;
        expectedSet.exerciseId = exercise.id;
        EXPECT_EQ(set, expectedSet);
        ids.insert(set.id);
      }
    }
  }
  // One routine, two days, four exercises and twelve sets: 19 ids, all distinct and all drawn from
  // the new generator.
  EXPECT_EQ(ids.size(), 1 + 2 + 4 + 12);
  for (const QString& id : ids) EXPECT_TRUE(id.startsWith(QStringLiteral("new-"))) << id.toStdString();

  // With a client the copy takes that client id and stays inactive even though the source is
  // active.
  const RoutineCopy forClient =
      buildRoutineCopy(source, CopyTarget{QStringLiteral("t"), QStringLiteral("Push"), QStringLiteral("c9")},
                       counter(QStringLiteral("n-")));
  EXPECT_EQ(forClient.routine.clientId, QStringLiteral("c9"));
  EXPECT_FALSE(forClient.routine.isActive);
}
