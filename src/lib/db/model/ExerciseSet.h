#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace novaro::db {

// A row of exercise_sets: the prescription of one set of an exercise.
struct ExerciseSet {
  QString id;
  QString exerciseId;
  int setNumber = 1;
  QString reps;
  std::optional<QString> weight;  // column target_weight
  std::optional<int> targetRpe;
  std::optional<int> restSeconds;
  QString setType = QStringLiteral("working");
  std::optional<QString> notes;
  std::optional<QDateTime> syncedAt;
  bool pendingSync = false;
  std::optional<QDateTime> deletedAt;

  friend bool operator==(const ExerciseSet&, const ExerciseSet&) = default;
};

}  // namespace novaro::db
