#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <vector>

#include "lib/db/table_model.h"

namespace novaro {
class Clock;
}

namespace novaro::db {

class Database;

enum class OnConflict { Abort, Ignore, Replace };

// Columns to set, by SQL column name, with values in model terms: QDateTime for
// time columns, bool for booleans, QString, integers, or QVariant() for NULL.
using Patch = QList<QPair<QString, QVariant>>;

// Typed reads and writes of one model table (Row is one of the eight row structs).
// Every statement is a single parameterised statement naming its columns.
// `where` and `orderBy` are fixed SQL fragments written by the caller; values
// always go into `params`, never into the fragment.
template <class Row>
class Table final {
 public:
  explicit Table(const Clock& clock);

  const TableDef& def() const;

  std::vector<Row> select(Database& db, const QString& where = {}, const QVariantList& params = {},
                          const QString& orderBy = {}) const;
  std::optional<Row> first(Database& db, const QString& where = {}, const QVariantList& params = {},
                           const QString& orderBy = {}) const;
  std::optional<Row> findById(Database& db, const QString& id) const;

  // Missing creation times are filled with the clock's current time. Returns the rows changed.
  qint64 insert(Database& db, const Row& row, OnConflict onConflict = OnConflict::Abort) const;
  // INSERT ... ON CONFLICT (target) DO UPDATE SET each of `updateColumns` from the new row.
  qint64 upsert(Database& db, const Row& row, const QStringList& target, const QStringList& updateColumns) const;
  // Writes every column of `row` over the stored row with the same id.
  qint64 update(Database& db, const Row& row) const;
  qint64 update(Database& db, const QString& id, const Patch& patch) const;
  qint64 updateWhere(Database& db, const Patch& patch, const QString& where, const QVariantList& params) const;
  qint64 remove(Database& db, const QString& id) const;
  qint64 removeWhere(Database& db, const QString& where, const QVariantList& params) const;

  // The row with its defaults applied as insert() would store it.
  Row withDefaults(Row row) const;

 private:
  QString insertSql(OnConflict onConflict) const;
  QVariant patchValue(const QString& column, const QVariant& value) const;

  const Clock& m_clock;
  QString m_selectSql;
  QString m_insertSql[3];
  QString m_updateSql;
};

}  // namespace novaro::db
