#pragma once

#include <QString>

namespace novaro::db {

class Database;

// A named savepoint, usable inside or outside a transaction. Destroyed without
// release(), it rolls back to its start and is then released, so the enclosing
// transaction keeps everything done before it.
class Savepoint final {
 public:
  explicit Savepoint(Database& db);
  Savepoint(Savepoint&& other) noexcept;
  Savepoint& operator=(Savepoint&&) = delete;
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;
  ~Savepoint();

  void release();
  void rollback();
  bool isActive() const { return m_db != nullptr; }

 private:
  Database* m_db;
  QString m_name;
};

}  // namespace novaro::db
