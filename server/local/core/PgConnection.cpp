/*
 * Wraps libpq: PgConnection runs SQL on one connection, PgResult owns a query result, and PgError
 * turns a failed result into an exception carrying SQLSTATE, message, detail and hint. exec() and
 * execScript() both send their result through throwIfFailed, which frees a failed result before
 * throwing, so callers only ever hold successful results. prepareForRequest() reconnects a broken
 * connection and rolls back any open transaction, while actAs() sets the role and claims for the
 * current transaction.
 */
#include "core/PgConnection.h"

#include <QJsonDocument>
#include <libpq-fe.h>

#include <vector>

namespace novaro::local {

namespace {
QString field(const PGresult* r, int code) {
  const char* v = PQresultErrorField(r, code);
  return v ? QString::fromUtf8(v) : QString();
}

// PQresultStatus of a null result is a fatal error, so a missing result falls through to the
// connection-level message.
void throwIfFailed(PGresult* r, PGconn* conn) {
  const auto status = PQresultStatus(r);
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY) return;
  if (!r) throw PgError(QStringLiteral("08006"), QString::fromUtf8(PQerrorMessage(conn)).trimmed());
  // The fields are copied out before PQclear, since the strings belong to the result.
  PgError error(field(r, PG_DIAG_SQLSTATE), field(r, PG_DIAG_MESSAGE_PRIMARY), field(r, PG_DIAG_MESSAGE_DETAIL),
                field(r, PG_DIAG_MESSAGE_HINT));
  PQclear(r);
  throw error;
}
}  // namespace

// what() reads "SQLSTATE: message", while the parts stay separate for error bodies.
PgError::PgError(QString state, QString msg, QString det, QString hnt)
    : std::runtime_error(QString(state + QStringLiteral(": ") + msg).toStdString()),
      sqlState(std::move(state)),
      message(std::move(msg)),
      detail(std::move(det)),
      hint(std::move(hnt)) {}

PgResult::PgResult(pg_result* result) : m_result(result) {}
PgResult::~PgResult() {
  if (m_result) PQclear(m_result);
}
// The moved-from object keeps a null result, so its destructor frees nothing twice.
PgResult::PgResult(PgResult&& other) noexcept : m_result(std::exchange(other.m_result, nullptr)) {}
PgResult& PgResult::operator=(PgResult&& other) noexcept {
  if (this != &other) {
    if (m_result) PQclear(m_result);
    m_result = std::exchange(other.m_result, nullptr);
  }
  return *this;
}
int PgResult::rows() const { return PQntuples(m_result); }
int PgResult::columns() const { return PQnfields(m_result); }
QString PgResult::columnName(int column) const { return QString::fromUtf8(PQfname(m_result, column)); }
// Linear scan; -1 for an unknown name, which isNull() then treats as a null column.
int PgResult::columnIndex(const QString& name) const {
  for (int c = 0; c < columns(); ++c)
    if (columnName(c) == name) return c;
  return -1;
}
// A negative column reads as null, so text() and bytes() return empty values for a column that was
// not found.
bool PgResult::isNull(int row, int column) const { return column < 0 || PQgetisnull(m_result, row, column); }
QString PgResult::text(int row, int column) const {
  if (isNull(row, column)) return {};
  return QString::fromUtf8(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}
QByteArray PgResult::bytes(int row, int column) const {
  if (isNull(row, column)) return {};
  return QByteArray(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}
// PQcmdTuples gives an empty string for commands that report no count; that becomes 0.
int PgResult::affected() const {
  const char* n = PQcmdTuples(m_result);
  return (n && *n) ? QByteArray(n).toInt() : 0;
}

PgConnection::PgConnection(const QString& conninfo) {
  m_conn = PQconnectdb(conninfo.toUtf8().constData());
  // libpq returns a connection object even on failure, so it is finished here before throwing.
  if (PQstatus(m_conn) != CONNECTION_OK) {
    const QString message = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
    PQfinish(m_conn);
    m_conn = nullptr;
    throw PgError(QStringLiteral("08001"), message);
  }
  // Discards server notices, which libpq would otherwise print to standard error.
  PQsetNoticeProcessor(m_conn, [](void*, const char*) {}, nullptr);
}

PgConnection::~PgConnection() {
  if (m_conn) PQfinish(m_conn);
}

PgResult PgConnection::exec(const QString& sql, const QVariantList& params) {
  std::vector<QByteArray> storage;
  std::vector<const char*> values;
  storage.reserve(params.size());
  values.reserve(params.size());
  for (const QVariant& p : params) {
    // A null QVariant becomes SQL NULL; storage still gets an entry so it stays index-aligned with
    // values.
    if (p.isNull()) {
      storage.emplace_back();
      values.push_back(nullptr);
    } else {
      // QByteArray parameters pass their bytes unchanged; everything else goes as UTF-8 text, and
      // the server infers each parameter type because none are given.
      storage.push_back(p.typeId() == QMetaType::QByteArray ? p.toByteArray() : p.toString().toUtf8());
      values.push_back(storage.back().constData());
    }
  }
  // The values pointers refer into storage, which must live until this call returns; results come
  // back in text format.
  PGresult* r = PQexecParams(m_conn, sql.toUtf8().constData(), static_cast<int>(values.size()), nullptr,
                             values.data(), nullptr, nullptr, 0);
  throwIfFailed(r, m_conn);
  return PgResult(r);
}

// PQexec accepts several statements in one string but no parameters, so scripts must be built from
// quoted values.
void PgConnection::execScript(const QString& sql) {
  PGresult* r = PQexec(m_conn, sql.toUtf8().constData());
  throwIfFailed(r, m_conn);
  PQclear(r);
  // A script may hold several statements; libpq keeps only the last result, errors included.
}

// The third set_config argument true makes each setting local to the current transaction, so it
// disappears at commit or rollback; outside a transaction it lasts only for this statement.
void PgConnection::actAs(const QString& role, const QJsonObject& claims) {
  const QString claimsText = QString::fromUtf8(QJsonDocument(claims).toJson(QJsonDocument::Compact));
  exec(QStringLiteral("select set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
                      "set_config('request.jwt.claim.sub', $3, true), set_config('request.jwt.claim.role', $1, true)"),
       {role, claimsText, claims.value(QStringLiteral("sub")).toString()});
}

QList<QPair<QString, QString>> PgConnection::takeNotifications() {
  QList<QPair<QString, QString>> out;
  // Reads whatever the socket already holds without blocking; the loop then drains every queued
  // notification, each freed after copying its channel and payload.
  PQconsumeInput(m_conn);
  while (PGnotify* n = PQnotifies(m_conn)) {
    out.append({QString::fromUtf8(n->relname), QString::fromUtf8(n->extra)});
    PQfreemem(n);
  }
  return out;
}

// Returns -1 when there is no connection.
int PgConnection::socket() const { return PQsocket(m_conn); }

QString PgConnection::quoteIdentifier(const QString& name) const {
  const QByteArray utf8 = name.toUtf8();
  // Double-quotes the name and doubles embedded quotes; null means the text could not be escaped.
  char* quoted = PQescapeIdentifier(m_conn, utf8.constData(), static_cast<size_t>(utf8.size()));
  if (!quoted) throw PgError(QStringLiteral("42602"), QStringLiteral("invalid identifier"));
  QString out = QString::fromUtf8(quoted);
  PQfreemem(quoted);
  return out;
}

void PgConnection::prepareForRequest() {
  if (PQstatus(m_conn) != CONNECTION_OK) {
    PQreset(m_conn);
    if (PQstatus(m_conn) != CONNECTION_OK)
      throw PgError(QStringLiteral("08006"), QString::fromUtf8(PQerrorMessage(m_conn)).trimmed());
    PQsetNoticeProcessor(m_conn, [](void*, const char*) {}, nullptr);
  }
  const auto state = PQtransactionStatus(m_conn);
  // An open or failed transaction from the previous request is rolled back, so its
  // transaction-local role and claims do not carry over.
  if (state == PQTRANS_INTRANS || state == PQTRANS_INERROR) rollbackQuietly();
}

void PgConnection::rollbackQuietly() {
  // The result is discarded unchecked; PQclear accepts a null result.
  PGresult* r = PQexec(m_conn, "ROLLBACK");
  PQclear(r);
}

}  // namespace novaro::local
