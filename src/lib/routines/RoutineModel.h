#pragma once

// Plain value types for a routine tree as the programming rules, the routine
// store, the builder and the exports see it: a routine holds ordered days, a day
// ordered exercises, an exercise ordered set prescriptions. Field names follow
// the local table model; timestamps and sync flags are storage concerns and
// live with the database layer, not here.

#include <QList>
#include <QString>
#include <optional>

namespace novaro::routines {

// One set prescription (table exercise_sets).
struct ExerciseSet {
  QString id;
  QString exerciseId;
  int setNumber = 1;                  // 1-based position within the exercise
  QString reps;                       // free text: "10", "8-12", "AMRAP"
  std::optional<QString> weight;      // column target_weight; null when blank
  std::optional<int> targetRpe;
  std::optional<int> restSeconds;
  QString setType = QStringLiteral("working");
  std::optional<QString> notes;

  bool operator==(const ExerciseSet&) const = default;
};

// One exercise of a day (table exercises) with its sets. `sets`, `reps`,
// `weight`, `restSeconds` and `targetRpe` are the one-line legacy summary,
// rewritten from the sets on every save (see summarizeSets).
struct Exercise {
  QString id;
  QString routineDayId;
  QString name;
  std::optional<QString> youtubeUrl;
  int sets = 0;
  QString reps;
  std::optional<QString> weight;
  std::optional<int> restSeconds;
  std::optional<QString> notes;
  int order = 0;                      // 0-based position within the day
  std::optional<int> targetRpe;
  QList<ExerciseSet> exerciseSets;

  bool operator==(const Exercise&) const = default;
};

// One training day (table routine_days) with its exercises.
struct RoutineDay {
  QString id;
  QString routineId;
  QString dayName;                    // free name, legacy day code, or empty
  std::optional<int> weekday;         // 0 = Sunday ... 6 = Saturday
  int order = 0;                      // 0-based position within the routine
  QList<Exercise> exercises;

  bool operator==(const RoutineDay&) const = default;
};

// A routine (table routines) with its days.
struct Routine {
  QString id;
  QString trainerId;
  std::optional<QString> clientId;    // none: a template of the trainer
  QString name;
  bool isActive = false;
  std::optional<QString> progressionType;
  QList<RoutineDay> days;

  bool operator==(const Routine&) const = default;
};

}  // namespace novaro::routines
