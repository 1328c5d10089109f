#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace novaro::db {

// A row of routine_days, child of a routine.
struct RoutineDay {
  QString id;
  QString routineId;
  QString dayName;             // a name or a day code
  std::optional<int> weekday;  // 0 = Sunday ... 6 = Saturday
  int order = 0;
  std::optional<QDateTime> syncedAt;
  bool pendingSync = false;
  std::optional<QDateTime> deletedAt;

  friend bool operator==(const RoutineDay&, const RoutineDay&) = default;
};

}  // namespace novaro::db
