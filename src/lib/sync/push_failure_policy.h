#pragma once

#include <QString>
#include <exception>

// How a refused push counts towards giving up on a row.
namespace novaro::sync {

enum class FailureClass {
  NotCounted,  // network trouble, server faults, anything unknown: retried without limit
  Data,        // the row's values are refused (codes 22xxx and 23502)
  Permission,  // row-level security or a missing grant (42501)
};

inline constexpr int kDataErrorAttemptLimit = 10;
inline constexpr int kPermissionErrorAttemptLimit = 5;

// Classifies an error code: trimmed and upper-cased first; an empty code is not counted.
FailureClass classifyErrorCode(const QString& code);
// The code a failure carries (backend and auth errors), or an empty text.
QString errorCodeOf(const std::exception& error);
FailureClass classifyFailure(const std::exception& error);
// The attempt limit of a counted class (0 for NotCounted).
int attemptLimit(FailureClass kind);

}  // namespace novaro::sync
