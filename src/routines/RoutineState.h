#pragma once

// The routine store's state and the values its operations take and give.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "lib/routines/RoutineModel.h"

namespace novaro::routines {

// One routine as lists show it. Times are ISO-8601 UTC texts of the stored whole seconds.
struct RoutineSummary {
  QString id;
  QString trainerId;
  std::optional<QString> clientId;  // none: a template of the trainer
  QString name;
  bool isActive = false;
  std::optional<QString> progressionType;
  QString createdAt;
  QString updatedAt;

  bool operator==(const RoutineSummary&) const = default;
};

// A routine with its live days, exercises and sets, each level in order.
struct RoutineDetail : RoutineSummary {
  QList<RoutineDay> routineDays;

  bool operator==(const RoutineDetail&) const = default;
};

struct RoutineState {
  QList<RoutineSummary> routines;         // not tombstoned, newest first
  QList<RoutineSummary> backlogRoutines;  // the same without a client
  std::optional<RoutineDetail> currentRoutine;
  bool isLoadingRoutines = false;
  bool isLoadingDetail = false;
  std::optional<QString> error;  // user text of the last failure

  bool operator==(const RoutineState&) const = default;
};

// What sign-out resets the store to.
RoutineState initialRoutineState();

// Fields to change on a routine; an outer none leaves the field alone.
struct RoutinePatch {
  std::optional<QString> name;
  std::optional<bool> isActive;
  std::optional<std::optional<QString>> clientId;
  std::optional<std::optional<QString>> progressionType;
};

struct DayPatch {
  std::optional<QString> dayName;
  std::optional<std::optional<int>> weekday;
  std::optional<int> order;
};

// A new exercise under a day; the optional values are stored as null when absent.
struct NewExercise {
  QString routineDayId;
  QString name;
  int sets = 0;
  QString reps;
  std::optional<QString> weight;
  std::optional<int> restSeconds;
  std::optional<QString> youtubeUrl;
  std::optional<QString> notes;
  std::optional<int> targetRpe;
  int order = 0;
};

struct ExercisePatch {
  std::optional<QString> routineDayId;
  std::optional<QString> name;
  std::optional<int> sets;
  std::optional<QString> reps;
  std::optional<std::optional<QString>> weight;
  std::optional<std::optional<int>> restSeconds;
  std::optional<std::optional<QString>> youtubeUrl;
  std::optional<std::optional<QString>> notes;
  std::optional<std::optional<int>> targetRpe;
  std::optional<int> order;
};

enum class AssignMode { Assign, Copy };

struct AssignOptions {
  QString trainerId;
  AssignMode mode = AssignMode::Assign;
  QHash<QString, bool> replaceActive;  // client id -> switch the client's other routines off
};

// The outcome for one client of a bulk assignment.
struct AssignResult {
  QString targetId;                 // the client id
  bool ok = false;
  std::optional<QString> warning;   // the routine was given but not activated
  std::optional<QString> error;     // nothing was given to this client

  bool operator==(const AssignResult&) const = default;
};

}  // namespace novaro::routines
