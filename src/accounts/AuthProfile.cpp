/*
 * Builds the screen-facing AuthProfile from either the local mirror's row or the backend's JSON
 * row. fromBackend keeps a text field only when its JSON value is a string, so null, missing or
 * numeric values become nullopt. It also keeps the whole row in columns. fromLocal leaves phone,
 * preferences and columns at their defaults.
 */
#include "accounts/AuthProfile.h"

#include <QDateTime>

#include "lib/db/model/Profile.h"

namespace novaro::accounts {

namespace {

std::optional<QString> optionalString(const QJsonValue& value) {
  // Only string values are kept; null, missing, numbers and objects all give nullopt.
  if (value.isString()) return value.toString();
  return std::nullopt;
}

}  // namespace

std::optional<QJsonObject> normalizeNotificationPrefs(const QJsonValue& value) {
  if (value.isObject()) return value.toObject();
  return std::nullopt;
}

AuthProfile AuthProfile::fromLocal(const db::Profile& row) {
  AuthProfile profile;
  profile.id = row.id;
  profile.email = row.email;
  profile.fullName = row.fullName;
  profile.role = row.role;
  profile.avatarUrl = row.avatarUrl;
  profile.language = row.language;
  // An invalid local time becomes an empty string. A valid one is converted to UTC with
  // milliseconds.
  profile.createdAt = row.createdAt.isValid() ? row.createdAt.toUTC().toString(Qt::ISODateWithMs) : QString();
  profile.updatedAt = row.updatedAt;
  return profile;
}

AuthProfile AuthProfile::fromBackend(const QJsonObject& row) {
  AuthProfile profile;
  profile.id = row.value(QLatin1String("id")).toString();
  profile.email = row.value(QLatin1String("email")).toString();
  profile.fullName = optionalString(row.value(QLatin1String("full_name")));
  profile.role = row.value(QLatin1String("role")).toString();
  profile.avatarUrl = optionalString(row.value(QLatin1String("avatar_url")));
  // A missing or non-string language falls back to "en".
  profile.language = row.value(QLatin1String("language")).toString(QStringLiteral("en"));
  profile.phone = optionalString(row.value(QLatin1String("phone")));
  profile.notificationPrefs = normalizeNotificationPrefs(row.value(QLatin1String("notification_prefs")));
  // A created_at that is not a string becomes an empty string.
  profile.createdAt = row.value(QLatin1String("created_at")).toString();
  profile.updatedAt = optionalString(row.value(QLatin1String("updated_at")));
  // Keeps unmapped columns reachable. Because the defaulted operator== compares this field too, a
  // backend-built profile never equals a locally built one.
  profile.columns = row;
  return profile;
}

}  // namespace novaro::accounts
