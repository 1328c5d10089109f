#pragma once

#include "core/PgConnection.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace novaro::testing {

// A uniquely named database on the test cluster (NOVARO_TEST_PGHOST), created on
// construction with the local shims and the server migrations applied, and dropped on
// destruction. Suites run in parallel, so every instance has its own database.
//
//   if (!PgTestDatabase::available()) GTEST_SKIP() << PgTestDatabase::skipReason();
//   PgTestDatabase db;
//   auto conn = db.connect();   // as the cluster's superuser
class PgTestDatabase {
 public:
  enum class Schema { Applied, Empty };

  explicit PgTestDatabase(Schema schema = Schema::Applied);
  ~PgTestDatabase();
  PgTestDatabase(const PgTestDatabase&) = delete;
  PgTestDatabase& operator=(const PgTestDatabase&) = delete;

  static bool available();
  static QString skipReason();
  // Socket folder of the test cluster.
  static QString host();
  // What a fresh database receives, in order: server/sql/local/*.sql, then server/sql/*.sql.
  static QStringList migrationFiles();

  const QString& name() const { return m_name; }
  QString conninfo() const;
  std::unique_ptr<local::PgConnection> connect() const;

  // Runs one SQL file whole, in one transaction; throws std::runtime_error naming the file.
  void applyFile(const QString& path) const;
  void applyMigrations() const;

 private:
  QString m_name;
};

}  // namespace novaro::testing
