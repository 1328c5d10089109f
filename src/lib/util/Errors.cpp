/*
 * Implements the project's exception types and how each one describes itself in the log. The base
 * class keeps the message as a QString alongside the std::string copy that what() returns. Backend
 * and auth failures add their status and code through one shared formatter.
 */
#include "lib/util/Errors.h"

#include <utility>

namespace novaro {

Error::Error(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}

BackendError::BackendError(int status, QString code, const QString& message, QString hint,
                           QJsonValue details)
    : Error(message),
      m_status(status),
      m_code(std::move(code)),
      m_hint(std::move(hint)),
      m_details(std::move(details)) {}

AuthError::AuthError(int status, QString code, const QString& message)
    : Error(message), m_status(status), m_code(std::move(code)) {}

SchemaDriftError::SchemaDriftError(const QString& message, SchemaDriftReport report)
    : Error(message), m_report(std::move(report)) {}

QString Error::logDescription() const { return m_message; }

OAuthExchangeError::OAuthExchangeError(QString reason, QString cause)
    : Error(QStringLiteral("oauth code exchange ") + reason), m_reason(std::move(reason)), m_cause(std::move(cause)) {}

QString OAuthExchangeError::logDescription() const {
  return m_cause.isEmpty() ? message() : message() + QStringLiteral(" (") + m_cause + QLatin1Char(')');
}

namespace {
QString describeWithStatus(const char* kind, int status, const QString& code, const QString& message) {
  // For an empty code this gives "BackendError(status 404, code none): Not found". Passing code
  // and message to one arg call fills both in a single pass, so a "%1" inside the message is left
  // as it is.
  return QStringLiteral("%1(status %2, code %3): %4")
      .arg(QLatin1String(kind))
      .arg(status)
      .arg(code.isEmpty() ? QStringLiteral("none") : code, message);
}
}  // namespace

QString BackendError::logDescription() const {
  return describeWithStatus("BackendError", m_status, m_code, message());
}

QString AuthError::logDescription() const { return describeWithStatus("AuthError", m_status, m_code, message()); }

QString errorMessage(const std::exception& error) {
  // Project errors return their QString message directly; other exceptions have their what() text
  // decoded as UTF-8.
  if (const auto* own = dynamic_cast<const Error*>(&error)) return own->message();
  return QString::fromUtf8(error.what());
}

}  // namespace novaro
