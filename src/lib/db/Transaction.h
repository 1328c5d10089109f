#pragma once

namespace novaro::db {

class Database;

// How a committed transaction survives a power cut.
enum class Durability {
  // Synced to disk at commit (the connection's setting): local edits.
  Full,
  // Synced at the next full commit or checkpoint: rows pulled from the server. In WAL mode a
  // power cut can lose such a commit but never corrupts the file, and the next pull brings
  // the rows back.
  Pulled,
};

// BEGIN IMMEDIATE on construction; ROLLBACK on destruction unless commit() ran.
class Transaction final {
 public:
  explicit Transaction(Database& db, Durability durability = Durability::Full);
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  void commit();
  void rollback();
  bool isActive() const { return m_db != nullptr; }

 private:
  void restoreDurability(Database& db);

  Database* m_db;
  bool m_relaxed = false;
};

}  // namespace novaro::db
