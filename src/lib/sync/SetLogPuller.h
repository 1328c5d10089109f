#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "lib/sync/SetLogSource.h"

namespace novaro {
class Clock;
}

namespace novaro::db {
class Database;
}

namespace novaro::sync {

class PullProgress;

// The incremental, windowed pull of the clients' logged sets. Pages are written as
// they arrive (a few pages per transaction), so memory stays flat
// however large the account. A per-user watermark (the newest server creation time
// fully pulled; in memory only) limits later pulls to what is new, with an overlap.
class SetLogPuller final {
 public:
  using DatabaseProvider = std::function<db::Database&()>;

  struct Limits {
    qint64 windowMs = 336LL * 3600 * 1000;  // 14 days
    qint64 overlapMs = 300LL * 1000;
    int clientsPerRequest = 100;
    int pageSize = 1000;
    int pageBudget = 200;  // pages per chunk
    // Pages written together in one transaction: fewer commits rewrite the pages of the
    // randomly keyed indexes less often; memory holds at most this many pages (a waiting
    // page is only its text, about 250 KB for 1,000 set logs).
    int pagesPerWrite = 10;
  };

  // How one fetch (every chunk of one kind of read) ended.
  struct FetchResult {
    bool complete = true;
    QString failure;  // "request-failed" or "page-budget-exhausted" for the first incomplete chunk
    QString error;    // the first request error met
    bool stopped = false;  // the page handler asked to stop
  };

  SetLogPuller(DatabaseProvider database, const Clock& clock, Limits limits);
  SetLogPuller(DatabaseProvider database, const Clock& clock);

  // Throws only on unexpected local failures (for example a failed delete); fetch errors
  // and failed row writes are logged.
  // `isCurrent` turns false when the cycle that asked for the pull is over; from then on
  // the pull writes nothing.
  QCoro::Task<void> pull(SetLogSource& source, QString userId, QStringList clientIds,
                         std::function<bool()> isCurrent = {});

  // Where the pull reports its rows (table exercise_set_logs); none by default.
  void setProgress(PullProgress* progress) { m_progress = progress; }

  std::optional<qint64> watermark(const QString& userId) const;
  void forgetWatermarks() { m_watermarks.clear(); }

  // Reads every chunk of `clientIds`, page by page in id order, handing each page to
  // `onPage` (which returns false to stop).
  QCoro::Task<FetchResult> fetchAll(SetLogSource& source, SetLogPageQuery base, QStringList clientIds,
                                    std::function<bool(RowPage&)> onPage);

 private:
  const Limits m_limits;
  DatabaseProvider m_database;
  // The rows every chunk of `query` holds together; nullopt when any chunk's count is unknown.
  QCoro::Task<std::optional<qint64>> countAll(SetLogSource& source, SetLogPageQuery query, QStringList clientIds);

  const Clock& m_clock;
  QHash<QString, qint64> m_watermarks;
  PullProgress* m_progress = nullptr;
};

}  // namespace novaro::sync
