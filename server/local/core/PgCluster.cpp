/*
 * Runs a private PostgreSQL cluster by calling initdb and pg_ctl as external processes, and
 * creates or drops databases in it through PgConnection. start() fixes the folder's absolute path,
 * picks a socket folder short enough for a Unix socket path, hands the folders to the postgres
 * user when running as root, initialises the data folder once and starts the server with
 * durability turned off. stop() reverses start() and is also run by the destructor, guarded by
 * m_running. ScratchDatabase needs a running cluster's socket folder and connects to its
 * "postgres" database to create or drop its own.
 */
#include "core/PgCluster.h"

#include "core/PgConnection.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <unistd.h>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcCluster, "novaro.local.pg", QtInfoMsg)

namespace novaro::local {

namespace {
const QString kBin = QStringLiteral("/usr/lib/postgresql/15/bin/");
// A longer folder path would not fit in the socket address, so start() then puts the socket in a
// folder under /tmp.
constexpr int kMaxSocketDirLength = 90;  // sun_path holds 108 bytes including "/.s.PGSQL.5432"

bool isRoot() { return ::geteuid() == 0; }

// Keeps only the last 2000 bytes so error messages stay short; an unreadable log gives an empty
// string.
QString tail(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray all = f.readAll();
  return QString::fromUtf8(all.right(2000));
}

// Runs a PostgreSQL tool as the cluster's owner; returns its exit code.
int runAsOwner(const QString& program, const QStringList& args, QString* output = nullptr) {
  // Standard error is merged into the output so initdb and pg_ctl messages reach the exception
  // text.
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  if (isRoot()) {
    p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"),
                                                   program} + args);
  } else {
    p.start(program, args);
  }
  // Failing to start the tool throws, while a timeout in waitForFinished (120 s) is not checked
  // here; a crashed tool returns -1, never a real exit code.
  if (!p.waitForStarted(10000)) throw std::runtime_error("cannot start " + program.toStdString());
  p.waitForFinished(120000);
  if (output) *output = QString::fromUtf8(p.readAll());
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Only as root, where the server runs as the postgres user and must own its folders; the chown
// result is ignored.
void giveToPostgres(const QString& path) {
  if (!isRoot()) return;
  QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("postgres"), path});
}
}  // namespace

QString conninfoFor(const QString& socketDir, const QString& database) {
  // Values quoted for libpq; our own paths and names hold no quotes, but be strict anyway.
  auto quote = [](QString v) -> QString {
    // Backslashes are doubled before quotes are escaped, so the backslash added for a quote is not
    // doubled again: a'b becomes 'a\'b'.
    v.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QStringLiteral("'") + v + QStringLiteral("'");
  };
  // A host value that is an absolute path makes libpq connect through the Unix socket in that
  // folder.
  return QStringLiteral("host=%1 dbname=%2 user=postgres").arg(quote(socketDir), quote(database));
}

PgCluster::PgCluster(QString folder) : m_folder(std::move(folder)) {}

PgCluster::~PgCluster() { stop(); }

void PgCluster::start() {
  QDir().mkpath(m_folder);
  // Made absolute because the path is passed to other processes and to -k, whose working folder
  // may differ.
  m_folder = QDir(m_folder).absolutePath();
  const QString data = m_folder + QStringLiteral("/data");
  const QString log = m_folder + QStringLiteral("/log");
  m_socketDir = m_folder;
  if (m_socketDir.size() > kMaxSocketDirLength) {
    // Kept after this scope (autoRemove off) because the server keeps using it; stop() removes it.
    QTemporaryDir tmp(QStringLiteral("/tmp/novaro-pg-XXXXXX"));
    tmp.setAutoRemove(false);
    if (!tmp.isValid()) throw std::runtime_error("cannot create a socket folder in /tmp");
    m_socketDir = tmp.path();
    m_ownSocketDir = true;
    // Owner rwx plus others r-x, so the postgres user can reach the socket when this process is
    // root and owns the folder.
    QFile::setPermissions(m_socketDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                           QFileDevice::ReadOther | QFileDevice::ExeOther);
  }
  // Must precede initdb and pg_ctl, which run as postgres when root and need to write into the
  // folder.
  giveToPostgres(m_folder);
  if (m_ownSocketDir) giveToPostgres(m_socketDir);

  // PG_VERSION exists only in an initialised data folder, so initdb runs on first use alone; trust
  // authentication lets the socket connections below log in without a password.
  if (!QFile::exists(data + QStringLiteral("/PG_VERSION"))) {
    QString out;
    const int rc = runAsOwner(kBin + QStringLiteral("initdb"),
                              {QStringLiteral("-D"), data, QStringLiteral("-A"), QStringLiteral("trust"),
                               QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("--no-sync"),
                               QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8")},
                              &out);
    if (rc != 0)
      throw std::runtime_error("initdb failed in " + data.toStdString() + ":\n" + out.right(2000).toStdString() +
                               (isRoot() ? "\n(as root the folder must be reachable by the user postgres)" : ""));
  }
  // An empty listen_addresses disables TCP entirely; fsync, synchronous_commit and
  // full_page_writes are off, trading crash safety for speed.
  const QString options = QStringLiteral(
                              "-c listen_addresses='' -k %1 -c fsync=off -c synchronous_commit=off "
                              "-c full_page_writes=off -c max_connections=100")
                              .arg(m_socketDir);
  QString out;
  const int rc = runAsOwner(kBin + QStringLiteral("pg_ctl"),
                            {QStringLiteral("-D"), data, QStringLiteral("-o"), options, QStringLiteral("-l"), log,
                             QStringLiteral("-w"), QStringLiteral("start")},
                            &out);
  if (rc != 0) throw std::runtime_error("PostgreSQL did not start:\n" + QString(out + tail(log)).right(2000).toStdString());
  // Set only after pg_ctl succeeded, so a failed start leaves stop() and the destructor with
  // nothing to stop.
  m_running = true;
  qCInfo(lcCluster).noquote() << "PostgreSQL cluster running in" << m_folder;
}

void PgCluster::stop() {
  if (!m_running) return;
  // Cleared first, so a second stop() or the destructor after an explicit stop() does nothing.
  m_running = false;
  runAsOwner(kBin + QStringLiteral("pg_ctl"),
             {QStringLiteral("-D"), m_folder + QStringLiteral("/data"), QStringLiteral("-m"), QStringLiteral("fast"),
              QStringLiteral("-w"), QStringLiteral("stop")});
  // Only a /tmp folder this object created is removed; the cluster folder itself is kept.
  if (m_ownSocketDir) QDir(m_socketDir).removeRecursively();
}

ScratchDatabase::ScratchDatabase(QString socketDir, bool dropOnExit, QString fixedName)
    : m_socketDir(std::move(socketDir)), m_name(std::move(fixedName)), m_drop(dropOnExit) {
  // Connects to the maintenance database, since a database cannot be created from inside itself.
  PgConnection admin(conninfoFor(m_socketDir, QStringLiteral("postgres")));
  if (!m_name.isEmpty()) {
    // A fixed name is created only when absent, and m_created records whether this call made it.
    m_created = admin.exec(QStringLiteral("select 1 from pg_database where datname = $1"), {m_name}).rows() == 0;
    // Copying template0 gives an empty UTF-8 database without anything added to template1.
    if (m_created) admin.execScript(QStringLiteral("create database ") + admin.quoteIdentifier(m_name) +
                                    QStringLiteral(" template template0 encoding 'UTF8'"));
    return;
  }
  // A 14-digit UTC timestamp, the process id and a random number below 1,000,000 keep parallel
  // runs from picking the same name.
  m_name = QStringLiteral("novaro_%1_%2_%3")
               .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddhhmmss")))
               .arg(::getpid())
               .arg(QRandomGenerator::system()->generate() % 1000000);
  // The name is ours (digits and letters only), so quoting it is enough.
  admin.execScript(QStringLiteral("create database ") + admin.quoteIdentifier(m_name) +
                   QStringLiteral(" template template0 encoding 'UTF8'"));
}

// Errors are caught and logged because a destructor must not throw; "with (force)" ends sessions
// still connected to the database.
ScratchDatabase::~ScratchDatabase() {
  if (!m_drop) return;
  try {
    PgConnection admin(conninfoFor(m_socketDir, QStringLiteral("postgres")));
    admin.execScript(QStringLiteral("drop database if exists ") + admin.quoteIdentifier(m_name) +
                     QStringLiteral(" with (force)"));
  } catch (const std::exception& e) {
    qCWarning(lcCluster) << "could not drop the database:" << e.what();
  }
}

QString ScratchDatabase::conninfo() const { return conninfoFor(m_socketDir, m_name); }

}  // namespace novaro::local
