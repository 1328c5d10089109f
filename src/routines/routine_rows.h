#pragma once

#include "lib/db/model/Exercise.h"
#include "lib/db/model/ExerciseSet.h"
#include "lib/db/model/RoutineDay.h"
#include "lib/routines/RoutineModel.h"

namespace novaro::routines {

// The one mapping between the mirror's rows and the routine tree's values. Rows made
// from values carry no sync state (not pending, never synced, alive); the caller sets it.
// An exercise's row holds no sets: those are rows of their own.
RoutineDay dayOf(const db::RoutineDay& row);
db::RoutineDay dayRow(const RoutineDay& day);
Exercise exerciseOf(const db::Exercise& row);
db::Exercise exerciseRow(const Exercise& exercise);
ExerciseSet setOf(const db::ExerciseSet& row);
db::ExerciseSet setRow(const ExerciseSet& set);

}  // namespace novaro::routines
