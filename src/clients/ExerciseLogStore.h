#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace novaro::db {
class LocalDatabase;
}

namespace novaro::clients {

// One set a client checked off within a logged exercise.
struct SetLogEntry {
  int setNumber = 0;
  int actualReps = 0;
  std::optional<QString> actualWeight;

  friend bool operator==(const SetLogEntry&, const SetLogEntry&) = default;
};

// One logged exercise with its name, its current prescription and its set logs.
struct ExerciseLogRecord {
  QString id;
  std::optional<QString> exerciseId;  // none when the programmed exercise was deleted
  std::optional<QString> exerciseNameSnapshot;
  QString clientId;
  int setsCompleted = 0;   // 0 when not recorded
  QString repsCompleted;   // "" when not recorded
  std::optional<QString> weightUsed;
  QString difficultyLevel;  // easy, medium or hard
  std::optional<QString> notes;
  QDateTime completedAt;  // both logged_at and created_at
  QString loggedAt;       // ISO-8601 (UTC)
  QString createdAt;      // ISO-8601 (UTC)

  QString exerciseName;  // the snapshot, else the exercise's current name, else "Unknown"
  bool isDeletedExercise = false;
  // The exercise's current prescription; none when it is not in the local database.
  std::optional<int> setsProgrammed;
  std::optional<QString> repsProgrammed;
  std::optional<QString> weightProgrammed;
  bool programmedIsCurrent = false;
  std::vector<SetLogEntry> setLogs;  // ascending set number

  friend bool operator==(const ExerciseLogRecord&, const ExerciseLogRecord&) = default;
};

// The logs of one load, held once and shared with whoever shows them (a long history is
// not copied per screen). Reads like a const vector.
class ExerciseLogList final {
 public:
  using Records = std::vector<ExerciseLogRecord>;

  ExerciseLogList();
  explicit ExerciseLogList(Records records);

  std::size_t size() const { return m_records->size(); }
  bool empty() const { return m_records->empty(); }
  const ExerciseLogRecord& operator[](std::size_t index) const { return (*m_records)[index]; }
  Records::const_iterator begin() const { return m_records->begin(); }
  Records::const_iterator end() const { return m_records->end(); }
  const std::shared_ptr<const Records>& shared() const { return m_records; }

 private:
  std::shared_ptr<const Records> m_records;
};

struct ExerciseLogState {
  ExerciseLogList exerciseLogs;
  bool isLoadingLogs = false;
  std::optional<QString> error;  // user text of the last failure
};

// The workouts one client logged, read from the local mirror (pulled only; never written here).
class ExerciseLogStore final : public QObject {
  Q_OBJECT

 public:
  explicit ExerciseLogStore(db::LocalDatabase& database, QObject* parent = nullptr);

  const ExerciseLogState& state() const { return m_state; }

  // The client's logs, newest first; with a routine id only those of that routine's
  // exercises (deleted days and exercises included). A failure sets `error` and is raised.
  QCoro::Task<void> loadExerciseLogs(QString clientId, std::optional<QString> routineId = std::nullopt);

  // Back to the empty state (sign-out).
  void reset();

 Q_SIGNALS:
  void changed();

 private:
  std::vector<ExerciseLogRecord> readLogs(const QString& clientId, const std::optional<QString>& routineId);

  db::LocalDatabase& m_database;
  ExerciseLogState m_state;
};

}  // namespace novaro::clients
