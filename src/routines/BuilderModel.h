#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

#include "routines/working_copy.h"

namespace novaro::routines {

// The builder's decisions without widgets: the working copy and its edits, the
// selected day, the expanded exercises, the dirty flag and the undo history.
//
// Undo steps: typing in one field is one step until the field is left
// (endTyping) or another field or structure is edited; every structural change
// (add, delete, move, duplicate) is one step. Undo and redo count as edits for
// the dirty flag; a save clears the flag but keeps the history.
class BuilderModel final : public QObject {
  Q_OBJECT

 public:
  enum class SetField { Type, Reps, Weight, Rpe, Rest, Notes };
  enum class ExerciseField { Name, YoutubeUrl, Notes };

  // `nowMs` stamps the `local-` ids of new rows.
  explicit BuilderModel(std::function<qint64()> nowMs, QObject* parent = nullptr);

  const WorkingCopy& copy() const { return m_copy; }
  // Replaces the working copy (a load): selection back to the first day, nothing
  // expanded, the dirty flag and the history untouched.
  void load(WorkingCopy copy);
  // The same routine again (after a save the store holds new ids): the selected day
  // and the expanded exercises stay where they were by position.
  void reload(WorkingCopy copy);

  int selectedDay() const { return m_selectedDay; }
  const WorkingDay* selectedDayData() const;
  void selectDay(int index);
  bool isExpanded(const QString& exerciseId) const { return m_expanded.contains(exerciseId); }
  void setExpanded(const QString& exerciseId, bool expanded);
  bool anyExpandedInSelectedDay() const;

  bool isDirty() const { return m_dirty; }
  void markSaved();

  // Settings row.
  void setName(const QString& name);
  // No client turns the active switch off; a first client turns it on.
  void setClient(const std::optional<QString>& clientId);
  void setActive(bool active);
  void setProgressionType(const QString& type);

  // Days. The weekday a new day is offered: the one after the last day's.
  int newDayWeekday() const;
  void addDay(const QString& name, std::optional<int> weekday);
  void editDay(int index, const QString& name, std::optional<int> weekday);
  void deleteDay(int index);
  // Moves and selects the day; false when nothing moved.
  bool moveDay(int from, int to);

  // Exercises of the selected day (moves stay within the exercise's own day).
  QString addExercise();
  void removeExercise(const QString& exerciseId);
  bool moveExercise(const QString& exerciseId, int to);
  void setExerciseField(const QString& exerciseId, ExerciseField field, const QString& value);

  // Sets.
  void addSet(const QString& exerciseId);
  void duplicateSet(const QString& exerciseId, int index);
  void deleteSet(const QString& exerciseId, int index);
  // Type and Rpe take the value as text ("warmup", "" for no RPE, "8").
  void setSetField(const QString& exerciseId, int index, SetField field, const QString& value);

  const WorkingExercise* exercise(const QString& exerciseId) const;
  // Day position and exercise position of an exercise; -1 when unknown.
  std::pair<int, int> locate(const QString& exerciseId) const;

  // Shows the problem that stopped a save: selects its day, expands its exercise.
  void reveal(const SaveProblem& problem);

  bool canUndo() const { return !m_undo.isEmpty(); }
  bool canRedo() const { return !m_redo.isEmpty(); }
  void undo();
  void redo();
  // The field being typed in was left: the next keystroke starts a new step.
  void endTyping() { m_typingKey.clear(); }

 Q_SIGNALS:
  // Days, exercises or the selection changed shape: rebuild the panels.
  void structureChanged();
  // Another day was selected: only the day panel changes.
  void selectionChanged();
  // Name, client, active switch or progression type.
  void settingsChanged();
  // One exercise's sets were added or removed (its table reshapes).
  void setsChanged(const QString& exerciseId);
  // A value of one exercise changed (header summary, fields).
  void exerciseEdited(const QString& exerciseId);
  // One value of one set changed: only its cell (its row for the type) needs drawing again.
  void setEdited(const QString& exerciseId, int index, novaro::routines::BuilderModel::SetField field);
  void expandedChanged(const QString& exerciseId);
  void dirtyChanged(bool dirty);
  void historyChanged();

 private:
  struct Snapshot {
    WorkingCopy copy;
    int selectedDay = 0;
    QSet<QString> expanded;
  };
  Snapshot snapshot() const { return {m_copy, m_selectedDay, m_expanded}; }
  // Records an undo step for a structural change.
  void beginStructural();
  // Records an undo step unless the same field is still being typed in.
  void beginTyping(const QString& key);
  void pushUndo();
  void touch();
  void restore(const Snapshot& snap);
  WorkingExercise* findExercise(const QString& exerciseId);
  QString newId() const;

  std::function<qint64()> m_nowMs;
  WorkingCopy m_copy;
  int m_selectedDay = 0;
  QSet<QString> m_expanded;
  bool m_dirty = false;
  QList<Snapshot> m_undo;
  QList<Snapshot> m_redo;
  QString m_typingKey;
};

}  // namespace novaro::routines
