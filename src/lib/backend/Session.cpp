/*
 * Reads auth responses into User and Session values and writes sessions back for storage. fromJson
 * dates the expiry from the moment the response arrived, while fromStoredJson takes the stored
 * expires_at as is; toJson writes both fields and the user object as received, so a stored session
 * reads back through fromStoredJson.
 */
#include "lib/backend/Session.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace novaro::backend {

QDateTime parseServerTime(const QString& text) {
  if (text.isEmpty()) return {};
  // Up to nine fractional digits arrive; keep milliseconds (truncated) so every form parses alike.
  static const QRegularExpression fraction(QStringLiteral(R"(^(\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}:\d{2})(\.\d+)?(.*)$)"));
  const auto match = fraction.match(text.trimmed());
  if (!match.hasMatch()) return {};
  QString trimmed = match.captured(1);
  // Index 10 is the separator after the date, so the space form parses like the T form.
  trimmed[10] = QLatin1Char('T');
  // left(4) keeps the dot and three digits: ".123456789" becomes ".123".
  if (!match.captured(2).isEmpty()) trimmed += match.captured(2).left(4);
  trimmed += match.captured(3);
  const QDateTime parsed = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
  // An unparseable time gives a null QDateTime; a valid one is converted to UTC.
  return parsed.isValid() ? parsed.toUTC() : QDateTime();
}

std::optional<User> User::fromJson(const QJsonObject& object) {
  const QString id = object.value(QLatin1String("id")).toString();
  // A user without an id is rejected, and so is any session carrying it.
  if (id.isEmpty()) return std::nullopt;
  User user;
  user.id = id;
  user.email = object.value(QLatin1String("email")).toString();
  user.phone = object.value(QLatin1String("phone")).toString();
  user.role = object.value(QLatin1String("role")).toString();
  user.createdAt = parseServerTime(object.value(QLatin1String("created_at")).toString());
  user.lastSignInAt = parseServerTime(object.value(QLatin1String("last_sign_in_at")).toString());
  user.userMetadata = object.value(QLatin1String("user_metadata")).toObject();
  user.appMetadata = object.value(QLatin1String("app_metadata")).toObject();
  // The whole object is kept so toJson can store the user exactly as the server sent it.
  user.json = object;
  return user;
}

namespace {

std::optional<Session> parse(const QJsonObject& object, std::optional<qint64> receivedAtMs) {
  const QString access = object.value(QLatin1String("access_token")).toString();
  const QString refresh = object.value(QLatin1String("refresh_token")).toString();
  const QJsonValue expiresIn = object.value(QLatin1String("expires_in"));
  const QJsonValue expiresAt = object.value(QLatin1String("expires_at"));
  // Both tokens are required; a missing token_type keeps the default of Session.
  if (access.isEmpty() || refresh.isEmpty()) return std::nullopt;
  Session session;
  session.accessToken = access;
  session.refreshToken = refresh;
  const QString type = object.value(QLatin1String("token_type")).toString();
  if (!type.isEmpty()) session.tokenType = type;
  if (receivedAtMs) {
    if (!expiresIn.isDouble()) return std::nullopt;
    session.expiresIn = static_cast<qint64>(expiresIn.toDouble());
    // Seconds since the epoch: received at 5,000,999 ms with expires_in 3600 gives 5,000 + 3,600 =
    // 8,600, the milliseconds dropped.
    session.expiresAt = *receivedAtMs / 1000 + session.expiresIn;
  } else {
    if (!expiresAt.isDouble()) return std::nullopt;
    session.expiresAt = static_cast<qint64>(expiresAt.toDouble());
    // In the stored form only expires_at must be a number; a missing expires_in reads as 0.
    session.expiresIn = static_cast<qint64>(expiresIn.toDouble());
  }
  const auto user = User::fromJson(object.value(QLatin1String("user")).toObject());
  if (!user) return std::nullopt;
  session.user = *user;
  return session;
}

}  // namespace

std::optional<Session> Session::fromJson(const QJsonObject& object, qint64 receivedAtMs) {
  return parse(object, receivedAtMs);
}

std::optional<Session> Session::fromStoredJson(const QJsonObject& object) { return parse(object, std::nullopt); }

QJsonObject Session::toJson() const {
  return QJsonObject{{QStringLiteral("access_token"), accessToken},
                     {QStringLiteral("refresh_token"), refreshToken},
                     {QStringLiteral("token_type"), tokenType},
                     {QStringLiteral("expires_in"), expiresIn},
                     {QStringLiteral("expires_at"), expiresAt},
                     {QStringLiteral("user"), user.json}};
}

std::optional<QJsonObject> decodeJwtClaims(const QString& token) {
  const QStringList parts = token.split(QLatin1Char('.'));
  // A token without exactly three dot-separated parts is rejected; only the middle part is
  // decoded.
  if (parts.size() != 3) return std::nullopt;
  const auto decoded = QByteArray::fromBase64Encoding(
      parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals |
                               QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(*decoded, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  return document.object();
}

}  // namespace novaro::backend
