#pragma once

// The builder's working copy of a routine: every field held as the text the user
// typed, plus the pure rules that load it from the store, check it before a save
// and turn it into what the store saves and the exports write.

#include <QList>
#include <QString>
#include <optional>

#include "lib/routines/RoutineModel.h"
#include "routines/RoutineState.h"
#include "lib/routines/programming.h"

namespace novaro::routines {

struct WorkingSet {
  QString id;
  int setNumber = 1;
  QString reps;
  QString weight;
  std::optional<int> rpe;
  QString rest;
  QString setType = QStringLiteral("working");
  QString notes;

  bool operator==(const WorkingSet&) const = default;
};

struct WorkingExercise {
  QString id;
  QString name;
  QString youtubeUrl;
  QString notes;
  int order = 0;
  QList<WorkingSet> sets;

  bool operator==(const WorkingExercise&) const = default;
};

struct WorkingDay {
  QString id;
  QString name;
  std::optional<int> weekday;
  int order = 0;
  QList<WorkingExercise> exercises;

  bool operator==(const WorkingDay&) const = default;
};

struct WorkingCopy {
  QString name;
  std::optional<QString> clientId;
  bool active = false;
  QString progressionType = QString::fromLatin1(DEFAULT_PROGRESSION_TYPE);
  QList<WorkingDay> days;

  bool operator==(const WorkingCopy&) const = default;
};

// "local-" + milliseconds + "-" + seven random base-36 characters: rows made on
// the screen, replaced by fresh UUIDs when saved.
QString localId(qint64 nowMs);
bool isLocalId(const QString& id);

// A new routine, preselected for a client when one is given (and then active).
WorkingCopy newWorkingCopy(const std::optional<QString>& clientId);

// A stored routine as the screen edits it: day codes become weekdays with an empty
// name; exercises without set rows get their legacy columns expanded.
WorkingCopy workingCopyFrom(const RoutineDetail& routine, const IdGenerator& newLocalId);

WorkingSet workingSetFrom(const ExerciseSet& set);
WorkingExercise workingExerciseFrom(const Exercise& exercise);

// The rest text as seconds when, trimmed, it is digits only; otherwise none.
std::optional<int> restSecondsFromText(const QString& text);

// What can stop a save before anything is written, in the order it is checked.
struct SaveProblem {
  enum class Kind { None, NameRequired, DayWithoutIdentity, RepsInvalid };
  Kind kind = Kind::None;
  int dayIndex = -1;       // RepsInvalid: the day to select
  QString exerciseId;      // RepsInvalid: the exercise to expand

  bool operator==(const SaveProblem&) const = default;
};
// Name first; the day and reps checks only once the trainer's profile is known.
SaveProblem firstSaveProblem(const WorkingCopy& copy, bool profileKnown);

// The working set as a prescription at `position` (0-based).
ExerciseSet prescriptionOf(const WorkingSet& set, int position);

// The days as the structure save takes them: `local-` ids replaced by fresh ones
// from `newId`, every order the position, stored day names.
QList<RoutineDay> daysForSave(const WorkingCopy& copy, const IdGenerator& newId);
RoutinePatch patchForSave(const WorkingCopy& copy);

// What the exports and the printed page read: the copy as shown, saved or not.
Routine exportModelOf(const WorkingCopy& copy);

// "routine" when the name is blank, else the name as typed.
QString exportBaseName(const QString& routineName);

}  // namespace novaro::routines
