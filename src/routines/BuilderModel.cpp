/*
 * Holds the routine being edited as a WorkingCopy, with the selected day, the expanded exercise
 * ids and the undo and redo history. Editing methods check their input, record an undo step,
 * change the copy, mark it dirty through touch and emit the signal for what changed. Structural
 * edits each push a step. Typed edits share one step while the same field key keeps being typed,
 * and a structural step or a day selection ends that run. load and reload replace the copy without
 * pushing a step, and undo and redo swap whole snapshots.
 */
#include "routines/BuilderModel.h"

#include <utility>

namespace novaro::routines {

namespace {

// Enough to undo a long session; the oldest steps go first.
constexpr int kMaxUndoSteps = 200;

// Orders follow list positions and set numbers count from 1, so every removal or move renumbers
// afterwards.
void renumberDays(QList<WorkingDay>& days) {
  for (int i = 0; i < days.size(); ++i) days[i].order = i;
}

void renumberExercises(QList<WorkingExercise>& exercises) {
  for (int i = 0; i < exercises.size(); ++i) exercises[i].order = i;
}

void renumberSets(QList<WorkingSet>& sets) {
  for (int i = 0; i < sets.size(); ++i) sets[i].setNumber = i + 1;
}

WorkingSet defaultWorkingSet(const QString& id, int number) {
  WorkingSet set;
  set.id = id;
  set.setNumber = number;
  set.reps = QString::fromLatin1(DEFAULT_SET_REPS);
  set.rpe = DEFAULT_SET_RPE;
  set.rest = QString::number(DEFAULT_SET_REST_SECONDS);
  set.setType = QString::fromLatin1(DEFAULT_SET_TYPE);
  return set;
}

}  // namespace

BuilderModel::BuilderModel(std::function<qint64()> nowMs, QObject* parent)
    : QObject(parent), m_nowMs(std::move(nowMs)) {}

QString BuilderModel::newId() const { return localId(m_nowMs ? m_nowMs() : 0); }

void BuilderModel::load(WorkingCopy copy) {
  m_copy = std::move(copy);
  m_selectedDay = 0;
  m_expanded.clear();
  m_typingKey.clear();
  Q_EMIT settingsChanged();
  Q_EMIT structureChanged();
}

// Expansion is carried over by position, not by id. If the second exercise of day 0 was expanded,
// the second exercise of day 0 in the new copy is expanded, whatever its id. The selected day is
// kept while it still exists; otherwise the first day is selected.
void BuilderModel::reload(WorkingCopy copy) {
  QSet<QString> expanded;
  for (int d = 0; d < m_copy.days.size() && d < copy.days.size(); ++d) {
    const auto& before = m_copy.days.at(d).exercises;
    const auto& after = copy.days.at(d).exercises;
    for (int e = 0; e < before.size() && e < after.size(); ++e) {
      if (m_expanded.contains(before.at(e).id)) expanded.insert(after.at(e).id);
    }
  }
  const int selected = m_selectedDay;
  m_copy = std::move(copy);
  m_selectedDay = selected < m_copy.days.size() ? selected : 0;
  m_expanded = expanded;
  m_typingKey.clear();
  Q_EMIT settingsChanged();
  Q_EMIT structureChanged();
}

const WorkingDay* BuilderModel::selectedDayData() const {
  if (m_selectedDay < 0 || m_selectedDay >= m_copy.days.size()) return nullptr;
  return &m_copy.days.at(m_selectedDay);
}

void BuilderModel::selectDay(int index) {
  if (index < 0 || index >= m_copy.days.size() || index == m_selectedDay) return;
  m_selectedDay = index;
  m_typingKey.clear();
  Q_EMIT selectionChanged();
}

void BuilderModel::setExpanded(const QString& exerciseId, bool expanded) {
  // Returns early when nothing would change, so expandedChanged fires only on a real change.
  if (expanded == m_expanded.contains(exerciseId)) return;
  if (expanded)
    m_expanded.insert(exerciseId);
  else
    m_expanded.remove(exerciseId);
  Q_EMIT expandedChanged(exerciseId);
}

bool BuilderModel::anyExpandedInSelectedDay() const {
  const WorkingDay* day = selectedDayData();
  if (!day) return false;
  for (const WorkingExercise& exercise : day->exercises) {
    if (m_expanded.contains(exercise.id)) return true;
  }
  return false;
}

void BuilderModel::markSaved() {
  if (!m_dirty) return;
  m_dirty = false;
  Q_EMIT dirtyChanged(false);
}

// dirtyChanged fires only on the flip from clean to dirty, not on every edit.
void BuilderModel::touch() {
  if (m_dirty) return;
  m_dirty = true;
  Q_EMIT dirtyChanged(true);
}

void BuilderModel::pushUndo() {
  m_undo.append(snapshot());
  // At most 200 steps are kept, and a 201st drops the oldest. A new step clears redo, because
  // those states no longer follow from the current one.
  if (m_undo.size() > kMaxUndoSteps) m_undo.removeFirst();
  m_redo.clear();
  Q_EMIT historyChanged();
}

void BuilderModel::beginStructural() {
  m_typingKey.clear();
  pushUndo();
}

// Edits with the same key form one undo step. Typing "abc" into the name pushes once, before "a".
// A different key, or a structural edit that clears the key, makes the next keystroke push again.
void BuilderModel::beginTyping(const QString& key) {
  if (key == m_typingKey) return;
  m_typingKey = key;
  pushUndo();
}

// Clearing the typing key makes the first keystroke after undo or redo start its own step. The
// copy is marked dirty even when it returns to the saved state.
void BuilderModel::restore(const Snapshot& snap) {
  m_copy = snap.copy;
  m_selectedDay = snap.selectedDay;
  m_expanded = snap.expanded;
  m_typingKey.clear();
  touch();
  Q_EMIT settingsChanged();
  Q_EMIT structureChanged();
  Q_EMIT historyChanged();
}

void BuilderModel::undo() {
  if (m_undo.isEmpty()) return;
  // The current state goes onto redo before the older one is restored, so redo can return to it;
  // redo mirrors this with undo.
  m_redo.append(snapshot());
  restore(m_undo.takeLast());
}

void BuilderModel::redo() {
  if (m_redo.isEmpty()) return;
  m_undo.append(snapshot());
  restore(m_redo.takeLast());
}

// ---------------------------------------------------------------------------
// Settings

void BuilderModel::setName(const QString& name) {
  if (name == m_copy.name) return;
  beginTyping(QStringLiteral("name"));
  m_copy.name = name;
  touch();
  Q_EMIT settingsChanged();
}

void BuilderModel::setClient(const std::optional<QString>& clientId) {
  // An empty id counts as no client. Removing the client deactivates the routine, and giving a
  // client to a routine without one activates it. Switching between clients keeps the flag.
  const std::optional<QString> next = clientId && !clientId->isEmpty() ? clientId : std::nullopt;
  if (next == m_copy.clientId) return;
  beginStructural();
  if (!next)
    m_copy.active = false;
  else if (!m_copy.clientId)
    m_copy.active = true;
  m_copy.clientId = next;
  touch();
  Q_EMIT settingsChanged();
}

void BuilderModel::setActive(bool active) {
  if (active == m_copy.active) return;
  beginStructural();
  m_copy.active = active;
  touch();
  Q_EMIT settingsChanged();
}

void BuilderModel::setProgressionType(const QString& type) {
  if (type == m_copy.progressionType) return;
  beginStructural();
  m_copy.progressionType = type;
  touch();
  Q_EMIT settingsChanged();
}

// ---------------------------------------------------------------------------
// Days

int BuilderModel::newDayWeekday() const {
  // The weekday comes from nextWeekday of the last day's weekday, or of none when there are no
  // days.
  return nextWeekday(m_copy.days.isEmpty() ? std::nullopt : m_copy.days.last().weekday);
}

void BuilderModel::addDay(const QString& name, std::optional<int> weekday) {
  beginStructural();
  WorkingDay day;
  day.id = newId();
  day.name = name.trimmed();
  // A weekday that isWeekday rejects is stored as none. The new day becomes the selected one.
  day.weekday = isWeekday(weekday) ? weekday : std::nullopt;
  day.order = static_cast<int>(m_copy.days.size());
  m_copy.days.append(day);
  m_selectedDay = static_cast<int>(m_copy.days.size()) - 1;
  touch();
  Q_EMIT structureChanged();
}

void BuilderModel::editDay(int index, const QString& name, std::optional<int> weekday) {
  if (index < 0 || index >= m_copy.days.size()) return;
  beginStructural();
  m_copy.days[index].name = name.trimmed();
  m_copy.days[index].weekday = isWeekday(weekday) ? weekday : std::nullopt;
  touch();
  Q_EMIT structureChanged();
}

void BuilderModel::deleteDay(int index) {
  if (index < 0 || index >= m_copy.days.size()) return;
  beginStructural();
  m_copy.days.removeAt(index);
  renumberDays(m_copy.days);
  // Only a selection past the end moves. Deleting the selected last of three days moves the
  // selection to index 1. Deleting an earlier day keeps the index, which then points at the
  // following day. With no days left, the selection is 0.
  if (m_selectedDay >= m_copy.days.size()) m_selectedDay = m_copy.days.isEmpty() ? 0 : int(m_copy.days.size()) - 1;
  touch();
  Q_EMIT structureChanged();
}

bool BuilderModel::moveDay(int from, int to) {
  const int count = static_cast<int>(m_copy.days.size());
  if (from < 0 || from >= count || to < 0 || to >= count || from == to) return false;
  beginStructural();
  m_copy.days.move(from, to);
  renumberDays(m_copy.days);
  // The selection follows the moved day to its new index.
  m_selectedDay = to;
  touch();
  Q_EMIT structureChanged();
  return true;
}

// ---------------------------------------------------------------------------
// Exercises

WorkingExercise* BuilderModel::findExercise(const QString& exerciseId) {
  for (WorkingDay& day : m_copy.days) {
    for (WorkingExercise& exercise : day.exercises) {
      if (exercise.id == exerciseId) return &exercise;
    }
  }
  return nullptr;
}

const WorkingExercise* BuilderModel::exercise(const QString& exerciseId) const {
  return const_cast<BuilderModel*>(this)->findExercise(exerciseId);
}

std::pair<int, int> BuilderModel::locate(const QString& exerciseId) const {
  for (int d = 0; d < m_copy.days.size(); ++d) {
    const auto& exercises = m_copy.days.at(d).exercises;
    for (int e = 0; e < exercises.size(); ++e) {
      if (exercises.at(e).id == exerciseId) return {d, e};
    }
  }
  // Callers test only the day index for -1.
  return {-1, -1};
}

QString BuilderModel::addExercise() {
  // Without a selected day, nothing is added and the id is empty. The exercise gets
  // DEFAULT_EXERCISE_SET_COUNT default sets, each with its own id, and opens expanded.
  if (m_selectedDay < 0 || m_selectedDay >= m_copy.days.size()) return {};
  beginStructural();
  WorkingDay& day = m_copy.days[m_selectedDay];
  WorkingExercise exercise;
  exercise.id = newId();
  exercise.order = static_cast<int>(day.exercises.size());
  for (int number = 1; number <= DEFAULT_EXERCISE_SET_COUNT; ++number)
    exercise.sets.append(defaultWorkingSet(newId(), number));
  day.exercises.append(exercise);
  m_expanded.insert(exercise.id);
  touch();
  Q_EMIT structureChanged();
  return exercise.id;
}

void BuilderModel::removeExercise(const QString& exerciseId) {
  const auto [d, e] = locate(exerciseId);
  if (d < 0) return;
  beginStructural();
  m_copy.days[d].exercises.removeAt(e);
  renumberExercises(m_copy.days[d].exercises);
  m_expanded.remove(exerciseId);
  touch();
  Q_EMIT structureChanged();
}

bool BuilderModel::moveExercise(const QString& exerciseId, int to) {
  const auto [d, e] = locate(exerciseId);
  if (d < 0) return false;
  const qsizetype count = m_copy.days.at(d).exercises.size();
  // `to` is a position within the same day, so exercises cannot move across days here.
  if (to < 0 || to >= count || to == e) return false;
  beginStructural();
  auto& exercises = m_copy.days[d].exercises;
  exercises.move(e, to);
  renumberExercises(exercises);
  touch();
  Q_EMIT structureChanged();
  return true;
}

void BuilderModel::setExerciseField(const QString& exerciseId, ExerciseField field, const QString& value) {
  WorkingExercise* exercise = findExercise(exerciseId);
  if (!exercise) return;
  const auto fieldOf = [field](WorkingExercise& e) -> QString& {
    // Name and YoutubeUrl pick their own fields; every other field writes notes.
    return field == ExerciseField::Name ? e.name : field == ExerciseField::YoutubeUrl ? e.youtubeUrl : e.notes;
  };
  if (fieldOf(*exercise) == value) return;
  // The key joins the exercise id and the field number, so each field of each exercise is its own
  // typing run.
  beginTyping(exerciseId + QLatin1Char(':') + QString::number(int(field)));
  // Found again: the undo step shares the tree until this write detaches it.
  fieldOf(*findExercise(exerciseId)) = value;
  touch();
  Q_EMIT exerciseEdited(exerciseId);
}

// ---------------------------------------------------------------------------
// Sets

void BuilderModel::addSet(const QString& exerciseId) {
  WorkingExercise* exercise = findExercise(exerciseId);
  if (!exercise) return;
  beginStructural();
  // The exercise is found again after the undo step is taken, as in setExerciseField.
  exercise = findExercise(exerciseId);
  WorkingSet set = defaultWorkingSet(newId(), static_cast<int>(exercise->sets.size()) + 1);
  if (!exercise->sets.isEmpty()) {
    const WorkingSet& last = exercise->sets.last();
    // Carries over the last set's non-blank reps, weight, RPE and rest, so a new set repeats the
    // previous one. Notes and set type keep their defaults.
    if (!last.reps.trimmed().isEmpty()) set.reps = last.reps;
    if (!last.weight.trimmed().isEmpty()) set.weight = last.weight;
    if (last.rpe) set.rpe = last.rpe;
    if (!last.rest.trimmed().isEmpty()) set.rest = last.rest;
  }
  exercise->sets.append(set);
  touch();
  Q_EMIT setsChanged(exerciseId);
  Q_EMIT exerciseEdited(exerciseId);
}

void BuilderModel::duplicateSet(const QString& exerciseId, int index) {
  WorkingExercise* exercise = findExercise(exerciseId);
  if (!exercise || index < 0 || index >= exercise->sets.size()) return;
  beginStructural();
  exercise = findExercise(exerciseId);
  WorkingSet set = exercise->sets.at(index);
  set.id = newId();
  // The copy goes to the end with the next number, not beside its source, so no renumbering is
  // needed.
  set.setNumber = static_cast<int>(exercise->sets.size()) + 1;
  exercise->sets.append(set);
  touch();
  Q_EMIT setsChanged(exerciseId);
  Q_EMIT exerciseEdited(exerciseId);
}

void BuilderModel::deleteSet(const QString& exerciseId, int index) {
  WorkingExercise* exercise = findExercise(exerciseId);
  // The last set of an exercise stays.
  if (!exercise || index < 0 || index >= exercise->sets.size() || exercise->sets.size() <= 1) return;
  beginStructural();
  exercise = findExercise(exerciseId);
  exercise->sets.removeAt(index);
  renumberSets(exercise->sets);
  touch();
  Q_EMIT setsChanged(exerciseId);
  Q_EMIT exerciseEdited(exerciseId);
}

void BuilderModel::setSetField(const QString& exerciseId, int index, SetField field, const QString& value) {
  WorkingExercise* exercise = findExercise(exerciseId);
  if (!exercise || index < 0 || index >= exercise->sets.size()) return;
  WorkingSet next = exercise->sets.at(index);
  switch (field) {
    case SetField::Type:
      next.setType = normalizeSetType(value);
      break;
    case SetField::Reps:
      next.reps = value;
      break;
    case SetField::Weight:
      next.weight = value;
      break;
    case SetField::Rpe: {
      bool ok = false;
      // Text that is not an integer clears the RPE instead of keeping the old one, so "" and "8.5"
      // both give none.
      const int rpe = value.toInt(&ok);
      next.rpe = ok ? std::optional<int>(rpe) : std::nullopt;
      break;
    }
    case SetField::Rest:
      next.rest = value;
      break;
    case SetField::Notes:
      next.notes = value;
      break;
  }
  // Whole sets are compared, so a type that normalizeSetType maps to the current one records no
  // step. A repeated non-integer RPE also records none.
  if (next == exercise->sets.at(index)) return;
  // Choices are one step each; typed text one step per field.
  if (field == SetField::Type || field == SetField::Rpe)
    beginStructural();
  else
    beginTyping(next.id + QLatin1Char(':') + QString::number(int(field)));
  // The write goes through a fresh lookup, because the earlier pointer was taken before the undo
  // step.
  findExercise(exerciseId)->sets[index] = next;
  touch();
  Q_EMIT setEdited(exerciseId, index, field);
}

void BuilderModel::reveal(const SaveProblem& problem) {
  // Only a reps problem is revealed, and no undo step is recorded. For another valid day, it
  // selects that day and expands the exercise with one structureChanged and no selectionChanged.
  // Otherwise, including an out-of-range day index, it only expands the exercise.
  if (problem.kind != SaveProblem::Kind::RepsInvalid) return;
  if (problem.dayIndex >= 0 && problem.dayIndex < m_copy.days.size() && problem.dayIndex != m_selectedDay) {
    m_selectedDay = problem.dayIndex;
    m_expanded.insert(problem.exerciseId);
    Q_EMIT structureChanged();
    return;
  }
  setExpanded(problem.exerciseId, true);
}

}  // namespace novaro::routines
