// The builder's working copy without widgets: loading, the save checks in their order, the
// conversion for the store and the exports, edits with their renumbering, and undo/redo.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSignalSpy>

#include "routines/BuilderModel.h"
#include "routines/working_copy.h"

using namespace novaro::routines;

namespace {

// Shared by all tests; the local-id test resets it to 0 just before daysForSave so the replacement
// ids come out as uuid-1, uuid-2 and uuid-3 in walk order.
int counter = 0;
QString freshId() { return QStringLiteral("uuid-") + QString::number(++counter); }

// Builds a set from the given id, reps, type and rest text with an rpe of 8, leaving weight at its
// default.
WorkingSet set(const QString& id, const QString& reps, const QString& type = QStringLiteral("working"),
               const QString& rest = QStringLiteral("90")) {
  WorkingSet s;
  s.id = id;
  s.reps = reps;
  s.setType = type;
  s.rest = rest;
  s.rpe = 8;
  return s;
}

WorkingExercise exercise(const QString& id, QList<WorkingSet> sets) {
  WorkingExercise e;
  e.id = id;
  e.name = id;
  e.sets = std::move(sets);
  return e;
}

WorkingDay day(const QString& id, const QString& name, std::optional<int> weekday, QList<WorkingExercise> ex = {}) {
  WorkingDay d;
  d.id = id;
  d.name = name;
  d.weekday = weekday;
  d.exercises = std::move(ex);
  return d;
}

// The copy is named Push unless a test passes another name, so the name check passes by default.
WorkingCopy copyWith(QList<WorkingDay> days, const QString& name = QStringLiteral("Push")) {
  WorkingCopy c;
  c.name = name;
  c.days = std::move(days);
  return c;
}

}  // namespace

// localId(ms) yields local-, the number, a dash and seven lowercase letters or digits. daysForSave
// replaces only such ids, walking each day's exercises and sets. Here exercise localId(1) becomes
// uuid-1, set localId(2) becomes uuid-2 and day localId(3) becomes uuid-3, while the server ids
// stay. Each exercise is linked to its day's final id, and a day's order is its position, so the
// second day gets 1.
TEST(WorkingCopyTest, LocalIdsHaveTheirShapeAndOnlyThoseAreReplacedOnSave) {
  const QString id = localId(1700000000123);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^local-1700000000123-[0-9a-z]{7}$")).match(id).hasMatch()) << id.toStdString();
  WorkingCopy c = copyWith({day(QStringLiteral("server-day"), QStringLiteral("Legs"), 1,
                                {exercise(localId(1), {set(QStringLiteral("server-set"), QStringLiteral("8")),
                                                       set(localId(2), QStringLiteral("6"))})}),
                            day(localId(3), QString(), 2)});
  counter = 0;
  const QList<RoutineDay> days = daysForSave(c, freshId);
  ASSERT_EQ(days.size(), 2);
  EXPECT_EQ(days[0].id, QStringLiteral("server-day"));
  EXPECT_EQ(days[0].exercises[0].id, QStringLiteral("uuid-1"));
  EXPECT_EQ(days[0].exercises[0].routineDayId, QStringLiteral("server-day"));
  EXPECT_EQ(days[0].exercises[0].exerciseSets[0].id, QStringLiteral("server-set"));
  EXPECT_EQ(days[0].exercises[0].exerciseSets[1].id, QStringLiteral("uuid-2"));
  EXPECT_EQ(days[1].id, QStringLiteral("uuid-3"));
  EXPECT_EQ(days[1].order, 1);
}

TEST(WorkingCopyTest, SaveConversionOfDaysAndSets) {
  // A day with only a weekday is stored as its code; rest reads whole digits only;
  // a warm-up and a working set summarise to the working one.
  WorkingCopy c = copyWith(
      {day(QStringLiteral("d1"), QString(), 0,
           {exercise(QStringLiteral("e1"),
                     {set(QStringLiteral("s1"), QStringLiteral(" 12 "), QStringLiteral("warmup"), QStringLiteral("90.5")),
                      set(QStringLiteral("s2"), QStringLiteral("8"), QStringLiteral("working"), QStringLiteral("-5")),
                      set(QStringLiteral("s3"), QStringLiteral("6"), QStringLiteral("working"), QStringLiteral(" 4000 "))})}),
       day(QStringLiteral("d2"), QStringLiteral("  Push  "), 3)});
  c.days[0].exercises[0].sets[1].weight = QStringLiteral("  ");
  c.days[0].exercises[0].sets[2].weight = QStringLiteral(" 80 kg ");
  const QList<RoutineDay> days = daysForSave(c, freshId);
  // Weekday 0 with a blank name is stored as day-6. Weekday 1 exports as day-0 and day-2 loads as
  // weekday 3, so the codes follow (weekday + 6) % 7.
  EXPECT_EQ(days[0].dayName, QStringLiteral("day-6"));
  EXPECT_EQ(days[0].weekday, 0);
  // The trimmed name is stored as the day name when it is not blank, even though the day also has
  // a weekday.
  EXPECT_EQ(days[1].dayName, QStringLiteral("Push"));
  const Exercise& e = days[0].exercises[0];
  ASSERT_EQ(e.exerciseSets.size(), 3);
  EXPECT_EQ(e.exerciseSets[0].reps, QStringLiteral("12"));
  EXPECT_EQ(e.exerciseSets[0].restSeconds, std::nullopt);  // 90.5
  EXPECT_EQ(e.exerciseSets[1].restSeconds, std::nullopt);  // -5
  EXPECT_EQ(e.exerciseSets[2].restSeconds, 4000);          // above the field's range, as typed
  // A weight of only spaces becomes absent, and any other weight is trimmed.
  EXPECT_EQ(e.exerciseSets[1].weight, std::nullopt);
  EXPECT_EQ(e.exerciseSets[2].weight, QStringLiteral("80 kg"));
  EXPECT_EQ(e.exerciseSets[2].setNumber, 3);
  // The exercise-level count includes the warm-up, so it is 3, while reps come from the first
  // working set, giving 8 and not the warm-up's 12.
  EXPECT_EQ(e.sets, 3);
  EXPECT_EQ(e.reps, QStringLiteral("8"));
  EXPECT_EQ(e.youtubeUrl, std::nullopt);
  EXPECT_EQ(e.notes, std::nullopt);
}

// Same rule at its smallest: the count of 2 includes the warm-up, and the reps of 8 come from the
// working set.
TEST(WorkingCopyTest, WarmUpAndWorkingSetSaveAsTwoSetsOfEight) {
  WorkingCopy c = copyWith({day(QStringLiteral("d"), QStringLiteral("A"), std::nullopt,
                                {exercise(QStringLiteral("e"), {set(QStringLiteral("a"), QStringLiteral("12"), QStringLiteral("warmup")),
                                                                set(QStringLiteral("b"), QStringLiteral("8"))})})});
  const Exercise e = daysForSave(c, freshId)[0].exercises[0];
  EXPECT_EQ(e.sets, 2);
  EXPECT_EQ(e.reps, QStringLiteral("8"));
}

TEST(WorkingCopyTest, RestText) {
  const struct {
    const char* text;
    std::optional<int> seconds;
  } cases[] = {{"90", 90}, {" 60 ", 60}, {"90.5", std::nullopt}, {"-5", std::nullopt}, {"", std::nullopt},
               {"abc", std::nullopt}, {"0", 0}, {"99999999999", std::nullopt}};
  // Only trimmed whole digits convert: a decimal, a sign, a blank, letters, or a number too large
  // for int all give nullopt, while 0 is kept as a value.
  for (const auto& c : cases) EXPECT_EQ(restSecondsFromText(QString::fromLatin1(c.text)), c.seconds) << c.text;
}

// firstSaveProblem reports one problem and stops at the first hit. It checks the routine name
// first, then every day for a name or weekday, and then reps set by set in day and exercise order.
// Name and day problems carry index -1. A reps problem carries the day index and exercise id, and
// reps fail when blank or longer than 20 characters, while exactly 20 pass. When the profile is
// not known, only the name is checked, so a copy whose only faults are day or reps problems yields
// an empty problem.
TEST(WorkingCopyTest, SaveChecksInTheirOrder) {
  const WorkingExercise blank = exercise(QStringLiteral("blank"), {set(QStringLiteral("s"), QStringLiteral("   "))});
  const WorkingExercise good = exercise(QStringLiteral("good"), {set(QStringLiteral("t"), QStringLiteral("8"))});
  const WorkingExercise tooLong =
      exercise(QStringLiteral("long"), {set(QStringLiteral("u"), QString(21, QLatin1Char('1')))});
  using K = SaveProblem::Kind;
  const struct {
    const char* what;
    WorkingCopy copy;
    bool profileKnown;
    SaveProblem expected;
  } cases[] = {
      {"blank name first", copyWith({day(QStringLiteral("d"), QString(), std::nullopt, {blank})}, QStringLiteral("  ")),
       true, {K::NameRequired, -1, {}}},
      {"a day without identity before reps", copyWith({day(QStringLiteral("a"), QStringLiteral("A"), 1, {blank}),
                                                       day(QStringLiteral("b"), QStringLiteral(" "), std::nullopt)}),
       true, {K::DayWithoutIdentity, -1, {}}},
      {"first blank reps in day order",
       copyWith({day(QStringLiteral("a"), QStringLiteral("A"), 1, {good}), day(QStringLiteral("b"), QString(), 2, {good, blank})}),
       true, {K::RepsInvalid, 1, QStringLiteral("blank")}},
      {"reps over twenty", copyWith({day(QStringLiteral("a"), QStringLiteral("A"), 1, {tooLong})}), true,
       {K::RepsInvalid, 0, QStringLiteral("long")}},
      {"twenty characters pass",
       copyWith({day(QStringLiteral("a"), QStringLiteral("A"), 1,
                     {exercise(QStringLiteral("x"), {set(QStringLiteral("v"), QString(20, QLatin1Char('1')))})})}),
       true, {}},
      {"day and reps wait for the profile", copyWith({day(QStringLiteral("b"), QString(), std::nullopt, {blank})}), false,
       {}},
  };
  for (const auto& c : cases) EXPECT_EQ(firstSaveProblem(c.copy, c.profileKnown), c.expected) << c.what;
}

// workingCopyFrom falls back to hypertrophy when the detail leaves progressionType unset and
// copies isActive. It turns a day-N name into a weekday with an empty name, so day-2 becomes 3. A
// legacy exercise with a set count and no set rows is expanded into that many sets, each with a
// local id from the given generator and the stored rest as text.
TEST(WorkingCopyTest, LoadingTurnsDayCodesIntoWeekdaysAndExpandsLegacyExercises) {
  RoutineDetail detail;
  detail.id = QStringLiteral("r");
  detail.name = QStringLiteral("Stored");
  detail.clientId = QStringLiteral("c1");
  detail.isActive = true;
  RoutineDay coded;
  coded.id = QStringLiteral("d1");
  coded.dayName = QStringLiteral("day-2");
  Exercise legacy;
  legacy.id = QStringLiteral("e1");
  legacy.name = QStringLiteral("Squat");
  legacy.sets = 2;
  legacy.reps = QStringLiteral("5");
  legacy.restSeconds = 120;
  coded.exercises.append(legacy);
  RoutineDay named;
  named.id = QStringLiteral("d2");
  named.dayName = QStringLiteral("Legs");
  named.weekday = 5;
  detail.routineDays = {coded, named};

  const WorkingCopy c = workingCopyFrom(detail, [] { return localId(5); });
  EXPECT_EQ(c.progressionType, QStringLiteral("hypertrophy"));
  EXPECT_TRUE(c.active);
  ASSERT_EQ(c.days.size(), 2);
  EXPECT_EQ(c.days[0].name, QString());
  EXPECT_EQ(c.days[0].weekday, 3);
  EXPECT_EQ(c.days[1].name, QStringLiteral("Legs"));
  ASSERT_EQ(c.days[0].exercises[0].sets.size(), 2);
  EXPECT_TRUE(isLocalId(c.days[0].exercises[0].sets[0].id));
  EXPECT_EQ(c.days[0].exercises[0].sets[1].rest, QStringLiteral("120"));
}

// The export model keeps the working ids and notes and turns an unnamed weekday 1 into day-0;
// exportBaseName falls back to routine for an empty name and keeps any other name as given.
TEST(WorkingCopyTest, ExportModelIsTheCopyAsShown) {
  WorkingCopy c = copyWith({day(QStringLiteral("d"), QString(), 1,
                                {exercise(QStringLiteral("e"), {set(QStringLiteral("s"), QStringLiteral("10"))})})},
                           QString());
  c.days[0].exercises[0].notes = QStringLiteral("Slow");
  const Routine r = exportModelOf(c);
  EXPECT_EQ(r.days[0].dayName, QStringLiteral("day-0"));
  EXPECT_EQ(r.days[0].exercises[0].notes, QStringLiteral("Slow"));
  EXPECT_EQ(r.days[0].exercises[0].exerciseSets[0].id, QStringLiteral("s"));
  EXPECT_EQ(exportBaseName(r.name), QStringLiteral("routine"));
  EXPECT_EQ(exportBaseName(QStringLiteral("Legs A")), QStringLiteral("Legs A"));
}

class BuilderModelTest : public ::testing::Test {
 protected:
  // The model gets a generator that always returns 1000, so every value it draws from it is the
  // same across the test.
  BuilderModel model{[] { return qint64(1000); }};
};

// The suggested weekday follows the last day by position, wrapping Saturday 6 to Sunday 0, and is
// Monday 1 when there are no days or the last day has no weekday. After moving the Tuesday day to
// the front, the day without a weekday is still last, so the answer stays 1.
TEST_F(BuilderModelTest, NewDayWeekdayFollowsTheLastDay) {
  EXPECT_EQ(model.newDayWeekday(), 1);  // empty routine: Monday
  model.addDay(QStringLiteral("Sat"), 6);
  EXPECT_EQ(model.newDayWeekday(), 0);  // after Saturday: Sunday
  model.addDay(QStringLiteral("Free"), std::nullopt);
  EXPECT_EQ(model.newDayWeekday(), 1);  // last without weekday: Monday
  model.addDay(QString(), 2);
  model.moveDay(2, 0);                  // position decides, not the highest weekday
  EXPECT_EQ(model.newDayWeekday(), 1);
}

// Picking a client when there was none makes the routine active, and clearing the client makes it
// inactive. Switching from one client to another keeps whatever active flag was there.
TEST_F(BuilderModelTest, ClientChoiceSwitchesActive) {
  const struct {
    std::optional<QString> from;
    bool activeBefore;
    std::optional<QString> to;
    bool activeAfter;
  } cases[] = {
      {std::nullopt, false, QStringLiteral("a"), true},
      {QStringLiteral("a"), true, std::nullopt, false},
      {QStringLiteral("a"), false, QStringLiteral("b"), false},
      {QStringLiteral("a"), true, QStringLiteral("b"), true},
  };
  for (const auto& c : cases) {
    WorkingCopy copy;
    copy.clientId = c.from;
    copy.active = c.activeBefore;
    model.load(copy);
    model.setClient(c.to);
    EXPECT_EQ(model.copy().active, c.activeAfter);
    EXPECT_EQ(model.copy().clientId, c.to);
  }
}

// Adding a day selects it, so index 2 after three adds. Deleting the selected last day moves the
// selection to the new last index and renumbers order. A new exercise starts with three sets and
// expanded. Deleting a set renumbers setNumber from 1, so the edited second set becomes first, and
// the last remaining set cannot be deleted.
TEST_F(BuilderModelTest, DeletesRenumberAndKeepTheSelectionInRange) {
  model.addDay(QStringLiteral("A"), 1);
  model.addDay(QStringLiteral("B"), 2);
  model.addDay(QStringLiteral("C"), 3);
  EXPECT_EQ(model.selectedDay(), 2);
  model.deleteDay(2);
  EXPECT_EQ(model.selectedDay(), 1);
  EXPECT_EQ(model.copy().days[1].order, 1);
  model.selectDay(0);
  const QString first = model.addExercise();
  const QString second = model.addExercise();
  EXPECT_TRUE(model.isExpanded(second));
  model.removeExercise(first);
  EXPECT_EQ(model.copy().days[0].exercises[0].order, 0);
  model.addSet(second);
  model.setSetField(second, 1, BuilderModel::SetField::Reps, QStringLiteral("6"));
  model.deleteSet(second, 0);
  const auto& sets = model.exercise(second)->sets;
  ASSERT_EQ(sets.size(), 3);
  EXPECT_EQ(sets[0].reps, QStringLiteral("6"));
  EXPECT_EQ(sets[0].setNumber, 1);
  EXPECT_EQ(sets[2].setNumber, 3);
  model.deleteSet(second, 0);
  model.deleteSet(second, 0);
  model.deleteSet(second, 0);  // the last set stays
  EXPECT_EQ(model.exercise(second)->sets.size(), 1);
}

// addSet continues from the last set: blank reps fall back to 10, the weight is copied, a blank
// RPE becomes 7 and a blank rest becomes 90. The type is set to working rather than copied.
// duplicateSet copies a set, type included, under a new id and appends it with the next set
// number.
TEST_F(BuilderModelTest, AddedAndDuplicatedSets) {
  model.addDay(QStringLiteral("A"), 1);
  const QString ex = model.addExercise();
  model.setSetField(ex, 2, BuilderModel::SetField::Reps, QStringLiteral("  "));
  model.setSetField(ex, 2, BuilderModel::SetField::Weight, QStringLiteral("40"));
  model.setSetField(ex, 2, BuilderModel::SetField::Rpe, QString());
  model.setSetField(ex, 2, BuilderModel::SetField::Rest, QString());
  model.setSetField(ex, 2, BuilderModel::SetField::Type, QStringLiteral("dropset"));
  model.addSet(ex);
  WorkingSet added = model.exercise(ex)->sets.last();
  EXPECT_EQ(added.setNumber, 4);
  EXPECT_EQ(added.reps, QStringLiteral("10"));
  EXPECT_EQ(added.weight, QStringLiteral("40"));
  EXPECT_EQ(added.rpe, 7);
  EXPECT_EQ(added.rest, QStringLiteral("90"));
  EXPECT_EQ(added.setType, QStringLiteral("working"));
  model.duplicateSet(ex, 2);
  const WorkingSet dup = model.exercise(ex)->sets.last();
  EXPECT_EQ(dup.setNumber, 5);
  EXPECT_EQ(dup.setType, QStringLiteral("dropset"));
  EXPECT_NE(dup.id, model.exercise(ex)->sets[2].id);
}

// moveDay to the same index returns false. A real move renumbers order and selects the moved day
// at its new index. New exercises go to that selected day, now index 2. moveExercise reorders
// within the day and renumbers, and it rejects an index past the day's exercises.
TEST_F(BuilderModelTest, MovesSelectTheMovedDayAndStayWithinTheDay) {
  model.addDay(QStringLiteral("A"), 1);
  model.addDay(QStringLiteral("B"), 2);
  model.addDay(QStringLiteral("C"), 3);
  EXPECT_FALSE(model.moveDay(1, 1));
  EXPECT_TRUE(model.moveDay(0, 2));
  EXPECT_EQ(model.selectedDay(), 2);
  QStringList names;
  for (const auto& d : model.copy().days) names << d.name + QString::number(d.order);
  EXPECT_EQ(names, (QStringList{QStringLiteral("B0"), QStringLiteral("C1"), QStringLiteral("A2")}));
  const QString x = model.addExercise();
  const QString y = model.addExercise();
  EXPECT_TRUE(model.moveExercise(y, 0));
  EXPECT_EQ(model.copy().days[2].exercises[0].id, y);
  EXPECT_EQ(model.copy().days[2].exercises[1].order, 1);
  EXPECT_FALSE(model.moveExercise(x, 5));
}

// Consecutive setName calls merge into one undo step until endTyping. Each structural edit is its
// own step. Repeated edits to the same set field merge, while a different set starts a new step.
// dirtyChanged fires once for the whole sequence, because the model leaves its clean state only
// once.
TEST_F(BuilderModelTest, UndoRedoAcrossTypingAndStructure) {
  QSignalSpy dirty(&model, &BuilderModel::dirtyChanged);
  model.setName(QStringLiteral("P"));
  model.setName(QStringLiteral("Pu"));
  model.setName(QStringLiteral("Push"));  // one typing step
  model.endTyping();
  model.addDay(QStringLiteral("A"), 1);   // one structural step
  const QString ex = model.addExercise();
  model.setSetField(ex, 0, BuilderModel::SetField::Reps, QStringLiteral("1"));
  model.setSetField(ex, 0, BuilderModel::SetField::Reps, QStringLiteral("12"));
  model.setSetField(ex, 1, BuilderModel::SetField::Reps, QStringLiteral("9"));  // another field: a new step
  EXPECT_EQ(dirty.count(), 1);

  // markSaved clears dirty without clearing history, and undoing past the save makes the model
  // dirty again.
  model.markSaved();
  EXPECT_FALSE(model.isDirty());
  ASSERT_TRUE(model.canUndo());  // a save keeps the history

  model.undo();
  // Set 1 goes back to the default 10 while set 0 keeps 12, showing the two steps were separate.
  EXPECT_EQ(model.exercise(ex)->sets[1].reps, QStringLiteral("10"));
  EXPECT_EQ(model.exercise(ex)->sets[0].reps, QStringLiteral("12"));
  EXPECT_TRUE(model.isDirty());
  model.undo();
  // The merged edits to 1 and 12 undo together, back to the default 10.
  EXPECT_EQ(model.exercise(ex)->sets[0].reps, QStringLiteral("10"));
  model.undo();  // the exercise
  EXPECT_EQ(model.exercise(ex), nullptr);
  model.undo();  // the day
  EXPECT_TRUE(model.copy().days.isEmpty());
  EXPECT_EQ(model.copy().name, QStringLiteral("Push"));
  model.undo();  // the whole name
  EXPECT_EQ(model.copy().name, QString());
  EXPECT_FALSE(model.canUndo());

  model.redo();
  model.redo();
  EXPECT_EQ(model.copy().days.size(), 1);
  EXPECT_EQ(model.copy().name, QStringLiteral("Push"));
  model.setName(QStringLiteral("Pull"));  // a new edit drops the redo steps
  EXPECT_FALSE(model.canRedo());
}

// The exercise is added to the second day, which the last addDay selected. After selecting day 0
// and collapsing the exercise, reveal moves the selection back to the problem's day 1 and expands
// the exercise so the blank reps are visible.
TEST_F(BuilderModelTest, RevealSelectsTheDayAndExpandsTheExercise) {
  model.setName(QStringLiteral("Legs"));
  model.addDay(QStringLiteral("A"), 1);
  model.addDay(QStringLiteral("B"), 2);
  const QString ex = model.addExercise();
  model.setExpanded(ex, false);
  model.selectDay(0);
  model.setSetField(ex, 0, BuilderModel::SetField::Reps, QStringLiteral(" "));
  const SaveProblem problem = firstSaveProblem(model.copy(), true);
  ASSERT_EQ(problem.kind, SaveProblem::Kind::RepsInvalid);
  model.reveal(problem);
  EXPECT_EQ(model.selectedDay(), 1);
  EXPECT_TRUE(model.isExpanded(ex));
}
