#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace novaro::db {

// A row of profiles: the trainer's own profile and those of the trainer's clients.
struct Profile {
  QString id;
  QString email;
  std::optional<QString> fullName;
  QString role;  // trainer, client or nutritionist
  std::optional<QString> avatarUrl;
  QString language = QStringLiteral("en");  // en, es or it
  QDateTime createdAt;                      // invalid: the current time on insert
  std::optional<QString> updatedAt;         // the server's ISO-8601 text as received
  std::optional<QDateTime> syncedAt;
  bool pendingSync = false;

  friend bool operator==(const Profile&, const Profile&) = default;
};

}  // namespace novaro::db
