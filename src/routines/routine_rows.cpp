/*
 * Converts between the local database's row structs and the routine model's values in both
 * directions, one pair of functions for each level of the tree (day, exercise, set). Nesting is
 * never carried across, so callers load and save each level on its own.
 */
#include "routines/routine_rows.h"

namespace novaro::routines {

// The exercises list starts empty; the caller attaches the day's exercises from their own rows.
RoutineDay dayOf(const db::RoutineDay& row) {
  return RoutineDay{row.id, row.routineId, row.dayName, row.weekday, row.order, {}};
}

db::RoutineDay dayRow(const RoutineDay& day) {
  return db::RoutineDay{day.id, day.routineId, day.dayName, day.weekday, day.order, std::nullopt, false, std::nullopt};
}

// Copied field by field, leaving exerciseSets empty: the sets come from exercise_sets rows through
// setOf.
Exercise exerciseOf(const db::Exercise& row) {
  Exercise exercise;
  exercise.id = row.id;
  exercise.routineDayId = row.routineDayId;
  exercise.name = row.name;
  exercise.youtubeUrl = row.youtubeUrl;
  exercise.sets = row.sets;
  exercise.reps = row.reps;
  exercise.weight = row.weight;
  exercise.restSeconds = row.restSeconds;
  exercise.notes = row.notes;
  exercise.order = row.order;
  exercise.targetRpe = row.targetRpe;
  return exercise;
}

db::Exercise exerciseRow(const Exercise& exercise) {
  db::Exercise row;
  row.id = exercise.id;
  row.routineDayId = exercise.routineDayId;
  row.name = exercise.name;
  row.youtubeUrl = exercise.youtubeUrl;
  row.sets = exercise.sets;
  row.reps = exercise.reps;
  row.weight = exercise.weight;
  row.restSeconds = exercise.restSeconds;
  row.notes = exercise.notes;
  row.order = exercise.order;
  row.targetRpe = exercise.targetRpe;
  return row;
}

ExerciseSet setOf(const db::ExerciseSet& row) {
  // Positional braces: the argument order must follow the declaration order of ExerciseSet's
  // fields, or values land in the wrong members.
  return ExerciseSet{row.id,        row.exerciseId,  row.setNumber, row.reps, row.weight,
                     row.targetRpe, row.restSeconds, row.setType,   row.notes};
}

db::ExerciseSet setRow(const ExerciseSet& set) {
  db::ExerciseSet row;
  row.id = set.id;
  row.exerciseId = set.exerciseId;
  row.setNumber = set.setNumber;
  row.reps = set.reps;
  row.weight = set.weight;
  row.targetRpe = set.targetRpe;
  row.restSeconds = set.restSeconds;
  row.setType = set.setType;
  row.notes = set.notes;
  return row;
}

}  // namespace novaro::routines
