/*
 * Assembles routines into nested trees of days, exercises and sets with one query per level,
 * however many routines are passed. Each level's parent ids go in as a single JSON array
 * parameter. Hash maps from id to position then route each child row into its parent's vector. The
 * same Tombstones choice filters every level, so a live child under an excluded parent never
 * appears.
 */
#include "lib/db/ObjectLayer.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include "lib/db/Database.h"

namespace novaro::db {

namespace {

// A list of ids as one parameter, read back in SQL with json_each.
QString idArray(const QStringList& ids) {
  // For example {"a","b"} becomes ["a","b"]: one bound parameter however many ids there are.
  QJsonArray array;
  for (const QString& id : ids) array.append(id);
  return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QString alive(Tombstones tombstones) {
  return tombstones == Tombstones::Exclude ? QStringLiteral(" AND \"deleted_at\" IS NULL") : QString();
}

}  // namespace

ObjectLayer::ObjectLayer(const Clock& clock)
    : m_profiles(clock),
      m_professionalClients(clock),
      m_routines(clock),
      m_routineDays(clock),
      m_exercises(clock),
      m_exerciseSets(clock),
      m_exerciseLogs(clock),
      m_exerciseSetLogs(clock) {}

std::optional<RoutineTree> ObjectLayer::routineTree(Database& db, const QString& routineId,
                                                    Tombstones tombstones) const {
  auto routine = m_routines.first(db, QStringLiteral("\"id\" = ?") + alive(tombstones), {routineId});
  if (!routine) return std::nullopt;
  std::vector<Routine> one;
  one.push_back(std::move(*routine));
  // One routine in gives exactly one tree out, so front() exists.
  return std::move(routineTrees(db, std::move(one), tombstones).front());
}

std::vector<RoutineTree> ObjectLayer::routineTrees(Database& db, std::vector<Routine> routines,
                                                   Tombstones tombstones) const {
  std::vector<RoutineTree> trees;
  trees.reserve(routines.size());
  QHash<QString, std::size_t> treeOf;
  QStringList routineIds;
  for (Routine& routine : routines) {
    routineIds.append(routine.id);
    // For a repeated routine id the later insert replaces the earlier position, so all children go
    // to the last tree with that id.
    treeOf.insert(routine.id, trees.size());
    trees.push_back({std::move(routine), {}});
  }
  if (trees.empty()) return trees;

  // Ordered by routine, then order, then id, so each tree's days are appended in their set order,
  // with equal orders broken by id.
  const auto days =
      m_routineDays.select(db, QStringLiteral("\"routine_id\" IN (SELECT value FROM json_each(?))") + alive(tombstones),
                           {idArray(routineIds)}, QStringLiteral("\"routine_id\", \"order\", \"id\""));
  QHash<QString, std::pair<std::size_t, std::size_t>> dayAt;  // day id -> (tree, day)
  QStringList dayIds;
  for (const RoutineDay& day : days) {
    // Every day was selected by one of these routine ids, so the lookup finds its tree.
    auto& tree = trees[treeOf.value(day.routineId)];
    dayAt.insert(day.id, {treeOf.value(day.routineId), tree.days.size()});
    dayIds.append(day.id);
    tree.days.push_back({day, {}});
  }
  if (dayIds.isEmpty()) return trees;

  const auto exercises = m_exercises.select(
      db, QStringLiteral("\"routine_day_id\" IN (SELECT value FROM json_each(?))") + alive(tombstones),
      {idArray(dayIds)}, QStringLiteral("\"routine_day_id\", \"order\", \"id\""));
  QHash<QString, RoutineTree::ExerciseNode*> exerciseNode;
  QStringList exerciseIds;
  // Sizes first, so the nodes do not move while pointers to them are kept.
  QHash<QString, int> perDay;
  // For example three exercises on day A and one on day B reserve 3 and 1 slots. The pushes below
  // then never reallocate, and each &list.back() stays valid.
  for (const Exercise& exercise : exercises) ++perDay[exercise.routineDayId];
  for (auto it = perDay.cbegin(); it != perDay.cend(); ++it) {
    const auto [tree, day] = dayAt.value(it.key());
    trees[tree].days[day].exercises.reserve(static_cast<std::size_t>(it.value()));
  }
  for (const Exercise& exercise : exercises) {
    const auto [tree, day] = dayAt.value(exercise.routineDayId);
    auto& list = trees[tree].days[day].exercises;
    list.push_back({exercise, {}});
    exerciseNode.insert(exercise.id, &list.back());
    exerciseIds.append(exercise.id);
  }
  if (exerciseIds.isEmpty()) return trees;

  const auto sets = m_exerciseSets.select(
      db, QStringLiteral("\"exercise_id\" IN (SELECT value FROM json_each(?))") + alive(tombstones),
      {idArray(exerciseIds)}, QStringLiteral("\"exercise_id\", \"set_number\", \"id\""));
  // Sets arrive ordered by exercise and set_number, and each was selected by an id stored in
  // exerciseNode above.
  for (const ExerciseSet& set : sets) exerciseNode.value(set.exerciseId)->sets.push_back(set);
  return trees;
}

// These parent lookups read by id with no tombstone filter, so a locally deleted parent is still
// returned.
std::optional<Routine> ObjectLayer::routineOf(Database& db, const RoutineDay& day) const {
  return m_routines.findById(db, day.routineId);
}

std::optional<RoutineDay> ObjectLayer::routineDayOf(Database& db, const Exercise& exercise) const {
  return m_routineDays.findById(db, exercise.routineDayId);
}

std::optional<Exercise> ObjectLayer::exerciseOf(Database& db, const ExerciseSet& set) const {
  return m_exercises.findById(db, set.exerciseId);
}

std::optional<Exercise> ObjectLayer::exerciseOf(Database& db, const ExerciseLog& log) const {
  // A log without an exercise id gives none without running a query.
  if (!log.exerciseId) return std::nullopt;
  return m_exercises.findById(db, *log.exerciseId);
}

}  // namespace novaro::db
