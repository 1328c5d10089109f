#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace novaro::backend {

// The signed-in account as the auth service describes it. `json` keeps every field it sent.
struct User {
  QString id;
  QString email;
  QString phone;
  QString role;
  QDateTime createdAt;
  QDateTime lastSignInAt;
  QJsonObject userMetadata;
  QJsonObject appMetadata;
  QJsonObject json;

  // Null when the object has no user id.
  static std::optional<User> fromJson(const QJsonObject& object);
};

// An access token, the refresh token that renews it and its expiry.
struct Session {
  QString accessToken;
  QString refreshToken;
  QString tokenType = QStringLiteral("bearer");
  qint64 expiresIn = 0;  // seconds
  qint64 expiresAt = 0;  // Unix seconds, by our own clock
  User user;

  // A session only when access_token, refresh_token and expiry are all there. A fresh
  // answer's expiry is measured from `receivedAtMs` (our clock), so a skewed server clock
  // cannot make a token look expired; stored sessions keep their `expires_at`.
  static std::optional<Session> fromJson(const QJsonObject& object, qint64 receivedAtMs);
  static std::optional<Session> fromStoredJson(const QJsonObject& object);
  QJsonObject toJson() const;

  qint64 expiresAtMs() const { return expiresAt * 1000; }
};

// Claims of a JWT without checking its signature (the client only reads `exp` and `sub`).
std::optional<QJsonObject> decodeJwtClaims(const QString& token);

// Service timestamps: "Z" or "+00:00", zero to nine fractional digits.
QDateTime parseServerTime(const QString& text);

}  // namespace novaro::backend
