#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace novaro::local::realtime {

// The outcome of checking a token the way the realtime service does, with its error texts.
struct TokenCheck {
  bool ok = false;
  QJsonObject claims;
  QString code;     // "InvalidJWTToken", "MalformedJWT", "JwtSignatureError"
  QString message;  // e.g. "Token has expired 3 seconds ago"

  QString reason() const { return code + QStringLiteral(": ") + message; }
};

TokenCheck checkToken(const QString& token, const QByteArray& secret, qint64 nowSecs);

}  // namespace novaro::local::realtime
