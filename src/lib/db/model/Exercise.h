#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace novaro::db {

// A row of exercises, child of a routine day; sets to targetRpe summarise its sets.
struct Exercise {
  QString id;
  QString routineDayId;
  QString name;
  std::optional<QString> youtubeUrl;
  int sets = 0;
  QString reps;
  std::optional<QString> weight;
  std::optional<int> restSeconds;
  std::optional<QString> notes;
  int order = 0;
  std::optional<int> targetRpe;
  std::optional<QDateTime> syncedAt;
  bool pendingSync = false;
  std::optional<QDateTime> deletedAt;

  friend bool operator==(const Exercise&, const Exercise&) = default;
};

}  // namespace novaro::db
