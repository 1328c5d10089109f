/*
 * Maps the outcome of Jwt::verify onto a TokenCheck. Success copies the verified claims and sets
 * ok. Each failure kind gets a code and a message, which TokenCheck::reason joins as "code:
 * message".
 */
#include "realtime/TokenCheck.h"

#include "core/Jwt.h"

namespace novaro::local::realtime {

namespace {
// Builds a failed result, so ok keeps its default of false and claims stay empty.
TokenCheck failure(const char* code, const QString& message) {
  TokenCheck check;
  check.code = QString::fromLatin1(code);
  check.message = message;
  return check;
}
}  // namespace

TokenCheck checkToken(const QString& token, const QByteArray& secret, qint64 nowSecs) {
  const Jwt::Verified verified = Jwt::verify(token.toUtf8(), secret, nowSecs);
  switch (verified.failure) {
    case Jwt::Failure::None: {
      TokenCheck ok;
      ok.ok = true;
      ok.claims = verified.claims;
      return ok;
    }
    case Jwt::Failure::Malformed:
      return failure("MalformedJWT", QStringLiteral("The token provided is not a valid JWT"));
    case Jwt::Failure::BadSignature:
      return failure("JwtSignatureError", QStringLiteral("Failed to validate JWT signature"));
    case Jwt::Failure::Expired:
      // expiredFor is put into the text as a number of seconds, e.g. 3 gives "Token has expired 3
      // seconds ago".
      return failure("InvalidJWTToken", QStringLiteral("Token has expired %1 seconds ago").arg(verified.expiredFor));
    case Jwt::Failure::MissingClaims:
      return failure("InvalidJWTToken", QStringLiteral("Fields `role` and `exp` are required in JWT"));
    case Jwt::Failure::NotYetValid:
      return failure("InvalidJWTToken", QStringLiteral("Token is not valid yet"));
  }
  // Reached only for a failure value that no case above matches; it is reported as a malformed
  // token.
  return failure("MalformedJWT", QStringLiteral("The token provided is not a valid JWT"));
}

}  // namespace novaro::local::realtime
