#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "lib/db/Table.h"
#include "lib/db/model/Exercise.h"
#include "lib/db/model/ExerciseLog.h"
#include "lib/db/model/ExerciseSet.h"
#include "lib/db/model/ExerciseSetLog.h"
#include "lib/db/model/ProfessionalClient.h"
#include "lib/db/model/Profile.h"
#include "lib/db/model/Routine.h"
#include "lib/db/model/RoutineDay.h"
#include "lib/db/model/RoutineTree.h"

namespace novaro {
class Clock;
}

namespace novaro::db {

class Database;

// Whether nested reads include rows deleted locally but not yet pushed.
enum class Tombstones { Include, Exclude };

// The typed access layer over the eight model tables, with the relations
// routine -> days -> exercises -> sets and each child's parent.
class ObjectLayer final {
 public:
  explicit ObjectLayer(const Clock& clock);

  const Table<Profile>& profiles() const { return m_profiles; }
  const Table<ProfessionalClient>& professionalClients() const { return m_professionalClients; }
  const Table<Routine>& routines() const { return m_routines; }
  const Table<RoutineDay>& routineDays() const { return m_routineDays; }
  const Table<Exercise>& exercises() const { return m_exercises; }
  const Table<ExerciseSet>& exerciseSets() const { return m_exerciseSets; }
  const Table<ExerciseLog>& exerciseLogs() const { return m_exerciseLogs; }
  const Table<ExerciseSetLog>& exerciseSetLogs() const { return m_exerciseSetLogs; }

  // One routine with its children; none when no routine has that id (or it is
  // a tombstone and those are excluded).
  std::optional<RoutineTree> routineTree(Database& db, const QString& routineId, Tombstones tombstones) const;
  // The children of many routines in three statements, keeping the given order.
  std::vector<RoutineTree> routineTrees(Database& db, std::vector<Routine> routines, Tombstones tombstones) const;

  // The "one" side of each relation.
  std::optional<Routine> routineOf(Database& db, const RoutineDay& day) const;
  std::optional<RoutineDay> routineDayOf(Database& db, const Exercise& exercise) const;
  std::optional<Exercise> exerciseOf(Database& db, const ExerciseSet& set) const;
  std::optional<Exercise> exerciseOf(Database& db, const ExerciseLog& log) const;

 private:
  Table<Profile> m_profiles;
  Table<ProfessionalClient> m_professionalClients;
  Table<Routine> m_routines;
  Table<RoutineDay> m_routineDays;
  Table<Exercise> m_exercises;
  Table<ExerciseSet> m_exerciseSets;
  Table<ExerciseLog> m_exerciseLogs;
  Table<ExerciseSetLog> m_exerciseSetLogs;
};

}  // namespace novaro::db
