#pragma once

#include <vector>

#include "lib/db/model/Exercise.h"
#include "lib/db/model/ExerciseSet.h"
#include "lib/db/model/Routine.h"
#include "lib/db/model/RoutineDay.h"

namespace novaro::db {

// A routine with its days (by order), each day's exercises (by order) and
// each exercise's sets (by set number).
struct RoutineTree {
  struct ExerciseNode {
    Exercise exercise;
    std::vector<ExerciseSet> sets;
  };
  struct DayNode {
    RoutineDay day;
    std::vector<ExerciseNode> exercises;
  };
  Routine routine;
  std::vector<DayNode> days;
};

}  // namespace novaro::db
