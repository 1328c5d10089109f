#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// Local checks of the sign-in and registration forms, before anything reaches the backend.
namespace novaro::accounts {

// Non-blank characters, "@", non-blank characters, ".", non-blank characters.
bool isEmailShaped(const QString& text);

// The address a reset request goes to: trimmed and lower-cased.
QString normalizedResetEmail(const QString& typed);

// The catalogue key of the first local refusal of a registration, or nothing.
std::optional<QString> registrationRefusal(const QString& fullName, const QString& password);
inline constexpr int kMinPasswordLength = 8;

// An account counts as brand-new when it was created less than ten minutes before its
// last sign-in; both times must be known.
bool isNewAccount(const QDateTime& createdAt, const QDateTime& lastSignInAt);
inline constexpr qint64 kNewAccountWindowMs = 600000;

}  // namespace novaro::accounts
