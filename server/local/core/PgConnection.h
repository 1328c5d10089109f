#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

struct pg_conn;
struct pg_result;

namespace novaro::local {

// A failed statement, with the server's SQLSTATE and message fields.
class PgError : public std::runtime_error {
 public:
  PgError(QString sqlState, QString message, QString detail = {}, QString hint = {});
  QString sqlState, message, detail, hint;
};

// Result of one statement; values are text as PostgreSQL sends them (null kept apart).
class PgResult {
 public:
  explicit PgResult(pg_result* result);
  ~PgResult();
  PgResult(PgResult&&) noexcept;
  PgResult& operator=(PgResult&&) noexcept;
  PgResult(const PgResult&) = delete;
  PgResult& operator=(const PgResult&) = delete;

  int rows() const;
  int columns() const;
  QString columnName(int column) const;
  int columnIndex(const QString& name) const;  // -1 when absent
  bool isNull(int row, int column) const;
  QString text(int row, int column) const;
  QByteArray bytes(int row, int column) const;  // raw text form
  QString text(int row, const QString& column) const { return text(row, columnIndex(column)); }
  int affected() const;  // rows changed by INSERT/UPDATE/DELETE

 private:
  pg_result* m_result;
};

// One libpq connection. Every value travels as a bound parameter; SQL text is never
// built from caller input.
class PgConnection {
 public:
  // conninfo as libpq takes it, e.g. "host=/tmp/x dbname=app user=postgres".
  explicit PgConnection(const QString& conninfo);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // One statement with $1.. parameters (null QVariant -> SQL NULL, everything else as text).
  PgResult exec(const QString& sql, const QVariantList& params = {});
  // Several statements in one simple-query round trip (schema files); no parameters.
  void execScript(const QString& sql);

  // Runs fn inside BEGIN/COMMIT; rolls back and rethrows on any exception.
  template <typename Fn>
  auto transaction(Fn&& fn) -> decltype(fn()) {
    execScript(QStringLiteral("BEGIN"));
    try {
      if constexpr (std::is_void_v<decltype(fn())>) {
        fn();
        execScript(QStringLiteral("COMMIT"));
      } else {
        auto result = fn();
        execScript(QStringLiteral("COMMIT"));
        return result;
      }
    } catch (...) {
      rollbackQuietly();
      throw;
    }
  }

  // Inside an open transaction: act as `role` with these JWT claims until it ends, the way the
  // hosted table API does (SET LOCAL ROLE plus request.jwt.claims / request.jwt.claim.sub).
  void actAs(const QString& role, const QJsonObject& claims);

  // The server's NOTIFY payloads received since the last call (after LISTEN).
  QList<QPair<QString, QString>> takeNotifications();
  int socket() const;

  QString quoteIdentifier(const QString& name) const;

  // Before each request: reconnects a connection the server closed, and rolls back a
  // transaction an earlier handler left open, so one fault does not poison later requests.
  void prepareForRequest();  // for identifiers already checked against the schema

 private:
  void rollbackQuietly();
  pg_conn* m_conn = nullptr;
};

}  // namespace novaro::local
