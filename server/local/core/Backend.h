#pragma once

#include "core/BackendConfig.h"
#include "core/Keys.h"
#include "core/ServerClock.h"

#include <QObject>
#include <QString>

#include <memory>

namespace novaro::local {

class Gateway;
class PgCluster;
class PgConnection;
class ScratchDatabase;

// The whole local backend: database (own cluster or a scratch database in a shared one),
// schema, keys, the gateway and every service installed on it.
class Backend final : public QObject {
  Q_OBJECT
 public:
  explicit Backend(BackendConfig config, QObject* parent = nullptr);
  ~Backend() override;

  // Throws std::runtime_error with a readable message when anything fails to come up.
  void start();

  const BackendConfig& config() const { return m_config; }
  const Keys& keys() const { return m_keys; }
  ServerClock& clock() { return m_clock; }
  Gateway& gateway() { return *m_gateway; }
  PgConnection& db() { return *m_db; }
  // For services that need a connection of their own (LISTEN, long work).
  QString conninfo() const { return m_conninfo; }
  QString databaseName() const { return m_databaseName; }
  QString pgHost() const { return m_pgHost; }  // socket folder of the cluster
  QString url() const { return m_url; }
  // The ready line: {"url","anonKey","serviceRoleKey","database","pgHost"}.
  QByteArray readyJson() const;

 private:
  void installServices();
  void installControlRoutes();

  BackendConfig m_config;
  ServerClock m_clock;
  Keys m_keys;
  std::unique_ptr<PgCluster> m_cluster;
  std::unique_ptr<ScratchDatabase> m_database;
  std::unique_ptr<PgConnection> m_db;
  std::unique_ptr<Gateway> m_gateway;
  QString m_conninfo;
  QString m_databaseName;
  QString m_pgHost;
  QString m_url;
};

}  // namespace novaro::local
