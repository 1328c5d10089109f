#pragma once

#include <QString>

namespace novaro::local {

// A throwaway PostgreSQL 15 cluster in a folder, reached over a Unix socket in a folder of its
// own (no TCP port). Started as the current user, or through runuser as "postgres" when root
// (PostgreSQL refuses to run as root). Never touches the machine's own service.
class PgCluster final {
 public:
  explicit PgCluster(QString folder);
  ~PgCluster();
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

  void start();  // initdb on first use; throws std::runtime_error with the log's tail on failure
  void stop();
  QString socketDir() const { return m_socketDir; }

 private:
  QString m_folder;
  QString m_socketDir;
  bool m_running = false;
  bool m_ownSocketDir = false;
};

// A database for one backend: a uniquely named one in a shared cluster (dropped again when
// destroyed, if asked), or a fixed name in the backend's own cluster that survives restarts.
class ScratchDatabase final {
 public:
  ScratchDatabase(QString socketDir, bool dropOnExit, QString fixedName = {});
  ~ScratchDatabase();
  ScratchDatabase(const ScratchDatabase&) = delete;
  ScratchDatabase& operator=(const ScratchDatabase&) = delete;

  QString name() const { return m_name; }
  bool created() const { return m_created; }  // false when a fixed-name database already existed
  QString conninfo() const;

 private:
  QString m_socketDir;
  QString m_name;
  bool m_drop;
  bool m_created = true;
};

QString conninfoFor(const QString& socketDir, const QString& database);

}  // namespace novaro::local
