#pragma once

#include <QHash>
#include <QString>
#include <QVariantList>
#include <vector>

#include "lib/db/Row.h"
#include "lib/db/Statement.h"

struct sqlite3;
struct sqlite3_stmt;

namespace novaro::db {

class Transaction;
class Savepoint;

// The result of a statement that returns no rows.
struct ExecuteResult {
  qint64 changes = 0;
  qint64 lastInsertRowid = 0;
};

// The local SQLite connection: WAL journal, a busy timeout, a cache of prepared
// statements. One per process, used on the GUI thread only. Every method that
// fails throws DatabaseError.
class Database final {
 public:
  // ":memory:" opens a private in-memory database.
  static constexpr const char* kInMemory = ":memory:";
  static constexpr int kBusyTimeoutMs = 5000;
  // Of files this connection creates; an existing file keeps its own.
  static constexpr int kPageSizeBytes = 16384;

  explicit Database(const QString& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // The per-user data folder's corvia.db (the folder is created when missing).
  static QString defaultPath();

  const QString& path() const { return m_path; }
  // Whether opening read the whole file to check it (not after a clean close left it sealed).
  bool checkedAtOpen() const { return m_checkedAtOpen; }

  // Exactly one statement per call; a second statement in `sql` is refused.
  ExecuteResult execute(const QString& sql, const QVariantList& params = {});
  std::vector<Row> select(const QString& sql, const QVariantList& params = {});

  // A cached prepared statement for `sql` (one statement only).
  Statement prepare(const QString& sql);

  // Runs trusted multi-statement text (migrations) as it stands, without parameters.
  void executeScript(const QByteArray& sqlUtf8);

  // RAII guards: roll back unless commit()/release() is called.
  Transaction transaction();
  // For rows pulled from the server: see Durability::Pulled.
  Transaction pulledTransaction();
  Savepoint savepoint();
  bool inTransaction() const;

  qint64 lastInsertRowid() const;
  qint64 changes() const;
  QString lastErrorMessage() const;
  sqlite3* handle() const { return m_db; }
  qsizetype cachedStatementCount() const { return m_cache.size(); }

  // Test seam for a failing disk: the n-th statement prepared from now on (1: the next)
  // fails with SQLITE_IOERR, after rolling back an open transaction as SQLite may do on its
  // own. 0 cancels.
  void failNthCall(int n) { m_failIn = n; }
  // Statements still to come before the armed failure (0: none armed, or it fired).
  int failCountdown() const { return m_failIn; }

 private:
  friend class Statement;
  friend class Savepoint;
  void giveBack(sqlite3_stmt* stmt, QString cacheKey);
  [[noreturn]] void fail(int rc, const QString& context) const;
  QString nextSavepointName();

  static constexpr qsizetype kMaxCachedStatements = 128;

  QString m_path;
  sqlite3* m_db = nullptr;
  QHash<QString, sqlite3_stmt*> m_cache;
  quint64 m_savepointCounter = 0;
  int m_failIn = 0;
  bool m_checkedAtOpen = true;
};

}  // namespace novaro::db
