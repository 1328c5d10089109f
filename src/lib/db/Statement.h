#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <optional>
#include <string_view>

struct sqlite3_stmt;

namespace novaro::db {

class Database;

// One prepared SQL statement, borrowed from its Database's cache and handed
// back (reset, bindings cleared) when this object goes away. It must not
// outlive the Database that prepared it.
//
// Parameters are 1-based and bound only through these calls; the SQL text
// itself never carries a value.
//
// NULL versus empty, once for the whole wrapper: NULL is written only for an
// invalid QVariant (QVariant()), a std::nullopt, or bindNull(). Every QString,
// even a null or empty one, binds as text, so '' stays ''. On reading, a NULL
// column gives an invalid QVariant and an empty text gives an empty QString.
class Statement final {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  int parameterCount() const;
  void bind(int index, const QVariant& value);
  // Binds `values` to parameters 1..n; the count must match the statement's.
  void bindAll(const QVariantList& values);
  void bindNull(int index);
  void bindInt64(int index, qint64 value);
  void bindDouble(int index, double value);
  void bindText(int index, const QString& value);
  void bindText(int index, const std::optional<QString>& value);
  void bindUtf8(int index, const QByteArray& utf8);
  // Binds without a copy: the bytes must stay where they are until the statement has run
  // and been reset.
  void bindUtf8View(int index, std::string_view utf8);
  void bindBlob(int index, const QByteArray& bytes);

  // Runs to the next row: true when one is available, false when done.
  bool step();
  // Runs a statement that returns no rows to completion.
  void run();
  // Rewinds for another run with new bindings.
  void reset();

  int columnCount() const;
  QString columnName(int column) const;
  bool isNull(int column) const;
  qint64 int64(int column) const;
  double real(int column) const;
  QString text(int column) const;
  std::optional<QString> optionalText(int column) const;
  std::optional<qint64> optionalInt64(int column) const;
  // The column's value with its storage class: qint64, double, QString, QByteArray or invalid.
  QVariant value(int column) const;

  sqlite3_stmt* handle() const { return m_stmt; }

 private:
  friend class Database;
  Statement(Database& db, sqlite3_stmt* stmt, QString cacheKey);
  void checkBind(int rc, int index);

  Database* m_db;
  sqlite3_stmt* m_stmt;
  QString m_cacheKey;
};

}  // namespace novaro::db
