#include "lib/db/BulkWrites.h"

#include <QByteArray>
#include <algorithm>

#include "lib/db/Database.h"
#include "lib/util/Errors.h"
#include "lib/util/Logging.h"
#include "lib/util/Memory.h"

namespace novaro::db {

namespace {

// SQLite's own defaults, which the connection otherwise keeps.
constexpr int kDefaultCacheKib = 2000;
constexpr int kDefaultCheckpointPages = 1000;
// What a reset write-ahead log is cut back to.
constexpr int kJournalLimitBytes = 4 * 1024 * 1024;

}  // namespace

BulkWrites::BulkWrites(Database& database) : m_db(&database) {
  database.executeScript(QByteArrayLiteral("PRAGMA cache_size = -") + QByteArray::number(kCacheKib));
  const qint64 pageSize = database.select(QStringLiteral("PRAGMA page_size")).front().at(0).toLongLong();
  database.executeScript(QByteArrayLiteral("PRAGMA wal_autocheckpoint = ") +
                         QByteArray::number(kCheckpointBytes / std::max<qint64>(pageSize, 512)));
}

BulkWrites::~BulkWrites() {
  try {
    m_db->executeScript(QByteArrayLiteral("PRAGMA cache_size = -") + QByteArray::number(kDefaultCacheKib));
    m_db->executeScript(QByteArrayLiteral("PRAGMA wal_autocheckpoint = ") +
                        QByteArray::number(kDefaultCheckpointPages));
    m_db->executeScript(QByteArrayLiteral("PRAGMA journal_size_limit = ") + QByteArray::number(kJournalLimitBytes));
    if (!m_db->inTransaction()) {
      m_db->select(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
      m_db->executeScript(QByteArrayLiteral("PRAGMA shrink_memory"));
    }
    // The cache's pages were small allocations: without this the heap keeps them resident.
    util::returnFreedHeap();
  } catch (const std::exception& error) {
    qCWarning(log::db).noquote() << "could not restore the connection after bulk writes:" << errorMessage(error);
  }
}

}  // namespace novaro::db
