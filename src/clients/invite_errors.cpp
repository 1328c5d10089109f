/*
 * Turns failures of invite operations into an InviteError and then into a message key with an
 * optional wait, and holds the time helpers the invite and clients code use. Exceptions pass
 * through classifyInviteError, which checks code names in the message text first, then backend
 * codes, then network phrases. HTTP send responses go through classifySendStatus instead.
 * inviteErrorMessage picks the message key. failureCooldownUntil turns throttling errors into an
 * absolute end time. parseIsoMs and isoFromMs convert between ISO-8601 text and epoch
 * milliseconds.
 */
#include "clients/invite_errors.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>

#include "lib/backend/FunctionResponse.h"
#include "lib/util/Errors.h"

namespace novaro::clients {

namespace {

using Code = InviteErrorCode;

// A name searched for as a substring of the message, with the code it maps to.
struct NamedCode {
  const char* name;
  Code code;
};

// Looked for in this order inside a failure's message.
constexpr NamedCode kMessageNames[] = {
    {"ACCOUNT_EXISTS", Code::AccountExists},
    {"INVALID_EMAIL", Code::InvalidEmail},
    {"INVALID_SERVICE_TYPE", Code::InvalidServiceType},
    {"RESEND_TOO_SOON", Code::ResendTooSoon},
    {"INVITATION_NOT_FOUND", Code::InvitationNotFound},
    {"INVITE_NOT_FOUND", Code::InviteNotFound},
    {"INVITE_ALREADY_EXISTS", Code::InviteAlreadyExists},
    {"INVITE_EXPIRED", Code::InviteExpired},
    {"INVITE_ALREADY_USED", Code::InviteAlreadyUsed},
    {"LOOKUP_LIMIT", Code::LookupLimit},
};

bool looksLikeNetworkFailure(const QString& message) {
  // Case-insensitive; "timed? ?out" covers "timeout", "time out", "timed out" and "timedout".
  static const QRegularExpression pattern(
      QStringLiteral("failed to fetch|network request failed|networkerror|fetch failed|timed? ?out"),
      QRegularExpression::CaseInsensitiveOption);
  return pattern.match(message).hasMatch();
}

// Rounds up and rejects non-finite, non-positive and huge values; 9.0e15 stays below 2^53, so the
// double is an exact integer. E.g. 2.1 gives 3, 0.2 gives 1, -1 gives none.
std::optional<qint64> positiveCeil(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double up = std::ceil(value);
  if (up <= 0 || up > 9.0e15) return std::nullopt;
  return static_cast<qint64>(up);
}

}  // namespace

QString inviteErrorCodeName(InviteErrorCode code) {
  switch (code) {
    case Code::AccountExists: return QStringLiteral("ACCOUNT_EXISTS");
    case Code::InvalidEmail: return QStringLiteral("INVALID_EMAIL");
    case Code::InvalidServiceType: return QStringLiteral("INVALID_SERVICE_TYPE");
    case Code::ResendTooSoon: return QStringLiteral("RESEND_TOO_SOON");
    case Code::InvitationNotFound: return QStringLiteral("INVITATION_NOT_FOUND");
    case Code::InviteNotFound: return QStringLiteral("INVITE_NOT_FOUND");
    case Code::InviteAlreadyExists: return QStringLiteral("INVITE_ALREADY_EXISTS");
    case Code::InviteExpired: return QStringLiteral("INVITE_EXPIRED");
    case Code::InviteAlreadyUsed: return QStringLiteral("INVITE_ALREADY_USED");
    case Code::Forbidden: return QStringLiteral("FORBIDDEN");
    case Code::NotAuthenticated: return QStringLiteral("NOT_AUTHENTICATED");
    case Code::SendThrottled: return QStringLiteral("SEND_THROTTLED");
    case Code::InviteSendLimit: return QStringLiteral("INVITE_SEND_LIMIT");
    case Code::LookupLimit: return QStringLiteral("LOOKUP_LIMIT");
    case Code::Network: return QStringLiteral("NETWORK");
    case Code::Unknown: break;
  }
  // Unknown, or a value outside the enum, gives "UNKNOWN".
  return QStringLiteral("UNKNOWN");
}

// E.g. "Retry after 30 seconds" gives 30. "retry after 0 seconds" gives none, and so do digits too
// long for qint64, since toLongLong fails on them.
std::optional<qint64> retryAfterFromHint(const QString& hint) {
  static const QRegularExpression pattern(QStringLiteral("retry after\\s*(\\d+)\\s*seconds"),
                                          QRegularExpression::CaseInsensitiveOption);
  const auto match = pattern.match(hint);
  if (!match.hasMatch()) return std::nullopt;
  bool ok = false;
  const qint64 seconds = match.captured(1).toLongLong(&ok);
  if (!ok || seconds <= 0) return std::nullopt;
  return seconds;
}

InviteError classifyInviteError(const QString& message, const QString& code, const QString& hint) {
  // The first name found in the message wins; only ResendTooSoon and LookupLimit take a wait from
  // the hint.
  for (const auto& named : kMessageNames) {
    if (!message.contains(QLatin1String(named.name))) continue;
    if (named.code == Code::ResendTooSoon || named.code == Code::LookupLimit)
      return {named.code, retryAfterFromHint(hint)};
    return {named.code, std::nullopt};
  }
  // Reached only when no name matched. PT429 means too soon, an authentication phrase beats the
  // 42501 permission code, then network phrases; anything else is Unknown.
  if (code == QLatin1String("PT429")) return {Code::ResendTooSoon, retryAfterFromHint(hint)};
  if (message.contains(QLatin1String("must be authenticated"))) return {Code::NotAuthenticated, std::nullopt};
  if (code == QLatin1String("42501")) return {Code::Forbidden, std::nullopt};
  if (looksLikeNetworkFailure(message)) return {Code::Network, std::nullopt};
  return {Code::Unknown, std::nullopt};
}

InviteError classifyInviteException(const std::exception& error) {
  // Backend errors supply message, code and hint; auth errors have no hint; other exceptions give
  // their message alone.
  if (const auto* backend = dynamic_cast<const BackendError*>(&error))
    return classifyInviteError(backend->message(), backend->code(), backend->hint());
  if (const auto* auth = dynamic_cast<const AuthError*>(&error))
    return classifyInviteError(auth->message(), auth->code(), {});
  return classifyInviteError(errorMessage(error), {}, {});
}

InviteError classifyInviteException(const std::exception_ptr& error) {
  try {
    // A null pointer and a non-std exception both fall to a default-constructed InviteError.
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return classifyInviteException(e);
  } catch (...) {
  }
  return {};
}

InviteError classifySendStatus(int status, const QByteArray& body, const QByteArray& retryAfterHeader,
                               const InviteError& fallback) {
  switch (status) {
    case 429: {
      // A body that is not a JSON object gives an empty object, so the reason check fails and the
      // wait logic runs.
      const QJsonObject json = QJsonDocument::fromJson(body).object();
      if (json.value(QLatin1String("reason")).toString() == QLatin1String("INVITE_SEND_LIMIT"))
        return {Code::InviteSendLimit, std::nullopt};
      const QJsonValue fromBody = json.value(QLatin1String("retryAfterSeconds"));
      std::optional<qint64> wait;
      // A numeric retryAfterSeconds in the body wins, and then the header is ignored even if
      // positiveCeil rejects the body's value. The header is read only when the body has no
      // number, e.g. " 12.5 " gives 13.
      if (fromBody.isDouble()) {
        wait = positiveCeil(fromBody.toDouble());
      } else {
        bool ok = false;
        const double header = QString::fromLatin1(retryAfterHeader).trimmed().toDouble(&ok);
        if (ok) wait = positiveCeil(header);
      }
      return {Code::SendThrottled, wait};
    }
    case 401: return {Code::NotAuthenticated, std::nullopt};
    case 404: return {Code::InviteNotFound, std::nullopt};
    case 409: return {Code::InviteAlreadyUsed, std::nullopt};
    case 410: return {Code::InviteExpired, std::nullopt};
    // Any other status keeps the caller's classification unchanged.
    default: return fallback;
  }
}

MessageRef inviteErrorMessage(const InviteError& error) {
  // A wait is shown only when present and positive; withTime dereferences it, so it is called only
  // when hasWait holds.
  const bool hasWait = error.retryAfterSeconds && *error.retryAfterSeconds > 0;
  const auto withTime = [&](const char* key) {
    return MessageRef{QString::fromLatin1(key),
                      {{QStringLiteral("time"), formatWait(static_cast<double>(*error.retryAfterSeconds))}}};
  };
  const auto plain = [](const char* key) { return MessageRef{QString::fromLatin1(key), {}}; };
  switch (error.code) {
    case Code::AccountExists: return plain("invites.errors.accountExists");
    case Code::InvalidEmail: return plain("invites.errors.invalidEmail");
    case Code::ResendTooSoon:
      return hasWait ? withTime("invites.errors.resendTooSoonIn") : plain("invites.errors.resendTooSoon");
    case Code::InvitationNotFound: return plain("invites.errors.invitationNotFound");
    case Code::InviteNotFound: return plain("invites.errors.inviteNotFound");
    case Code::InviteAlreadyExists: return plain("invites.errors.inviteAlreadyExists");
    case Code::InviteExpired: return plain("invites.errors.expired");
    case Code::InviteAlreadyUsed: return plain("invites.errors.alreadyUsed");
    case Code::NotAuthenticated: return plain("invites.errors.sessionExpired");
    case Code::SendThrottled:
      return hasWait ? withTime("invites.errors.sendCooldownIn") : plain("invites.errors.sendCooldown");
    case Code::InviteSendLimit: return plain("invites.errors.sendLimit");
    case Code::LookupLimit:
      return hasWait ? withTime("invites.errors.lookupLimitIn") : plain("invites.errors.lookupLimit");
    case Code::Network: return plain("invites.errors.network");
    case Code::InvalidServiceType:
    case Code::Forbidden:
    // These three codes have no own key and fall to the generic message.
    case Code::Unknown: break;
  }
  return plain("invites.errors.generic");
}

QString formatWait(double seconds) {
  // Rounds up within one unit: 59.2 gives "60 s", 61 gives "2 min", 3601 gives "2 h", and a
  // non-positive or non-finite value gives "1 s".
  if (!std::isfinite(seconds) || seconds <= 0) return QStringLiteral("1 s");
  if (seconds < 60) return QString::number(static_cast<qint64>(std::ceil(seconds))) + QStringLiteral(" s");
  if (seconds < 3600) return QString::number(static_cast<qint64>(std::ceil(seconds / 60))) + QStringLiteral(" min");
  return QString::number(static_cast<qint64>(std::ceil(seconds / 3600))) + QStringLiteral(" h");
}

// Only the two throttling codes yield a cooldown. The server's positive wait wins, else the fixed
// constant applies. E.g. a wait of 30 at nowMs 1000 gives 31000.
std::optional<qint64> failureCooldownUntil(const InviteError& error, qint64 nowMs) {
  qint64 fallbackSeconds = 0;
  if (error.code == Code::SendThrottled) fallbackSeconds = kSendCooldownSeconds;
  else if (error.code == Code::ResendTooSoon) fallbackSeconds = kReminderCooldownSeconds;
  else return std::nullopt;
  const qint64 wait =
      error.retryAfterSeconds && *error.retryAfterSeconds > 0 ? *error.retryAfterSeconds : fallbackSeconds;
  return nowMs + wait * 1000;
}

qint64 secondsUntil(std::optional<double> untilMs, qint64 nowMs) {
  if (!untilMs || !std::isfinite(*untilMs)) return 0;
  // Rounded up, so 1500 ms left gives 2; a past, missing or non-finite end gives 0.
  const double left = std::ceil((*untilMs - static_cast<double>(nowMs)) / 1000.0);
  return left > 0 ? static_cast<qint64>(left) : 0;
}

// Keeps the part before the first "-" or "_", lower-cased: "es-MX" gives "es", "IT_it" gives "it",
// "fr" gives an empty string.
QString inviteLocale(const QString& language) {
  const qsizetype cut = language.indexOf(QRegularExpression(QStringLiteral("[-_]")));
  const QString base = (cut < 0 ? language : language.left(cut)).toLower();
  if (base == QLatin1String("en") || base == QLatin1String("es") || base == QLatin1String("it")) return base;
  return {};
}

std::optional<qint64> parseIsoMs(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
  // E.g. ".123456" becomes ".123" before the second parse; the remaining text, such as a zone
  // offset, is kept.
  if (!when.isValid()) {
    // Timestamps with microseconds: keep the milliseconds, drop the rest.
    static const QRegularExpression micro(QStringLiteral("^(.*T\\d\\d:\\d\\d:\\d\\d\\.\\d{3})\\d+(.*)$"));
    const auto match = micro.match(text);
    if (match.hasMatch()) when = QDateTime::fromString(match.captured(1) + match.captured(2), Qt::ISODateWithMs);
  }
  if (!when.isValid()) return std::nullopt;
  return when.toMSecsSinceEpoch();
}

QString isoFromMs(qint64 ms) {
  // Written by hand: lists of thousands of rows format one time each, and QDateTime's
  // formatter costs far more than these few digits.
  constexpr qint64 kDayMs = 24 * 3600 * 1000;
  // Floor division, so times before the epoch land on the previous day: ms -1 gives days -1 and
  // ofDay 86399999.
  const qint64 days = ms / kDayMs - (ms % kDayMs < 0 ? 1 : 0);
  const qint64 ofDay = ms - days * kDayMs;
  // Julian day 2440588 is 1970-01-01, so days counts from the epoch.
  const QDate date = QDate::fromJulianDay(2440588 + days);
  // Years outside 1 to 9999 do not fit the four fixed digits, so Qt formats them instead.
  if (date.year() < 1 || date.year() > 9999)
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
  // Exactly 24 characters: "YYYY-MM-DDTHH:MM:SS.mmmZ".
  char16_t out[24];
  // Writes value right to left, zero-padded to width digits.
  const auto put = [&out](int at, qint64 value, int width) {
    for (int i = width - 1; i >= 0; --i) {
      out[at + i] = char16_t(u'0' + value % 10);
      value /= 10;
    }
  };
  put(0, date.year(), 4);
  out[4] = u'-';
  put(5, date.month(), 2);
  out[7] = u'-';
  put(8, date.day(), 2);
  out[10] = u'T';
  put(11, ofDay / 3600000, 2);
  out[13] = u':';
  put(14, ofDay / 60000 % 60, 2);
  out[16] = u':';
  put(17, ofDay / 1000 % 60, 2);
  out[19] = u'.';
  put(20, ofDay % 1000, 3);
  out[23] = u'Z';
  // E.g. ms 0 gives "1970-01-01T00:00:00.000Z".
  return QString(reinterpret_cast<const QChar*>(out), 24);
}

}  // namespace novaro::clients
