/*
 * Sorts a refused push into a failure class by the error code its exception carries, and gives
 * each class its number of attempts before the row is given up on. classifyFailure chains
 * errorCodeOf into classifyErrorCode.
 */
#include "lib/sync/push_failure_policy.h"

#include "lib/util/Errors.h"

namespace novaro::sync {

FailureClass classifyErrorCode(const QString& raw) {
  const QString code = raw.trimmed().toUpper();
  if (code == QLatin1String("42501")) return FailureClass::Permission;
  if (code == QLatin1String("23502")) return FailureClass::Data;
  // Any other five-character code that starts with "22" and holds only digits and A–Z counts as
  // Data, so " 22p02 " becomes "22P02" and is Data. An empty code fails the size test and is not
  // counted.
  if (code.size() != 5 || !code.startsWith(QLatin1String("22"))) return FailureClass::NotCounted;
  for (const QChar c : code) {
    const bool digit = c >= u'0' && c <= u'9';
    const bool letter = c >= u'A' && c <= u'Z';
    if (!digit && !letter) return FailureClass::NotCounted;
  }
  return FailureClass::Data;
}

QString errorCodeOf(const std::exception& error) {
  if (const auto* backend = dynamic_cast<const BackendError*>(&error)) return backend->code();
  if (const auto* auth = dynamic_cast<const AuthError*>(&error)) return auth->code();
  return {};
}

FailureClass classifyFailure(const std::exception& error) { return classifyErrorCode(errorCodeOf(error)); }

int attemptLimit(FailureClass kind) {
  switch (kind) {
    case FailureClass::Data: return kDataErrorAttemptLimit;
    case FailureClass::Permission: return kPermissionErrorAttemptLimit;
    case FailureClass::NotCounted: return 0;
  }
  return 0;
}

}  // namespace novaro::sync
