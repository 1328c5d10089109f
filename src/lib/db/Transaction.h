#pragma once

namespace novaro::db {

class Database;

// BEGIN IMMEDIATE on construction; ROLLBACK on destruction unless commit() ran.
class Transaction final {
 public:
  explicit Transaction(Database& db);
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  void commit();
  void rollback();
  bool isActive() const { return m_db != nullptr; }

 private:
  Database* m_db;
};

}  // namespace novaro::db
