/*
 * Creates a uniquely named database on the test cluster as user postgres, optionally loads every
 * migration file into it, and drops it when the object is destroyed. Each admin statement (create,
 * drop) runs on a short-lived connection to the postgres maintenance database, while conninfo()
 * and connect() name the new database itself. The constructor applies migrations only after create
 * database succeeded. If a migration throws, the constructor drops the database itself, because
 * the destructor does not run for an object whose constructor threw.
 */
#include "pg/PgTestDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <atomic>
#include <stdexcept>

namespace novaro::testing {

namespace {
// Builds a libpq keyword conninfo from the socket folder in NOVARO_TEST_PGHOST, e.g.
// "host=<folder> user=postgres dbname=postgres" for the maintenance database.
QString adminConninfo(const QString& database) {
  return QStringLiteral("host=%1 user=postgres dbname=%2").arg(PgTestDatabase::host(), database);
}

// Returns full paths of the .sql files directly inside folder, sorted by file name, so numbered
// files apply in order; a missing folder gives an empty list.
QStringList sqlFilesIn(const QString& folder) {
  QDir dir(folder);
  QStringList out;
  const QStringList names = dir.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
  for (const QString& name : names) out << dir.filePath(name);
  return out;
}
}  // namespace

bool PgTestDatabase::available() { return !host().isEmpty(); }

QString PgTestDatabase::skipReason() {
  return QStringLiteral("NOVARO_TEST_PGHOST is not set: run through scripts/test, or start a cluster with "
                        "scripts/pg-cluster and export its socket folder");
}

QString PgTestDatabase::host() { return qEnvironmentVariable("NOVARO_TEST_PGHOST"); }

QStringList PgTestDatabase::migrationFiles() {
  const QString root = QStringLiteral(NOVARO_SERVER_SQL_DIR);
  // The local files come first, so whatever they define is in place before the server migrations
  // run.
  return sqlFilesIn(root + QStringLiteral("/local")) + sqlFilesIn(root);
}

PgTestDatabase::PgTestDatabase(Schema schema) {
  if (!available()) throw std::runtime_error(skipReason().toStdString());
  // The process id, a counter shared by all instances in the process and 24 random bits written as
  // six hex digits keep names apart across parallel suites and repeated instances, e.g.
  // novaro_t4312_0_00a3f9.
  static std::atomic<int> counter{0};
  m_name = QStringLiteral("novaro_t%1_%2_%3")
               .arg(QCoreApplication::applicationPid())
               .arg(counter.fetch_add(1))
               .arg(QRandomGenerator::global()->generate() & 0xffffff, 6, 16, QLatin1Char('0'));
  {
    // The block scope closes this admin connection as soon as the database exists.
    local::PgConnection admin(adminConninfo(QStringLiteral("postgres")));
    admin.execScript(QStringLiteral("create database ") + admin.quoteIdentifier(m_name));
  }
  if (schema == Schema::Applied) {
    try {
      applyMigrations();
    } catch (...) {
      local::PgConnection admin(adminConninfo(QStringLiteral("postgres")));
      // "with (force)" ends any sessions still attached so the drop cannot be blocked by them; the
      // original migration error is then rethrown unchanged.
      admin.execScript(QStringLiteral("drop database if exists ") + admin.quoteIdentifier(m_name) +
                       QStringLiteral(" with (force)"));
      throw;
    }
  }
}

// A destructor must not let an exception escape, so any failure to connect or drop is ignored.
PgTestDatabase::~PgTestDatabase() {
  try {
    local::PgConnection admin(adminConninfo(QStringLiteral("postgres")));
    admin.execScript(QStringLiteral("drop database if exists ") + admin.quoteIdentifier(m_name) +
                     QStringLiteral(" with (force)"));
  } catch (...) {
    // The cluster is thrown away at the end of the run anyway.
  }
}

QString PgTestDatabase::conninfo() const { return adminConninfo(m_name); }

std::unique_ptr<local::PgConnection> PgTestDatabase::connect() const {
  return std::make_unique<local::PgConnection>(conninfo());
}

// Each file gets its own connection and transaction, so a failing file rolls back only its own
// statements while earlier files stay committed. A PgError is rethrown as runtime_error carrying
// the file name, SQLSTATE, message and detail.
void PgTestDatabase::applyFile(const QString& path) const {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
  const QString sql = QString::fromUtf8(file.readAll());
  local::PgConnection conn(conninfo());
  try {
    conn.transaction([&] { conn.execScript(sql); });
  } catch (const local::PgError& e) {
    throw std::runtime_error(QStringLiteral("%1: %2 %3 %4")
                                 .arg(QFileInfo(path).fileName(), e.sqlState, e.message, e.detail)
                                 .toStdString());
  }
}

void PgTestDatabase::applyMigrations() const {
  // Stops at the first failing file; from the constructor, that exception reaches the handler that
  // drops the database.
  for (const QString& path : migrationFiles()) applyFile(path);
}

}  // namespace novaro::testing
