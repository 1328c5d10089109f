#include "lib/sync/SetLogPuller.h"

#include <QSet>
#include <algorithm>
#include <utility>
#include <vector>

#include "lib/db/Database.h"
#include "lib/db/DeferredIndexes.h"
#include "lib/db/Transaction.h"
#include "lib/sync/PullProgress.h"
#include "lib/sync/PullWriter.h"
#include "lib/sync/server_time.h"
#include "lib/util/Clock.h"
#include "lib/util/Errors.h"
#include "lib/util/Logging.h"

namespace novaro::sync {

namespace {

const QString kRequestFailed = QStringLiteral("request-failed");
const QString kBudgetExhausted = QStringLiteral("page-budget-exhausted");
const QString kTable = QStringLiteral("exercise_set_logs");

QString exceptionText(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& e) {
    return errorMessage(e);
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

}  // namespace

SetLogPuller::SetLogPuller(DatabaseProvider database, const Clock& clock, Limits limits)
    : m_limits(limits), m_database(std::move(database)), m_clock(clock) {}

SetLogPuller::SetLogPuller(DatabaseProvider database, const Clock& clock)
    : SetLogPuller(std::move(database), clock, Limits{}) {}

std::optional<qint64> SetLogPuller::watermark(const QString& userId) const {
  const auto it = m_watermarks.constFind(userId);
  if (it == m_watermarks.constEnd()) return std::nullopt;
  return it.value();
}

QCoro::Task<SetLogPuller::FetchResult> SetLogPuller::fetchAll(SetLogSource& source, SetLogPageQuery base,
                                                               QStringList clientIds,
                                                               std::function<bool(RowPage&)> onPage) {
  FetchResult result;
  const int perChunk = std::max(1, m_limits.clientsPerRequest);
  for (qsizetype start = 0; start < clientIds.size(); start += perChunk) {
    SetLogPageQuery query = base;
    query.clientIds = clientIds.mid(start, perChunk);
    query.limit = m_limits.pageSize;
    query.afterId.clear();
    QString failure = kBudgetExhausted;
    bool chunkComplete = false;
    for (int page = 0; page < m_limits.pageBudget; ++page) {
      std::optional<RowPage> rows;
      std::exception_ptr error;
      try {
        rows = co_await source.fetchSetLogRows(query);
      } catch (...) {
        error = std::current_exception();
      }
      if (error || !rows) {
        if (error && result.error.isEmpty()) result.error = exceptionText(error);
        failure = kRequestFailed;
        break;
      }
      // Read before the page is handed on (the callback may keep it).
      const qsizetype size = rows->size();
      const QString last = size > 0 ? rows->id(size - 1) : QString();
      if (!onPage(*rows)) {
        result.stopped = true;
        result.complete = false;
        if (result.failure.isEmpty()) result.failure = QStringLiteral("stopped");
        co_return result;
      }
      if (size < m_limits.pageSize) {
        chunkComplete = true;
        break;
      }
      if (last.isEmpty() || last <= query.afterId) {
        // An answer that does not move forward would only repeat itself.
        failure = kRequestFailed;
        break;
      }
      query.afterId = last;
    }
    if (!chunkComplete) {
      result.complete = false;
      if (result.failure.isEmpty()) result.failure = failure;
    }
  }
  co_return result;
}

QCoro::Task<std::optional<qint64>> SetLogPuller::countAll(SetLogSource& source, SetLogPageQuery query,
                                                        QStringList clientIds) {
  qint64 total = 0;
  const int perChunk = std::max(1, m_limits.clientsPerRequest);
  for (qsizetype start = 0; start < clientIds.size(); start += perChunk) {
    query.clientIds = clientIds.mid(start, perChunk);
    std::optional<qint64> count;
    try {
      count = co_await source.countSetLogs(query);
    } catch (const std::exception& error) {
      // Only the progress bar needs it; the pages themselves report their own failures.
      qCWarning(log::sync).noquote() << "count exercise_set_logs failed:" << errorMessage(error);
    }
    if (!count) co_return std::nullopt;
    total += *count;
  }
  co_return total;
}

QCoro::Task<void> SetLogPuller::pull(SetLogSource& source, QString userId, QStringList clientIds,
                                     std::function<bool()> isCurrent) {
  if (!isCurrent) isCurrent = [] { return true; };
  const qint64 now = m_clock.nowMs();
  std::optional<qint64> watermark = this->watermark(userId);
  QStringList existingIds;
  QStringList newIds;
  bool fromEmpty = false;
  {
    PullWriter writer(m_database(), now);
    fromEmpty = writer.isEmpty(kTable);
    if (!watermark) watermark = writer.newestLocalSetLogCreatedMs();
    const QSet<QString> known = writer.clientsWithSetLogs(clientIds);
    for (const QString& id : std::as_const(clientIds)) (known.contains(id) ? existingIds : newIds).append(id);
  }
  const qint64 windowStartSeconds = (now - m_limits.windowMs) / 1000;

  // What this pull will bring, when the source could tell.
  std::optional<qint64> expected;
  if (m_progress) {
    std::optional<qint64> total = 0;
    if (!existingIds.isEmpty()) {
      SetLogPageQuery query;
      if (watermark) query.createdAfterMs = *watermark - m_limits.overlapMs;
      const auto count = co_await countAll(source, query, existingIds);
      total = count ? std::optional<qint64>(*total + *count) : std::nullopt;
    }
    if (total && !newIds.isEmpty()) {
      const auto count = co_await countAll(source, SetLogPageQuery{}, newIds);
      total = count ? std::optional<qint64>(*total + *count) : std::nullopt;
    }
    if (!isCurrent()) co_return;
    m_progress->expect(kTable, total);
    expected = total;
  }

  std::optional<qint64> newest = watermark;
  bool writeFailed = false;
  // Pages wait here until a few have arrived, then go in one transaction; the first row
  // that fails ends the write (the rows before it stay) and the fetch.
  std::vector<RowPage> waiting;
  auto flush = [this, now, &newest, &writeFailed, &waiting, &isCurrent]() -> bool {
    std::vector<RowPage> pages = std::exchange(waiting, {});
    if (pages.empty() || writeFailed) return !writeFailed;
    if (!isCurrent()) return false;
    db::Database& database = m_database();
    PullWriter writer(database, now);
    db::Transaction transaction = database.pulledTransaction();
    qint64 written = 0;
    for (const RowPage& rows : pages) {
      for (qsizetype row = 0; row < rows.size(); ++row) {
        std::optional<qint64> created;
        try {
          created = writer.writeSetLog(rows, row);
        } catch (const std::exception& error) {
          qCCritical(log::sync).noquote() << "upsert exercise_set_log failed:" << errorMessage(error);
          writeFailed = true;
          break;
        }
        ++written;
        if (created && (!newest || *created > *newest)) newest = *created;
      }
      if (writeFailed) break;
    }
    transaction.commit();
    if (m_progress) m_progress->add(kTable, written);
    return !writeFailed;
  };
  auto writePage = [this, &waiting, &isCurrent, &flush](RowPage& rows) -> bool {
    if (!isCurrent()) return false;
    waiting.push_back(std::move(rows));
    if (static_cast<int>(waiting.size()) < std::max(1, m_limits.pagesPerWrite)) return true;
    return flush();
  };
  auto logFetchError = [](const FetchResult& result) {
    if (!result.error.isEmpty())
      qCCritical(log::sync).noquote() << "pull exercise_set_logs failed:" << result.error;
  };

  // Clients already mirrored: what is new since the watermark (with an overlap).
  FetchResult existing;
  if (!existingIds.isEmpty()) {
    SetLogPageQuery query;
    if (watermark) query.createdAfterMs = *watermark - m_limits.overlapMs;
    existing = co_await fetchAll(source, query, existingIds, writePage);
    flush();
    logFetchError(existing);
  }

  // Clients seen for the first time: everything. Kept only when all of it arrived and was
  // written, so that an interrupted first pull is retried whole.
  FetchResult fresh;
  bool freshWriteFailed = false;
  // Filled from empty: the indexes are built once at the end, before the table is announced
  // (unless there is nothing to fill: no schema change every cycle for that).
  std::optional<db::DeferredIndexes> deferred;
  if (fromEmpty && !newIds.isEmpty() && expected != std::optional<qint64>(0) && isCurrent())
    deferred.emplace(m_database(), kTable);
  if (!newIds.isEmpty()) {
    const bool failedBefore = writeFailed;
    writeFailed = false;
    fresh = co_await fetchAll(source, SetLogPageQuery{}, newIds, writePage);
    flush();
    logFetchError(fresh);
    freshWriteFailed = writeFailed;
    writeFailed = failedBefore || writeFailed;
    if ((!fresh.complete || freshWriteFailed) && isCurrent())
      PullWriter(m_database(), now).deleteSetLogsOfClients(newIds);
  }

  // Window sweep: rows the server no longer has within the window go here too. Clients
  // pulled whole just now hold exactly the server's rows (or none, when cut short): only
  // those mirrored before are swept, which on a first sync is nobody.
  if (!existingIds.isEmpty() && isCurrent()) {
    SetLogPageQuery query;
    query.loggedFromMs = windowStartSeconds * 1000;
    query.idsOnly = true;
    PullWriter(m_database(), now).beginSweep();
    auto collect = [this, now, &isCurrent](RowPage& rows) -> bool {
      if (!isCurrent()) return false;
      db::Database& database = m_database();
      db::Transaction transaction = database.pulledTransaction();
      PullWriter(database, now).addSweepIds(rows);
      transaction.commit();
      return true;
    };
    const FetchResult sweep = co_await fetchAll(source, query, existingIds, collect);
    logFetchError(sweep);
    if (sweep.complete && isCurrent()) PullWriter(m_database(), now).finishSweep(existingIds, windowStartSeconds);
  }

  if (existing.complete && fresh.complete && !writeFailed && newest && isCurrent())
    m_watermarks.insert(userId, *newest);
  if (deferred) deferred->restore();
  if (m_progress && isCurrent()) m_progress->land(kTable);
}

}  // namespace novaro::sync
