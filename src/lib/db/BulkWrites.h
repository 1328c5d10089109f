#pragma once

namespace novaro::db {

class Database;

// While a long run of large writes lasts (a pull): a larger page cache and rarer
// checkpoints, so that the pages of randomly keyed indexes are written about once instead
// of at every commit. Afterwards the connection's settings come back, the extra cache is
// released and the write-ahead log is checkpointed and kept small.
class BulkWrites final {
 public:
  explicit BulkWrites(Database& database);
  ~BulkWrites();
  BulkWrites(const BulkWrites&) = delete;
  BulkWrites& operator=(const BulkWrites&) = delete;

  static constexpr int kCacheKib = 16 * 1024;
  // Write-ahead log let grow to about this before a checkpoint (pages of the file's size).
  static constexpr int kCheckpointBytes = 40 * 1024 * 1024;

 private:
  Database* m_db;
};

}  // namespace novaro::db
