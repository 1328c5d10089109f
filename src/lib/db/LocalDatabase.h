#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "lib/db/ObjectLayer.h"
#include "lib/db/bootstrap.h"
#include "lib/db/damaged_mirror.h"
#include "lib/db/migrations.h"
#include "lib/util/Errors.h"

namespace novaro {
class Clock;
}

namespace novaro::db {

class Database;

// The database module of one running program, owned by the application context:
// the shared handle (opened once, with the numbered migrations; a failed open
// stays failed), the session-start bootstrap and the last drift finding.
class LocalDatabase final {
 public:
  // `path` is usually Database::defaultPath(); tests pass a temporary file or ":memory:".
  LocalDatabase(QString path, const Clock& clock);
  LocalDatabase(QString path, const Clock& clock, std::vector<Migration> migrations);
  ~LocalDatabase();
  LocalDatabase(const LocalDatabase&) = delete;
  LocalDatabase& operator=(const LocalDatabase&) = delete;

  // The shared handle. Opens and migrates on the first call; a failed open
  // is not retried, every later call throws the same failure. A file that fails its
  // integrity check is set aside (pending rows exported) and a fresh one is made.
  Database& getDb();
  // Set when this run replaced a damaged mirror: what the user is told about.
  const std::optional<DamagedMirror>& damagedMirror() const { return m_damaged; }
  // Calls `listener` once when this run replaces a damaged mirror, at once when it already
  // did; the user is told about it once per start that recovered.
  void whenMirrorReplaced(std::function<void(const DamagedMirror&)> listener);

  // Brings the file to the current shape. True when the database is usable,
  // also when degraded by drift; false (logged) when the bootstrap failed.
  bool initializeDatabase();
  bool isInitialized() const { return m_initialized; }

  const std::optional<SchemaDriftError>& getSchemaDriftError() const { return m_driftError; }

  // Where the weekday upgrade reports a failure (the console by default).
  void setUpgradeLogger(UpgradeLogger logger) { m_upgradeLogger = std::move(logger); }

  // The typed table model (usable before initializeDatabase; needs getDb()).
  const ObjectLayer& objects() const { return m_objects; }

  const QString& path() const { return m_path; }
  const Clock& clock() const { return m_clock; }

 private:
  QString m_path;
  const Clock& m_clock;
  std::vector<Migration> m_migrations;
  std::unique_ptr<Database> m_database;
  std::exception_ptr m_openFailure;
  bool m_initialized = false;
  std::optional<SchemaDriftError> m_driftError;
  std::optional<DamagedMirror> m_damaged;
  std::function<void(const DamagedMirror&)> m_replacedListener;
  bool m_replacedTold = false;
  UpgradeLogger m_upgradeLogger;
  ObjectLayer m_objects;

  void tellMirrorReplaced();
};

}  // namespace novaro::db
