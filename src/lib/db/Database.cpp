#include "lib/db/Database.h"

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <QStandardPaths>
#include <utility>

#include "lib/db/DatabaseError.h"
#include "lib/db/Savepoint.h"
#include "lib/db/Transaction.h"
#include "lib/util/private_files.h"
#include "lib/util/Logging.h"

namespace novaro::db {

namespace {

bool onlyBlanksAndComments(const char* text) {
  // sqlite3_prepare leaves comments and blanks after the last statement in the tail;
  // anything else there is a further statement.
  const char* p = text;
  while (*p) {
    if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') {
      ++p;
    } else if (p[0] == '-' && p[1] == '-') {
      while (*p && *p != '\n') ++p;
    } else if (p[0] == '/' && p[1] == '*') {
      const char* end = std::strstr(p + 2, "*/");
      if (!end) return true;  // an unterminated comment runs to the end
      p = end + 2;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

namespace {

bool isFile(const QString& path) {
  return !path.isEmpty() && path != QLatin1String(Database::kInMemory) && !path.startsWith(QLatin1String("file:"));
}

// The mirror holds client names, e-mails and workout history: owner-only, whatever the
// umask. The write-ahead log and shared-memory file take the database file's rights when
// SQLite makes them; those of an older install are tightened here too.
void keepPrivate(const QString& path) {
  if (!QFile::exists(path)) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
      file.close();
  }
  for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
    restrictToOwner(path + suffix);
}

// A cleanly closed file carries a seal beside it: its size, inode and a modification time
// set at close to the nanosecond (no later write can hit that stamp by chance). While the
// seal still matches, nothing touched the file since SQLite closed it whole, and the full
// check, which reads every page, can be skipped: start-up stays flat in the mirror's size.
// The seal goes at every open, so a crash or a kill always leads to a check next time.
QString sealPath(const QString& path) { return path + QStringLiteral("-closed"); }

QByteArray fileStamp(const QString& path) {
  struct stat info{};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return {};
  return QByteArray::number(static_cast<qint64>(info.st_size)) + ' ' +
         QByteArray::number(static_cast<quint64>(info.st_ino)) + ' ' +
         QByteArray::number(static_cast<qint64>(info.st_mtim.tv_sec)) + ' ' +
         QByteArray::number(static_cast<qint64>(info.st_mtim.tv_nsec));
}

// True when the file is as its last clean close left it; the seal is used up either way.
bool takeSeal(const QString& path) {
  QFile seal(sealPath(path));
  if (!seal.exists()) return false;
  const QByteArray recorded = seal.open(QIODevice::ReadOnly) ? seal.readAll().trimmed() : QByteArray();
  seal.close();
  seal.remove();
  // A write-ahead log left behind holds changes the seal never saw.
  const QFileInfo wal(path + QStringLiteral("-wal"));
  if (wal.exists() && wal.size() > 0) return false;
  return !recorded.isEmpty() && recorded == fileStamp(path);
}

void leaveSeal(const QString& path) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const timespec times[2] = {{0, UTIME_OMIT}, now};
  if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) != 0) return;
  const QByteArray stamp = fileStamp(path);
  QFile seal(sealPath(path));
  if (stamp.isEmpty() || !seal.open(QIODevice::WriteOnly | QIODevice::Truncate,
                                    QFileDevice::ReadOwner | QFileDevice::WriteOwner))
    return;
  seal.write(stamp + '\n');
}

// A statement journal (kept by every upsert and savepoint inside a transaction) goes to a
// temporary file once it passes 64 KiB, and then stays a file until the transaction ends:
// every later row of a pull's transaction would cost a few page writes to disk. Kept in
// memory a little longer instead. The limit must stay under 128 KiB: a journal moving to its
// file is written out in pieces of the limit's size, and SQLite's file layer cuts every write
// to 17 bits, so a larger limit turns the move into a "database or disk is full" error (the
// same limit serves temporary tables' journals). Takes effect only before SQLite's first use
// in the process.
// SQLite's count of its own memory is read nowhere here, and keeping it takes a process-wide
// lock at every allocation and free (several per row written): it is off.
void configureSqliteOnce() {
  static const bool configured = [] {
    constexpr int kStatementJournalSpillBytes = 124 * 1024;
    const bool spill = sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, kStatementJournalSpillBytes) == SQLITE_OK;
    return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK && spill;
  }();
  (void)configured;
}

}  // namespace

Database::Database(const QString& path) : m_path(path) {
  configureSqliteOnce();
  // Read before anything here touches the file.
  const bool sealed = isFile(path) && takeSeal(path);
  if (isFile(path)) keepPrivate(path);
  const QByteArray file = path.toUtf8();
  const int rc = sqlite3_open_v2(file.constData(), &m_db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
    sqlite3_close(m_db);
    m_db = nullptr;
    throw DatabaseError(QStringLiteral("cannot open %1: %2").arg(path, message), rc);
  }
  sqlite3_extended_result_codes(m_db, 1);
  sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
  try {
    // Takes effect only while the file is still empty. A quarter as many pages as at
    // SQLite's 4 KiB: fewer write-ahead frames, write calls and B-tree splits when a large
    // account fills the mirror, which is most of its first sync.
    executeScript(QByteArrayLiteral("PRAGMA page_size = ") + QByteArray::number(kPageSizeBytes));
    // The first read of the file: a foreign file fails here.
    const auto mode = select(QStringLiteral("PRAGMA journal_mode = WAL"));
    const QString journal = mode.empty() ? QString() : mode.front().at(0).toString();
    if (journal != QLatin1String("wal") && journal != QLatin1String("memory"))
      qCWarning(log::db).noquote() << "journal mode is" << journal << "instead of WAL for" << path;
    // Every committed transaction survives a power cut, not only a crash of the program.
    executeScript(QByteArrayLiteral("PRAGMA synchronous = FULL"));
    // A damaged file fails here, at once, instead of at some later write; a file sealed at
    // its last clean close and untouched since is whole.
    m_checkedAtOpen = !sealed;
    QString verdict = QStringLiteral("ok");
    if (m_checkedAtOpen) {
      try {
        const auto check = select(QStringLiteral("PRAGMA quick_check(1)"));
        verdict = check.empty() ? QString() : check.front().at(0).toString();
      } catch (const DatabaseError& error) {
        if ((error.code() & 0xff) != SQLITE_CORRUPT && (error.code() & 0xff) != SQLITE_NOTADB) throw;
        verdict = error.message();
      }
    }
    if (verdict != QLatin1String("ok"))
      throw DatabaseError(QStringLiteral("damaged database %1: %2").arg(path, verdict), SQLITE_CORRUPT);
  } catch (...) {
    for (sqlite3_stmt* stmt : std::as_const(m_cache)) sqlite3_finalize(stmt);
    m_cache.clear();
    sqlite3_close(m_db);
    m_db = nullptr;
    throw;
  }
}

Database::~Database() {
  for (sqlite3_stmt* stmt : std::as_const(m_cache)) sqlite3_finalize(stmt);
  m_cache.clear();
  // The last connection's close checkpoints the log into the file and removes it.
  if (sqlite3_close(m_db) == SQLITE_OK) {
    if (isFile(m_path)) leaveSeal(m_path);
  } else {
    sqlite3_close_v2(m_db);
  }
}

QString Database::defaultPath() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
  ensurePrivateFolder(folder);
  return QDir(folder).filePath(QStringLiteral("corvia.db"));
}

void Database::fail(int rc, const QString& context) const {
  QString message = QString::fromUtf8(sqlite3_errmsg(m_db));
  if (!context.isEmpty()) message = context + QStringLiteral(": ") + message;
  throw DatabaseError(message, rc);
}

QString Database::lastErrorMessage() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }

Statement Database::prepare(const QString& sql) {
  if (m_failIn > 0 && --m_failIn == 0) {
    if (inTransaction()) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw DatabaseError(QStringLiteral("disk I/O error (injected)"), SQLITE_IOERR);
  }
  if (auto it = m_cache.find(sql); it != m_cache.end()) {
    sqlite3_stmt* stmt = it.value();
    m_cache.erase(it);
    return Statement(*this, stmt, sql);
  }
  const QByteArray text = sql.toUtf8();
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v3(m_db, text.constData(), static_cast<int>(text.size()) + 1,
                                    SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
  if (rc != SQLITE_OK) fail(sqlite3_extended_errcode(m_db), {});
  if (!stmt) throw DatabaseError(QStringLiteral("no SQL statement to run"));
  if (tail && !onlyBlanksAndComments(tail)) {
    sqlite3_finalize(stmt);
    throw DatabaseError(QStringLiteral("more than one SQL statement in one call"));
  }
  return Statement(*this, stmt, sql);
}

void Database::giveBack(sqlite3_stmt* stmt, QString cacheKey) {
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  // A second copy of a statement already cached (it was in use twice at once) is dropped.
  if (m_cache.size() >= kMaxCachedStatements || m_cache.contains(cacheKey)) {
    sqlite3_finalize(stmt);
    return;
  }
  m_cache.insert(std::move(cacheKey), stmt);
}

ExecuteResult Database::execute(const QString& sql, const QVariantList& params) {
  Statement statement = prepare(sql);
  statement.bindAll(params);
  const sqlite3_int64 before = sqlite3_total_changes64(m_db);
  statement.run();
  // sqlite3_changes64 keeps the count of the last writing statement, so a
  // statement that wrote nothing (DDL, a pragma) would report a stale figure.
  const qint64 changed = sqlite3_total_changes64(m_db) == before ? 0 : sqlite3_changes64(m_db);
  return {changed, sqlite3_last_insert_rowid(m_db)};
}

std::vector<Row> Database::select(const QString& sql, const QVariantList& params) {
  Statement statement = prepare(sql);
  statement.bindAll(params);
  const int count = statement.columnCount();
  QStringList names;
  names.reserve(count);
  for (int i = 0; i < count; ++i) names.append(statement.columnName(i));
  const auto columns = std::make_shared<const QStringList>(std::move(names));
  std::vector<Row> rows;
  while (statement.step()) {
    QVariantList values;
    values.reserve(count);
    for (int i = 0; i < count; ++i) values.append(statement.value(i));
    rows.emplace_back(columns, std::move(values));
  }
  return rows;
}

void Database::executeScript(const QByteArray& sqlUtf8) {
  char* error = nullptr;
  const int rc = sqlite3_exec(m_db, sqlUtf8.constData(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    const QString message = error ? QString::fromUtf8(error) : QString::fromUtf8(sqlite3_errstr(rc));
    sqlite3_free(error);
    throw DatabaseError(message, sqlite3_extended_errcode(m_db));
  }
}

Transaction Database::transaction() { return Transaction(*this); }

Transaction Database::pulledTransaction() { return Transaction(*this, Durability::Pulled); }

Savepoint Database::savepoint() { return Savepoint(*this); }

bool Database::inTransaction() const { return sqlite3_get_autocommit(m_db) == 0; }

qint64 Database::lastInsertRowid() const { return sqlite3_last_insert_rowid(m_db); }

qint64 Database::changes() const { return sqlite3_changes64(m_db); }

QString Database::nextSavepointName() { return QStringLiteral("novaro_sp_%1").arg(++m_savepointCounter); }

}  // namespace novaro::db
