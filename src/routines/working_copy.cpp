/*
 * Converts routines between the stored model and the builder's text-only working copy.
 * workingCopyFrom loads a RoutineDetail into text fields, and firstSaveProblem checks a copy.
 * daysForSave and patchForSave build what the structure save writes, swapping screen-made local
 * ids for fresh ones. exportModelOf builds the same tree for exports but keeps every id as it is.
 * exerciseOf, shared by both paths, renumbers sets and derives each exercise's summary columns
 * from its sets.
 */
#include "routines/working_copy.h"

#include <QRandomGenerator>

namespace novaro::routines {

QString localId(qint64 nowMs) {
  // 36 characters for indices 0 to 35; bounded(36) never reaches the terminating NUL.
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  QString suffix;
  suffix.reserve(7);
  for (int i = 0; i < 7; ++i) suffix.append(QLatin1Char(kDigits[QRandomGenerator::global()->bounded(36)]));
  // Example: nowMs 1234 gives "local-1234-" followed by the seven characters.
  return QStringLiteral("local-") + QString::number(nowMs) + QLatin1Char('-') + suffix;
}

bool isLocalId(const QString& id) { return id.startsWith(QLatin1String("local-")); }

WorkingCopy newWorkingCopy(const std::optional<QString>& clientId) {
  WorkingCopy copy;
  // An empty client id counts as none and leaves the copy inactive.
  if (clientId && !clientId->isEmpty()) {
    copy.clientId = clientId;
    copy.active = true;
  }
  return copy;
}

WorkingSet workingSetFrom(const ExerciseSet& set) {
  WorkingSet working;
  working.id = set.id;
  working.setNumber = set.setNumber;
  working.reps = set.reps;
  // Absent optionals become empty text and rest seconds become decimal text (90 becomes "90"),
  // which restSecondsFromText reads back.
  working.weight = set.weight.value_or(QString());
  working.rpe = set.targetRpe;
  working.rest = set.restSeconds ? QString::number(*set.restSeconds) : QString();
  working.setType = normalizeSetType(set.setType);
  working.notes = set.notes.value_or(QString());
  return working;
}

WorkingExercise workingExerciseFrom(const Exercise& exercise) {
  WorkingExercise working;
  working.id = exercise.id;
  working.name = exercise.name;
  working.youtubeUrl = exercise.youtubeUrl.value_or(QString());
  working.notes = exercise.notes.value_or(QString());
  working.order = exercise.order;
  return working;
}

WorkingCopy workingCopyFrom(const RoutineDetail& routine, const IdGenerator& newLocalId) {
  WorkingCopy copy;
  copy.name = routine.name;
  // An empty client id becomes none; an absent or empty progression type becomes the default.
  copy.clientId = routine.clientId && !routine.clientId->isEmpty() ? routine.clientId : std::nullopt;
  copy.active = routine.isActive;
  copy.progressionType = routine.progressionType && !routine.progressionType->isEmpty()
                             ? *routine.progressionType
                             : QString::fromLatin1(DEFAULT_PROGRESSION_TYPE);
  for (const RoutineDay& day : routine.routineDays) {
    WorkingDay working;
    working.id = day.id;
    working.name = editableDayName(day.dayName);
    working.weekday = parseRoutineDay(day.dayName, day.weekday).weekday;
    working.order = day.order;
    for (const Exercise& exercise : day.exercises) {
      WorkingExercise we = workingExerciseFrom(exercise);
      // Sets come from programmedSets, which is given newLocalId, not straight from
      // exercise.exerciseSets.
      for (const ExerciseSet& set : programmedSets(exercise, newLocalId)) we.sets.append(workingSetFrom(set));
      working.exercises.append(std::move(we));
    }
    copy.days.append(std::move(working));
  }
  return copy;
}

std::optional<int> restSecondsFromText(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  // Only ASCII digits pass, so "+5", "-5" and "1.5" give none, even though toInt would accept the
  // signed ones.
  for (const QChar c : trimmed) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
  }
  bool ok = false;
  const int value = trimmed.toInt(&ok);
  // toInt fails on overflow, so "99999999999" passes the digit check but still gives none.
  return ok ? std::optional<int>(value) : std::nullopt;
}

SaveProblem firstSaveProblem(const WorkingCopy& copy, bool profileKnown) {
  // The name is checked before the profile, so a blank name is reported even while the profile is
  // unknown.
  if (copy.name.trimmed().isEmpty()) return {SaveProblem::Kind::NameRequired, -1, {}};
  if (!profileKnown) return {};
  for (const WorkingDay& day : copy.days) {
    if (!dayHasIdentity(day.name, day.weekday)) return {SaveProblem::Kind::DayWithoutIdentity, -1, {}};
  }
  for (int d = 0; d < copy.days.size(); ++d) {
    for (const WorkingExercise& exercise : copy.days.at(d).exercises) {
      for (const WorkingSet& set : exercise.sets) {
        // The first bad set, scanning days, exercises and sets in order, decides the day index and
        // exercise id reported.
        if (!isValidRepsText(set.reps)) return {SaveProblem::Kind::RepsInvalid, d, exercise.id};
      }
    }
  }
  return {};
}

ExerciseSet prescriptionOf(const WorkingSet& set, int position) {
  ExerciseSet out;
  out.id = set.id;
  // The number comes from the position, not from set.setNumber, so sets are renumbered 1, 2, 3...
  // in list order.
  out.setNumber = position + 1;
  out.reps = set.reps.trimmed();
  out.weight = optionalText(set.weight);
  out.targetRpe = set.rpe;
  out.restSeconds = restSecondsFromText(set.rest);
  out.setType = normalizeSetType(set.setType);
  out.notes = optionalText(set.notes);
  return out;
}

namespace {

std::optional<QString> unlessBlank(const QString& text) {
  return text.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Empty ids also get a fresh one. Example: "local-12-abc1234" gets newId(), while an id without
// the prefix is kept.
QString savedId(const QString& id, const IdGenerator& newId) { return isLocalId(id) || id.isEmpty() ? newId() : id; }

// A null `newId` keeps the sets' ids as given, local ones included; exportModelOf relies on this.
Exercise exerciseOf(const WorkingExercise& working, int position, const QString& id, const QString& dayId,
                    const IdGenerator* newId) {
  Exercise exercise;
  exercise.id = id;
  exercise.routineDayId = dayId;
  exercise.name = working.name;
  exercise.youtubeUrl = unlessBlank(working.youtubeUrl);
  exercise.notes = unlessBlank(working.notes);
  exercise.order = position;
  for (int s = 0; s < working.sets.size(); ++s) {
    ExerciseSet set = prescriptionOf(working.sets.at(s), s);
    if (newId) set.id = savedId(set.id, *newId);
    set.exerciseId = id;
    exercise.exerciseSets.append(std::move(set));
  }
  // The exercise's own sets, reps, weight, rest and RPE columns are derived by summarizeSets from
  // the set list just built, so they match it.
  const SetSummary summary = summarizeSets(exercise.exerciseSets);
  exercise.sets = summary.sets;
  exercise.reps = summary.reps;
  exercise.weight = summary.weight;
  exercise.restSeconds = summary.restSeconds;
  exercise.targetRpe = summary.targetRpe;
  return exercise;
}

}  // namespace

QList<RoutineDay> daysForSave(const WorkingCopy& copy, const IdGenerator& newId) {
  QList<RoutineDay> days;
  for (int d = 0; d < copy.days.size(); ++d) {
    const WorkingDay& working = copy.days.at(d);
    RoutineDay day;
    day.id = savedId(working.id, newId);
    day.dayName = storedDayName(working.name, working.weekday);
    day.weekday = working.weekday;
    // Order is the list position (days 0, 1, 2... and exercises likewise through exerciseOf),
    // whatever `order` the working copy held.
    day.order = d;
    for (int e = 0; e < working.exercises.size(); ++e) {
      const WorkingExercise& exercise = working.exercises.at(e);
      day.exercises.append(exerciseOf(exercise, e, savedId(exercise.id, newId), day.id, &newId));
    }
    days.append(std::move(day));
  }
  return days;
}

RoutinePatch patchForSave(const WorkingCopy& copy) {
  RoutinePatch patch;
  // The name is trimmed here but not in exportModelOf; progressionType is always set, never left
  // empty.
  patch.name = copy.name.trimmed();
  patch.clientId = copy.clientId;
  patch.isActive = copy.active;
  patch.progressionType = std::optional<QString>(copy.progressionType);
  return patch;
}

Routine exportModelOf(const WorkingCopy& copy) {
  Routine routine;
  // The name stays untrimmed, and ids are kept as they are, local ones included; no new ids are
  // drawn.
  routine.name = copy.name;
  routine.clientId = copy.clientId;
  routine.isActive = copy.active;
  routine.progressionType = copy.progressionType;
  for (int d = 0; d < copy.days.size(); ++d) {
    const WorkingDay& working = copy.days.at(d);
    RoutineDay day;
    day.id = working.id;
    day.dayName = storedDayName(working.name, working.weekday);
    day.weekday = working.weekday;
    day.order = d;
    for (int e = 0; e < working.exercises.size(); ++e)
      day.exercises.append(exerciseOf(working.exercises.at(e), e, working.exercises.at(e).id, day.id, nullptr));
    routine.days.append(std::move(day));
  }
  return routine;
}

QString exportBaseName(const QString& routineName) {
  // A whitespace-only name counts as blank; otherwise the name is returned untrimmed.
  return routineName.trimmed().isEmpty() ? QStringLiteral("routine") : routineName;
}

}  // namespace novaro::routines
