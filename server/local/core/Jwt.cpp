/*
 * Builds and checks HS256 JSON Web Tokens on top of libsodium's HMAC-SHA256. sign() joins a fixed
 * header and the compact JSON claims as base64url text and appends their MAC. verify() goes
 * through a fixed order of checks: three parts, valid base64url, JSON objects, algorithm,
 * signature, required claims, then the time claims. It returns the first failure found, so a token
 * that is both badly signed and expired reports BadSignature. decodeUnverified() only splits and
 * decodes, for callers that need the claims without trusting them.
 */
#include "core/Jwt.h"

#include <QJsonDocument>
#include <QList>
#include <sodium.h>

namespace novaro::local {

namespace {

// The key may be any length; the state API hashes it as HMAC requires, and the result is always
// crypto_auth_hmacsha256_BYTES (32) bytes.
QByteArray hmacSha256(const QByteArray& key, const QByteArray& message) {
  QByteArray out(crypto_auth_hmacsha256_BYTES, Qt::Uninitialized);
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.constData()),
                              static_cast<size_t>(key.size()));
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(message.constData()),
                                static_cast<unsigned long long>(message.size()));
  crypto_auth_hmacsha256_final(&state, reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

// Builds a failed result whose claims stay empty, so callers can rely on claims being filled only
// on success.
Jwt::Verified fail(Jwt::Failure failure, const char* reason) {
  Jwt::Verified v;
  v.failure = failure;
  v.reason = QString::fromLatin1(reason);
  return v;
}

}  // namespace

// Drops the '=' padding, as JWT segments carry none; 32 MAC bytes become 43 characters.
QByteArray Jwt::base64Url(const QByteArray& raw) {
  return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// With AbortOnBase64DecodingErrors any stray character fails the whole segment instead of being
// skipped; ok is optional for callers that ignore errors.
QByteArray Jwt::fromBase64Url(const QByteArray& text, bool* ok) {
  auto result = QByteArray::fromBase64Encoding(text, QByteArray::Base64UrlEncoding |
                                                         QByteArray::AbortOnBase64DecodingErrors);
  if (ok) *ok = result.decodingStatus == QByteArray::Base64DecodingStatus::Ok;
  return result.decoded;
}

QByteArray Jwt::sign(const QJsonObject& claims, const QByteArray& secret) {
  // Built once and reused, since every token this code signs has the same header.
  static const QByteArray header = base64Url(QByteArrayLiteral(R"({"alg":"HS256","typ":"JWT"})"));
  const QByteArray payload = base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
  const QByteArray signingInput = header + '.' + payload;
  return signingInput + '.' + base64Url(hmacSha256(secret, signingInput));
}

// A bad payload segment yields an empty object, as fromJson then fails; nothing reports the error.
QJsonObject Jwt::decodeUnverified(const QByteArray& token) {
  const QList<QByteArray> parts = token.split('.');
  if (parts.size() != 3) return {};
  return QJsonDocument::fromJson(fromBase64Url(parts[1])).object();
}

Jwt::Verified Jwt::verify(const QByteArray& token, const QByteArray& secret, qint64 nowSeconds) {
  const QList<QByteArray> parts = token.split('.');
  if (parts.size() != 3) return fail(Failure::Malformed, "token is malformed");

  bool headerOk = false;
  bool payloadOk = false;
  bool signatureOk = false;
  const QByteArray headerJson = fromBase64Url(parts[0], &headerOk);
  const QByteArray payloadJson = fromBase64Url(parts[1], &payloadOk);
  const QByteArray signature = fromBase64Url(parts[2], &signatureOk);
  if (!headerOk || !payloadOk || !signatureOk) return fail(Failure::Malformed, "token is malformed");

  QJsonParseError headerError{};
  QJsonParseError payloadError{};
  const QJsonDocument header = QJsonDocument::fromJson(headerJson, &headerError);
  const QJsonDocument payload = QJsonDocument::fromJson(payloadJson, &payloadError);
  if (headerError.error != QJsonParseError::NoError || !header.isObject() ||
      payloadError.error != QJsonParseError::NoError || !payload.isObject())
    return fail(Failure::Malformed, "token is malformed");
  // Only HS256: accepting "none" or another algorithm would let anyone mint tokens.
  if (header.object().value(QStringLiteral("alg")).toString() != QStringLiteral("HS256"))
    return fail(Failure::Malformed, "signing method is not supported");

  // The MAC covers the segments exactly as received, not re-encoded JSON, so the check matches any
  // issuer's byte layout.
  const QByteArray expected = hmacSha256(secret, parts[0] + '.' + parts[1]);
  // The size check comes first because sodium_memcmp compares a fixed length; it runs in constant
  // time, so timing does not reveal how many leading bytes matched.
  if (signature.size() != expected.size() ||
      sodium_memcmp(signature.constData(), expected.constData(), static_cast<size_t>(expected.size())) != 0)
    return fail(Failure::BadSignature, "signature is invalid");

  const QJsonObject claims = payload.object();
  if (!claims.value(QStringLiteral("exp")).isDouble() || claims.value(QStringLiteral("role")).toString().isEmpty())
    return fail(Failure::MissingClaims, "token is missing required claims");
  const auto exp = static_cast<qint64>(claims.value(QStringLiteral("exp")).toDouble());
  // exp gets no skew allowance: with exp 1000 a token is refused at now 1000, with expiredFor 0,
  // and at now 1005 with expiredFor 5.
  if (nowSeconds >= exp) {
    Verified v = fail(Failure::Expired, "token has invalid claims: token is expired");
    v.expiredFor = nowSeconds - exp;
    return v;
  }
  const QJsonValue nbf = claims.value(QStringLiteral("nbf"));
  // nbf and iat may run up to kAllowedSkewSeconds ahead: at now 1000, nbf 1030 passes and nbf 1031
  // is refused.
  if (nbf.isDouble() && static_cast<qint64>(nbf.toDouble()) > nowSeconds + kAllowedSkewSeconds)
    return fail(Failure::NotYetValid, "token has invalid claims: token is not valid yet");
  const QJsonValue iat = claims.value(QStringLiteral("iat"));
  if (iat.isDouble() && static_cast<qint64>(iat.toDouble()) > nowSeconds + kAllowedSkewSeconds)
    return fail(Failure::NotYetValid, "token has invalid claims: token used before issued");

  Verified v;
  v.claims = claims;
  return v;
}

}  // namespace novaro::local
