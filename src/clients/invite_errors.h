#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <exception>
#include <optional>

// The invitation error model: classifying failed invite calls, the message each code
// shows, the wait texts and the cooldowns a failure imposes. Pure functions.
namespace novaro::clients {

enum class InviteErrorCode {
  AccountExists,
  InvalidEmail,
  InvalidServiceType,
  ResendTooSoon,
  InvitationNotFound,
  InviteNotFound,
  InviteAlreadyExists,
  InviteExpired,
  InviteAlreadyUsed,
  Forbidden,
  NotAuthenticated,
  SendThrottled,
  InviteSendLimit,
  LookupLimit,
  Network,
  Unknown,
};

// "ACCOUNT_EXISTS", "SEND_THROTTLED", ... as the backend names them.
QString inviteErrorCodeName(InviteErrorCode code);

struct InviteError {
  InviteErrorCode code = InviteErrorCode::Unknown;
  // Only for SEND_THROTTLED and RESEND_TOO_SOON; always positive when present.
  std::optional<qint64> retryAfterSeconds;

  friend bool operator==(const InviteError&, const InviteError&) = default;
};

// A catalogue key with its interpolation values; screens translate it when shown.
struct MessageRef {
  QString key;
  QVariantMap params;

  friend bool operator==(const MessageRef&, const MessageRef&) = default;
};

inline constexpr qint64 kSendCooldownSeconds = 300;
inline constexpr int kSendLimit = 5;
inline constexpr qint64 kReminderCooldownSeconds = 86400;

// From a failure's message, code and hint (the procedure error fields).
InviteError classifyInviteError(const QString& message, const QString& code, const QString& hint);
// Any raised failure of an invite call; backend failures contribute their code and hint.
InviteError classifyInviteException(const std::exception& error);
InviteError classifyInviteException(const std::exception_ptr& error);
// "retry after N seconds" in a hint; none without a match or when N is not positive.
std::optional<qint64> retryAfterFromHint(const QString& hint);

// An error answer of the send function, by HTTP status. `fallback` classifies statuses the
// function does not give a meaning to (the raised failure itself).
InviteError classifySendStatus(int status, const QByteArray& body, const QByteArray& retryAfterHeader,
                               const InviteError& fallback);

MessageRef inviteErrorMessage(const InviteError& error);

// Seconds as a short wait text: "45 s", "2 min", "3 h"; anything not a positive number reads "1 s".
QString formatWait(double seconds);

// When the id may be tried again after this failure (ms since the epoch); none for failures
// without a cooldown.
std::optional<qint64> failureCooldownUntil(const InviteError& error, qint64 nowMs);

// Whole seconds from now until `untilMs`, rounded up, never negative; 0 without a time.
qint64 secondsUntil(std::optional<double> untilMs, qint64 nowMs);

// The language sent with an invite e-mail: "en", "es" or "it" from "es-ES", "it_IT", ...;
// empty when the interface language is none of these.
QString inviteLocale(const QString& language);

// ISO-8601 text to ms since the epoch; none when it does not parse.
std::optional<qint64> parseIsoMs(const QString& text);
// ms since the epoch as ISO-8601 UTC text with milliseconds ("2026-01-05T09:30:00.000Z").
QString isoFromMs(qint64 ms);

}  // namespace novaro::clients
