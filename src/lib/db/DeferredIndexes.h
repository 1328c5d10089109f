#pragma once

#include <QList>
#include <QString>

namespace novaro::db {

class Database;

// While a table that was empty is filled in bulk (a first pull), its secondary indexes
// wait: keeping randomly keyed indexes up row by row costs several times more than
// building them once from the finished table. Each dropped index is recorded in the same
// transaction that drops it, so that a crash or a kill in between leaves a record that
// restoreDeferredIndexes() builds again at the next open or pull.
//
// Only plain indexes wait (never a unique one or a constraint's own): which rows a table
// accepts does not change while they are away.
class DeferredIndexes final {
 public:
  // `table` is one of the program's own table names, never outside input.
  DeferredIndexes(Database& database, const QString& table);
  // Builds them again when restore() did not; a failure is logged (the record stays).
  ~DeferredIndexes();
  DeferredIndexes(const DeferredIndexes&) = delete;
  DeferredIndexes& operator=(const DeferredIndexes&) = delete;

  // Builds the table's indexes again now; throws when that fails (the record stays, so a
  // later open or pull tries again).
  void restore();
  // The indexes this guard dropped.
  const QStringList& dropped() const { return m_names; }

 private:
  Database* m_db;
  QString m_table;
  QStringList m_names;
};

// Builds every index a bulk fill dropped and did not build again (the program ended or a
// write failed meanwhile); cheap when there is none. Returns how many it built.
int restoreDeferredIndexes(Database& database);
// Of `table` only.
int restoreDeferredIndexes(Database& database, const QString& table);

}  // namespace novaro::db
