#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace novaro::db {
struct Profile;
}

namespace novaro::accounts {

// The signed-in trainer's profile as screens read it.
struct AuthProfile {
  QString id;
  QString email;
  std::optional<QString> fullName;
  QString role;  // trainer, client or nutritionist
  std::optional<QString> avatarUrl;
  QString language = QStringLiteral("en");
  std::optional<QString> phone;
  std::optional<QJsonObject> notificationPrefs;
  QString createdAt;  // ISO-8601
  std::optional<QString> updatedAt;
  // Every column of the backend row (empty for a record read locally).
  QJsonObject columns;

  bool isTrainer() const { return role == QLatin1String("trainer"); }

  // From the local mirror: no phone, no preferences, the stored time as ISO-8601.
  static AuthProfile fromLocal(const db::Profile& row);
  // From the backend row.
  static AuthProfile fromBackend(const QJsonObject& row);

  bool operator==(const AuthProfile&) const = default;
};

// Preferences are kept only when they are a JSON object.
std::optional<QJsonObject> normalizeNotificationPrefs(const QJsonValue& value);

}  // namespace novaro::accounts
