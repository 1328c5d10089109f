#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace novaro::local {

// HS256 JSON Web Tokens, as the hosted auth service issues them with a shared secret.
class Jwt final {
 public:
  enum class Failure {
    None,
    Malformed,     // not three base64url parts of JSON, or an unsupported algorithm
    BadSignature,
    Expired,
    NotYetValid,   // nbf in the future, or iat further ahead than the allowed skew
    MissingClaims, // no exp or no role
  };

  struct Verified {
    Failure failure = Failure::None;
    QJsonObject claims;  // filled only when failure == None
    QString reason;      // short text for logs and error bodies (never the token itself)
    qint64 expiredFor = 0;  // seconds past exp when Expired
    bool ok() const { return failure == Failure::None; }
  };

  static QByteArray sign(const QJsonObject& claims, const QByteArray& secret);
  static Verified verify(const QByteArray& token, const QByteArray& secret, qint64 nowSeconds);

  // Claims without checking anything (for logs and tests).
  static QJsonObject decodeUnverified(const QByteArray& token);

  static QByteArray base64Url(const QByteArray& raw);
  static QByteArray fromBase64Url(const QByteArray& text, bool* ok = nullptr);

  static constexpr qint64 kAllowedSkewSeconds = 30;
};

}  // namespace novaro::local
