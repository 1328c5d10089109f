#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace novaro::db {

// A row of exercise_logs: a workout a client logged (pulled, never written by the trainer).
struct ExerciseLog {
  QString id;
  std::optional<QString> exerciseId;
  std::optional<QString> exerciseNameSnapshot;
  QString clientId;
  QDateTime completedAt;    // invalid: the current time on insert
  QString difficultyLevel;  // easy, medium or hard
  std::optional<int> actualSets;
  std::optional<QString> actualReps;
  std::optional<QString> actualWeight;
  std::optional<QString> notes;
  std::optional<QDateTime> syncedAt;
  bool pendingSync = false;

  friend bool operator==(const ExerciseLog&, const ExerciseLog&) = default;
};

}  // namespace novaro::db
