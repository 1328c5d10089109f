#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace novaro::db {

// A row of routines.
struct Routine {
  QString id;
  QString trainerId;
  std::optional<QString> clientId;
  QString name;
  bool isActive = false;
  std::optional<QString> progressionType;
  QDateTime createdAt;  // invalid: the current time on insert
  QDateTime updatedAt;  // invalid: the current time on insert
  std::optional<QDateTime> syncedAt;
  bool pendingSync = false;
  std::optional<QDateTime> deletedAt;  // a local delete not yet pushed

  friend bool operator==(const Routine&, const Routine&) = default;
};

}  // namespace novaro::db
