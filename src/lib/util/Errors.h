#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace novaro {

// Base of the project's failures: carries the message as QString so user texts
// survive the round trip through std::exception untouched.
class Error : public std::runtime_error {
 public:
  explicit Error(const QString& message);
  const QString& message() const noexcept { return m_message; }
  // What the console log shows for this failure (kind, status, code and message).
  virtual QString logDescription() const;
  // True for failures whose text is never for users (local storage internals).
  virtual bool isInternal() const noexcept { return false; }

 private:
  QString m_message;
};

// A failed call to the hosted service (table API, procedure, function, storage).
class BackendError final : public Error {
 public:
  BackendError(int status, QString code, const QString& message, QString hint = {},
               QJsonValue details = {});
  int status() const noexcept { return m_status; }
  const QString& code() const noexcept { return m_code; }
  const QString& hint() const noexcept { return m_hint; }
  const QJsonValue& details() const noexcept { return m_details; }
  QString logDescription() const override;

 private:
  int m_status;
  QString m_code;
  QString m_hint;
  QJsonValue m_details;
};

// A failed authentication call; `code` is the service's error code when it sent one.
class AuthError final : public Error {
 public:
  AuthError(int status, QString code, const QString& message);
  int status() const noexcept { return m_status; }
  const QString& code() const noexcept { return m_code; }
  QString logDescription() const override;

 private:
  int m_status;
  QString m_code;
};

// What the drift check found missing from the local database.
struct SchemaDriftReport {
  struct TableDrift {
    QString table;
    QStringList missing;  // column names
  };
  QStringList missingTables;
  QList<TableDrift> drifted;
};

// The local database does not have the shape the program expects.
class SchemaDriftError final : public Error {
 public:
  using Error::Error;
  SchemaDriftError(const QString& message, SchemaDriftReport report);
  static QString name() { return QStringLiteral("SchemaDriftError"); }
  const SchemaDriftReport& report() const noexcept { return m_report; }

 private:
  SchemaDriftReport m_report;
};

// The browser sign-in's code exchange failed in a known way: "timeout" or "rejected".
// Its message is "oauth code exchange " followed by the reason.
class OAuthExchangeError final : public Error {
 public:
  OAuthExchangeError(QString reason, QString cause);
  const QString& reason() const noexcept { return m_reason; }
  // The underlying failure's message (empty for a time-out).
  const QString& cause() const noexcept { return m_cause; }
  QString logDescription() const override;

 private:
  QString m_reason;
  QString m_cause;
};

// The message of any exception as QString (UTF-8 what() for foreign ones).
QString errorMessage(const std::exception& error);

}  // namespace novaro
