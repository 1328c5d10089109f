/*
 * Wraps one sqlite3_stmt borrowed from a Database. Typed bind calls map Qt values to SQLite
 * storage classes, step() and run() execute the statement, and the column readers convert the
 * current row back. Every bind or step error becomes a DatabaseError carrying the SQLite code.
 * Destruction hands the handle back to the Database under its cache key.
 */
#include "lib/db/Statement.h"

#include <sqlite3.h>

#include <limits>
#include <utility>

#include "lib/db/Database.h"
#include "lib/db/DatabaseError.h"

namespace novaro::db {

Statement::Statement(Database& db, sqlite3_stmt* stmt, QString cacheKey)
    : m_db(&db), m_stmt(stmt), m_cacheKey(std::move(cacheKey)) {}

// The handle is taken from the source, so only one object ever hands it back.
Statement::Statement(Statement&& other) noexcept
    : m_db(other.m_db), m_stmt(std::exchange(other.m_stmt, nullptr)), m_cacheKey(std::move(other.m_cacheKey)) {}

Statement::~Statement() {
  // A moved-from object holds no handle and returns nothing.
  if (m_stmt) m_db->giveBack(m_stmt, std::move(m_cacheKey));
}

int Statement::parameterCount() const { return sqlite3_bind_parameter_count(m_stmt); }

void Statement::checkBind(int rc, int index) {
  if (rc != SQLITE_OK) {
    throw DatabaseError(QStringLiteral("cannot bind parameter %1: %2")
                            .arg(index)
                            .arg(QString::fromUtf8(sqlite3_errstr(rc))),
                        rc);
  }
}

void Statement::bindNull(int index) { checkBind(sqlite3_bind_null(m_stmt, index), index); }

void Statement::bindInt64(int index, qint64 value) {
  checkBind(sqlite3_bind_int64(m_stmt, index, value), index);
}

void Statement::bindDouble(int index, double value) {
  checkBind(sqlite3_bind_double(m_stmt, index, value), index);
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, so the temporary that bindText makes with toUtf8()
// may be freed right after this call.
void Statement::bindUtf8(int index, const QByteArray& utf8) {
  // constData() of an empty QByteArray is "" (never null), so '' stays text.
  checkBind(sqlite3_bind_text64(m_stmt, index, utf8.constData(), static_cast<sqlite3_uint64>(utf8.size()),
                                SQLITE_TRANSIENT, SQLITE_UTF8),
            index);
}

void Statement::bindUtf8View(int index, std::string_view utf8) {
  // An empty view may have a null data(), and SQLite binds a null text pointer as NULL. This
  // static byte keeps an empty view bound as ''.
  static const char empty = 0;
  checkBind(sqlite3_bind_text64(m_stmt, index, utf8.empty() ? &empty : utf8.data(),
                                static_cast<sqlite3_uint64>(utf8.size()), SQLITE_STATIC, SQLITE_UTF8),
            index);
}

void Statement::bindText(int index, const QString& value) { bindUtf8(index, value.toUtf8()); }

void Statement::bindText(int index, const std::optional<QString>& value) {
  if (value) {
    bindText(index, *value);
  } else {
    bindNull(index);
  }
}

void Statement::bindBlob(int index, const QByteArray& bytes) {
  static const char empty = 0;
  // For the same reason, an empty array binds a zero-length blob, not NULL.
  const char* data = bytes.isEmpty() ? &empty : bytes.constData();
  checkBind(sqlite3_bind_blob64(m_stmt, index, data, static_cast<sqlite3_uint64>(bytes.size()), SQLITE_TRANSIENT),
            index);
}

void Statement::bind(int index, const QVariant& value) {
  if (!value.isValid()) {
    bindNull(index);
    return;
  }
  switch (value.metaType().id()) {
    case QMetaType::Nullptr:
      bindNull(index);
      return;
    case QMetaType::Bool:
      // true is stored as 1 and false as 0, matching what the table layer reads back as true.
      bindInt64(index, value.toBool() ? 1 : 0);
      return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
      bindInt64(index, value.toLongLong());
      return;
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
      const qulonglong unsignedValue = value.toULongLong();
      // For example 2^63 exceeds qint64 and is refused, rather than being wrapped to a negative
      // number.
      if (unsignedValue > static_cast<qulonglong>(std::numeric_limits<qint64>::max())) {
        throw DatabaseError(QStringLiteral("parameter %1 is too large for an integer column").arg(index));
      }
      bindInt64(index, static_cast<qint64>(unsignedValue));
      return;
    }
    case QMetaType::Double:
    case QMetaType::Float:
      bindDouble(index, value.toDouble());
      return;
    case QMetaType::QString:
      bindText(index, value.toString());
      return;
    case QMetaType::QByteArray:
      bindBlob(index, value.toByteArray());
      return;
    default:
      break;
  }
  // Any other type, such as QDateTime or QVariantMap, is refused here; Table::patchValue converts
  // date-times for seconds columns before they arrive.
  throw DatabaseError(QStringLiteral("parameter %1 has a type SQLite cannot store: %2")
                          .arg(index)
                          .arg(QString::fromUtf8(value.metaType().name())));
}

void Statement::bindAll(const QVariantList& values) {
  // A mismatch in either direction throws before anything is bound, for example two values for a
  // statement with three ? marks.
  if (values.size() != parameterCount()) {
    throw DatabaseError(QStringLiteral("statement takes %1 parameters, %2 given")
                            .arg(parameterCount())
                            .arg(values.size()));
  }
  // List position 0 binds parameter 1.
  for (qsizetype i = 0; i < values.size(); ++i) bind(static_cast<int>(i + 1), values.at(i));
}

bool Statement::step() {
  const int rc = sqlite3_step(m_stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The error text belongs to the connection; read it before reset() overwrites it.
  const QString message = m_db->lastErrorMessage();
  sqlite3_reset(m_stmt);
  throw DatabaseError(message, sqlite3_extended_errcode(sqlite3_db_handle(m_stmt)));
}

void Statement::run() {
  // Any rows the statement does return are stepped past and discarded.
  while (step()) {
  }
}

void Statement::reset() {
  sqlite3_reset(m_stmt);
  // Clearing the bindings sets every parameter back to NULL, so a value from an earlier run cannot
  // leak into the next one.
  sqlite3_clear_bindings(m_stmt);
}

int Statement::columnCount() const { return sqlite3_column_count(m_stmt); }

QString Statement::columnName(int column) const { return QString::fromUtf8(sqlite3_column_name(m_stmt, column)); }

bool Statement::isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }

qint64 Statement::int64(int column) const { return sqlite3_column_int64(m_stmt, column); }

double Statement::real(int column) const { return sqlite3_column_double(m_stmt, column); }

QString Statement::text(int column) const {
  // sqlite3_column_text must be called before sqlite3_column_bytes, so the byte count refers to
  // the UTF-8 form just produced.
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
  const int size = sqlite3_column_bytes(m_stmt, column);
  // Null data means a NULL column, read as a null QString.
  if (!data) return QString();
  // A zero-length text gives a non-null empty QString, which keeps '' apart from NULL.
  if (size == 0) return QStringLiteral("");
  return QString::fromUtf8(data, size);
}

std::optional<QString> Statement::optionalText(int column) const {
  if (isNull(column)) return std::nullopt;
  return text(column);
}

std::optional<qint64> Statement::optionalInt64(int column) const {
  if (isNull(column)) return std::nullopt;
  return int64(column);
}

QVariant Statement::value(int column) const {
  switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER:
      // Integers always come back as qint64, whatever their size.
      return QVariant::fromValue<qint64>(int64(column));
    case SQLITE_FLOAT:
      return QVariant(real(column));
    case SQLITE_TEXT:
      return QVariant(text(column));
    case SQLITE_BLOB: {
      const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
      return QVariant(QByteArray(data, sqlite3_column_bytes(m_stmt, column)));
    }
    default:
      // NULL and any unknown type become an invalid QVariant.
      return QVariant();
  }
}

}  // namespace novaro::db
