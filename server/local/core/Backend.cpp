/*
 * Brings the local backend up in a fixed order. It prepares the data folder and keys, then starts
 * its own cluster or uses a given socket folder, creates the database and applies the schema.
 * After that it opens the gateway on loopback, registers the clock control route and every
 * service, and writes backend.json with the URL, keys, database name and socket folder. Later
 * steps depend on the earlier ones: the gateway needs the connection and keys, and services
 * register routes on the gateway. The destructor tears things down in reverse.
 */
#include "core/Backend.h"

#include "auth/AuthService.h"
#include "rest/RestApi.h"
#include "core/Gateway.h"
#include "core/PgCluster.h"
#include "core/PgConnection.h"
#include "core/SchemaLoader.h"
#include "faults/FaultInjector.h"
#include "functions/InviteFunction.h"
#include "realtime/RealtimeServer.h"
#include "storage/StorageService.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcBackend, "novaro.local", QtInfoMsg)

namespace novaro::local {

Backend::Backend(BackendConfig config, QObject* parent) : QObject(parent), m_config(std::move(config)) {}

// Reset explicitly, because members are otherwise destroyed in reverse declaration order, and that
// order is not this one.
Backend::~Backend() {
  // Sockets and connections close before the database they talk to goes away.
  m_gateway.reset();
  m_db.reset();
  m_database.reset();
  m_cluster.reset();
}

void Backend::start() {
  // Fails before anything is created, so no cluster or database is left behind.
  if (m_config.dataDir.isEmpty()) throw std::runtime_error("a data folder is required (--data DIR)");
  QDir().mkpath(m_config.dataDir);
  // Stored as an absolute path, so the cluster folder and backend.json stay valid whatever the
  // working directory becomes.
  m_config.dataDir = QDir(m_config.dataDir).absolutePath();
  m_keys = Keys::loadOrCreate(m_config.dataDir, m_clock);

  QString socketDir = m_config.pgHost;
  // An empty pgHost means the backend runs its own cluster under DATA/pg and then uses that
  // cluster's socket folder.
  if (socketDir.isEmpty()) {
    m_cluster = std::make_unique<PgCluster>(m_config.dataDir + QStringLiteral("/pg"));
    m_cluster->start();
    socketDir = m_cluster->socketDir();
  }
  try {
    // The own cluster keeps one database across restarts (the demo's data); a shared cluster
    // gets a fresh database per run.
    m_database = m_cluster ? std::make_unique<ScratchDatabase>(socketDir, false, QStringLiteral("novaro"))
                           : std::make_unique<ScratchDatabase>(socketDir, m_config.dropDatabaseOnExit);
  } catch (const PgError& e) {
    // PgError is turned into std::runtime_error so start() keeps its single kind of failure.
    throw std::runtime_error("cannot create a database in " + socketDir.toStdString() + ": " +
                             e.message.toStdString());
  }
  m_databaseName = m_database->name();
  m_conninfo = m_database->conninfo();
  m_pgHost = socketDir;
  m_db = std::make_unique<PgConnection>(m_conninfo);
  try {
    SchemaLoader::apply(*m_db);
  } catch (...) {
    // A database that never got its whole schema is not kept for the next start.
    if (m_database->created() && m_cluster) {
      m_db.reset();
      PgConnection(conninfoFor(socketDir, QStringLiteral("postgres")))
          .execScript(QStringLiteral("drop database if exists novaro with (force)"));
    }
    // Rethrows the original failure after cleanup, so the caller sees what went wrong in the
    // schema.
    throw;
  }

  m_gateway = std::make_unique<Gateway>(*m_db, m_keys, m_clock);
  // A returned port of 0 means listening failed. A configured port of 0 instead asks for any free
  // port, and the URL uses the port actually bound.
  const quint16 port = m_gateway->listen(QHostAddress::LocalHost, m_config.port);
  if (port == 0) throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(m_config.port));
  m_url = QStringLiteral("http://127.0.0.1:%1").arg(port);

  installControlRoutes();
  installServices();

  // A stale file from an earlier run is removed so that NewOnly can create a fresh owner-only
  // file. It holds both keys.
  QFile file(QDir(m_config.dataDir).filePath(QStringLiteral("backend.json")));
  file.remove();
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
      file.write(readyJson() + '\n') < 0)
    throw std::runtime_error("cannot write " + file.fileName().toStdString());
  qCInfo(lcBackend).noquote() << "listening on" << m_url << "database" << m_databaseName;
}

QByteArray Backend::readyJson() const {
  return QJsonDocument(QJsonObject{{QStringLiteral("url"), m_url},
                                   {QStringLiteral("anonKey"), QString::fromLatin1(m_keys.anonKey)},
                                   {QStringLiteral("serviceRoleKey"), QString::fromLatin1(m_keys.serviceRoleKey)},
                                   {QStringLiteral("database"), m_databaseName},
                                   {QStringLiteral("pgHost"), m_pgHost}})
      .toJson(QJsonDocument::Compact);
}

void Backend::installServices() {
  auth::install(*this);
  rest::install(*this);
  // The realtime server is captured by reference in the fault hooks below, so it has to outlive
  // them.
  realtime::RealtimeServer& live = realtime::install(*this);
  storage::install(*this);
  functions::install(*this);
  if (m_config.faults) {
    faults::FaultHooks hooks;
    hooks.dropWebSockets = [&live] { return live.dropSockets(); };
    hooks.answerHeartbeats = [&live](bool answer) { live.setHeartbeatsAnswered(answer); };
    hooks.channelError = [&live](const QString& channel) { return live.forceChannelError(channel); };
    // Refresh is refused from now on; access tokens already issued stay valid until they expire.
    hooks.expireSessions = [this](const QString& userId) {
      // Answers -1 for an unknown user id; otherwise the number of that user's sessions now capped
      // at the current backend time.
      if (m_db->exec(QStringLiteral("select 1 from auth.users where id::text = $1"), {userId}).rows() == 0) return -1;
      return m_db
          ->exec(QStringLiteral("update auth.sessions set not_after = to_timestamp($2::float8 / 1000) "
                                "where user_id::text = $1"),
                 {userId, m_clock.nowMs()})
          .affected();
    };
    faults::install(*this, std::move(hooks));
  }
  // Further services register their routes here.
}

void Backend::installControlRoutes() {
  // POST /_local/v1/clock {"advanceSeconds": n}: moves the backend's clock (token, session and
  // flow-state expiry) so tests need not wait. GET answers the current time.
  m_gateway->addRoute(
      "/_local/v1/clock",
      [this](const ApiRequest& request, PgConnection&) {
        if (request.method == "POST") {
          const QJsonObject body = QJsonDocument::fromJson(request.body).object();
          const QJsonValue seconds = body.value(QStringLiteral("advanceSeconds"));
          // Rejects a missing value, a non-number and a negative number; zero is accepted and just
          // reports the time.
          if (!seconds.isDouble() || seconds.toDouble() < 0)
            return ApiResponse::json(400, QJsonObject{{QStringLiteral("message"),
                                                       QStringLiteral("advanceSeconds must be a non-negative number")}});
          // Fractions are kept to the millisecond: 1.5 seconds advances the clock by 1500 ms.
          m_clock.advance(static_cast<qint64>(seconds.toDouble() * 1000));
        } else if (request.method != "GET") {
          return ApiResponse::json(405, QJsonObject{{QStringLiteral("message"), QStringLiteral("GET or POST")}});
        }
        // Reached by GET and after a successful POST, so a POST also answers the new time.
        return ApiResponse::json(200, QJsonObject{{QStringLiteral("nowMs"), m_clock.nowMs()},
                                                  {QStringLiteral("offsetMs"), m_clock.offsetMs()}});
      },
      RouteOptions{true, true});
}

}  // namespace novaro::local
