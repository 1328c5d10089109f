#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace novaro::db {

// A row of exercise_set_logs: one set a client checked off (pulled only).
struct ExerciseSetLog {
  QString id;
  std::optional<QString> exerciseId;
  QString clientId;
  std::optional<QString> exerciseLogId;
  int setNumber = 1;
  int actualReps = 0;
  std::optional<QString> actualWeight;
  std::optional<int> actualRpe;
  std::optional<QString> notes;
  QDateTime loggedAt;
  std::optional<QDateTime> serverCreatedAt;
  std::optional<QDateTime> syncedAt;
  bool pendingSync = false;

  friend bool operator==(const ExerciseSetLog&, const ExerciseSetLog&) = default;
};

}  // namespace novaro::db
