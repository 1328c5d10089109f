#include "lib/sync/PullHandler.h"

#include <QSet>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "lib/db/BulkWrites.h"
#include "lib/db/Database.h"
#include "lib/db/DeferredIndexes.h"
#include "lib/db/Transaction.h"
#include "lib/sync/PullWriter.h"
#include "lib/sync/SyncBackend.h"
#include "lib/util/Clock.h"
#include "lib/util/Errors.h"
#include "lib/util/Logging.h"

namespace novaro::sync {

namespace {

QString describe(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& e) {
    return errorMessage(e);
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

// Writes one row on its own: a failed row is logged with `failure` and skipped. When SQLite
// ended the whole transaction by itself (a full disk, an I/O error), the rows after it would
// each commit alone: the batch fails instead.
template <typename Write>
void writeRow(db::Database& database, const char* failure, Write write) {
  try {
    write();
  } catch (const std::exception& error) {
    qCCritical(log::sync).noquote() << failure << errorMessage(error);
    if (!database.inTransaction()) throw;
  }
}

// writeRow for each of `rows`.
template <typename Write>
void writeRows(db::Database& database, const QJsonArray& rows, const char* failure, Write write) {
  for (const QJsonValue& row : rows) writeRow(database, failure, [&] { write(row.toObject()); });
}

// writeRows in one transaction.
template <typename Write>
void writeAll(db::Database& database, const QJsonArray& rows, const char* failure, Write write) {
  db::Transaction transaction = database.pulledTransaction();
  writeRows(database, rows, failure, write);
  transaction.commit();
}

}  // namespace

PullHandler::PullHandler(SyncBackend& backend, DatabaseProvider database, const Clock& clock)
    : m_backend(backend), m_database(database), m_clock(clock), m_setLogs(std::move(database), clock) {
  m_setLogs.setProgress(&m_progress);
}

namespace {

// A table read whole in one answer: expected and pulled at once.
void pulledWhole(PullProgress& progress, const QString& table, qint64 rows, bool landed) {
  progress.expect(table, rows);
  progress.add(table, rows);
  if (landed) progress.land(table);
}

}  // namespace

QCoro::Task<void> PullHandler::pull(QString userId, std::function<bool()> isCurrent) {
  if (!isCurrent) isCurrent = [] { return true; };
  const qint64 now = m_clock.nowMs();
  std::exception_ptr error;
  m_progress.reset();
  // The larger cache pays while the log tables are filled from empty; a later cycle mostly
  // reads what the mirror has, and keeps the usual memory for it.
  std::optional<db::BulkWrites> bulk;
  {
    PullWriter probe(m_database(), now);
    if (probe.isEmpty(QStringLiteral("exercise_logs")) || probe.isEmpty(QStringLiteral("exercise_set_logs")))
      bulk.emplace(m_database());
  }
  // Indexes an earlier bulk fill could not build again (a failed write) come back first.
  db::restoreDeferredIndexes(m_database());

  // 1. Own profile.
  std::optional<QJsonObject> profile;
  try {
    profile = co_await m_backend.fetchProfile(userId);
  } catch (...) {
    error = std::current_exception();
  }
  if (!isCurrent()) co_return;
  if (error) {
    qCCritical(log::sync).noquote() << "pull own profile failed:" << describe(std::exchange(error, nullptr));
  } else if (profile) {
    PullWriter writer(m_database(), now);
    writeAll(writer.database(), QJsonArray{*profile}, "upsert profile failed:",
             [&writer](const QJsonObject& row) { writer.writeProfile(row); });
    pulledWhole(m_progress, QStringLiteral("profiles"), 1, false);
  }

  // 2. Relations (every service type); their clients scope the rest of the pull.
  QStringList clientIds;
  QSet<QString> logsShown;
  bool relationsRead = false;
  QJsonArray relations;
  try {
    relations = co_await m_backend.fetchRelations(userId);
  } catch (...) {
    error = std::current_exception();
  }
  if (!isCurrent()) co_return;
  if (error) {
    qCCritical(log::sync).noquote() << "pull professional_clients failed:" << describe(std::exchange(error, nullptr));
  } else {
    PullWriter writer(m_database(), now);
    writeAll(writer.database(), relations, "upsert professional_client failed:",
             [&writer](const QJsonObject& row) { writer.writeRelation(row); });
    QSet<QString> serverIds;
    for (const QJsonValue& relation : std::as_const(relations))
      serverIds.insert(relation.toObject().value(QLatin1StringView("id")).toString());
    db::Transaction transaction = writer.database().pulledTransaction();
    writer.removeAbsentRelations(userId, serverIds);
    writer.removeLogsOfFormerClients(userId);
    transaction.commit();
    pulledWhole(m_progress, QStringLiteral("professional_clients"), relations.size(), true);
    relationsRead = true;
    QSet<QString> seen;
    for (const QJsonValue& value : std::as_const(relations)) {
      const QJsonObject relation = value.toObject();
      const QString clientId = relation.value(QLatin1StringView("client_id")).toString();
      // The server shows workout logs only while the training relation is active.
      if (relation.value(QLatin1StringView("status")).toString() == QLatin1String("active") &&
          relation.value(QLatin1StringView("service_type")).toString(QStringLiteral("training")) ==
              QLatin1String("training"))
        logsShown.insert(clientId);
      if (!clientId.isEmpty() && !seen.contains(clientId)) {
        seen.insert(clientId);
        clientIds.append(clientId);
      }
    }
  }
  relations = {};

  // 3. Client profiles; those the server no longer shows leave.
  if (relationsRead) {
    QJsonArray profiles;
    try {
      if (!clientIds.isEmpty()) profiles = co_await m_backend.fetchProfiles(clientIds);
    } catch (...) {
      error = std::current_exception();
    }
    if (!isCurrent()) co_return;
    if (error) {
      qCCritical(log::sync).noquote() << "pull client profiles failed:" << describe(std::exchange(error, nullptr));
    } else {
      PullWriter writer(m_database(), now);
      writeAll(writer.database(), profiles, "upsert profile failed:",
               [&writer](const QJsonObject& row) { writer.writeProfile(row); });
      QSet<QString> serverIds;
      for (const QJsonValue& row : std::as_const(profiles))
        serverIds.insert(row.toObject().value(QLatin1StringView("id")).toString());
      writer.removeAbsentProfiles(userId, serverIds);
      pulledWhole(m_progress, QStringLiteral("profiles"), profiles.size(), false);
    }
  }
  m_progress.land(QStringLiteral("profiles"));

  // 4. Routine trees, page by page, each written as it arrives; once every page came, the
  // routines the server no longer has leave.
  {
    // The pages reuse one parser's memory, let go after the last (a page of trees is
    // several times larger than one of logs).
    const RowPage::KeepParser keepParser;
    const QString table = QStringLiteral("routines");
    QSet<QString> serverIds;
    QString after;
    bool complete = false;
    qint64 routineRows = 0;
    for (;;) {
      RowPage page;
      try {
        page = co_await m_backend.fetchRoutineTreeRows(userId, after, kRoutinesPerPage);
      } catch (...) {
        error = std::current_exception();
      }
      if (!isCurrent()) co_return;
      if (error) {
        qCCritical(log::sync).noquote() << "pull routines failed:" << describe(std::exchange(error, nullptr));
        break;
      }
      {
        PullWriter writer(m_database(), now);
        db::Transaction transaction = writer.database().pulledTransaction();
        for (qsizetype row = 0; row < page.size(); ++row)
          writeRow(writer.database(), "upsert routine failed:", [&] { writer.mergeRoutineTree(page, row); });
        transaction.commit();
      }
      for (qsizetype row = 0; row < page.size(); ++row) serverIds.insert(page.id(row));
      const qsizetype rows = page.size();
      // The total is known once the last page came: until then the bar must not look full.
      if (rows < kRoutinesPerPage) m_progress.expect(table, routineRows + rows);
      m_progress.add(table, rows);
      routineRows += rows;
      if (rows < kRoutinesPerPage) {
        complete = true;
        break;
      }
      const QString last = page.id(rows - 1);
      if (last.isEmpty() || last <= after) break;
      after = last;
    }
    if (complete) {
      PullWriter writer(m_database(), now);
      db::Transaction transaction = writer.database().pulledTransaction();
      writer.removeAbsentRoutines(userId, serverIds);
      transaction.commit();
      m_progress.land(table);
    }
  }

  if (clientIds.isEmpty()) co_return;

  // 5. Exercise logs, 6. set logs. Their pages are parsed with the same memory from the
  // first to the last.
  const RowPage::KeepParser keepParser;
  co_await pullExerciseLogs(clientIds, logsShown, isCurrent);
  if (!isCurrent()) co_return;
  co_await m_setLogs.pull(m_backend, userId, clientIds, isCurrent);
}

QCoro::Task<void> PullHandler::pullExerciseLogs(QStringList clientIds, QSet<QString> logsShown,
                                                std::function<bool()> isCurrent) {
  const QString table = QStringLiteral("exercise_logs");
  std::optional<qint64> expected;
  {
    std::optional<qint64> total = 0;
    for (qsizetype start = 0; total && start < clientIds.size(); start += kClientsPerRequest) {
      std::optional<qint64> count;
      try {
        count = co_await m_backend.countExerciseLogs(clientIds.mid(start, kClientsPerRequest));
      } catch (const std::exception& error) {
        // Only the progress bar needs it; the pages report their own failures.
        qCWarning(log::sync).noquote() << "count exercise_logs failed:" << errorMessage(error);
      }
      total = count ? std::optional<qint64>(*total + *count) : std::nullopt;
    }
    if (!isCurrent()) co_return;
    m_progress.expect(table, total);
    expected = total;
  }
  // A table filled from empty (a first sync, or after a wipe) gets its indexes once at the
  // end, before it is announced; one the server has nothing for keeps them (no schema
  // change every cycle). Every row in it then came from this pull, so there is nothing the
  // server could have dropped: no sweep.
  std::optional<db::DeferredIndexes> deferred;
  const bool fromEmpty = PullWriter(m_database(), m_clock.nowMs()).isEmpty(table);
  if (fromEmpty && expected != std::optional<qint64>(0)) deferred.emplace(m_database(), table);
  // Keyset pages per chunk of clients, written a few pages at a time as they arrive. Once a
  // chunk was read whole, its logs the server no longer lists leave (only of clients whose
  // logs the server shows: the others' are hidden, not deleted).
  std::vector<RowPage> waiting;
  auto flush = [this, &waiting, &table, fromEmpty] {
    const std::vector<RowPage> pages = std::exchange(waiting, {});
    if (pages.empty()) return;
    PullWriter writer(m_database(), m_clock.nowMs());
    db::Transaction transaction = writer.database().pulledTransaction();
    const PullWriter::OwnLogChecks checks(writer.database());
    qint64 rows = 0;
    for (const RowPage& page : pages) {
      for (qsizetype row = 0; row < page.size(); ++row)
        writeRow(writer.database(), "upsert exercise_log failed:", [&] { writer.writeExerciseLog(page, row); });
      if (!fromEmpty) writer.addSweepIds(page);
      rows += page.size();
    }
    transaction.commit();
    m_progress.add(table, rows);
  };
  for (qsizetype start = 0; start < clientIds.size(); start += kClientsPerRequest) {
    const QStringList chunk = clientIds.mid(start, kClientsPerRequest);
    QString after;
    bool complete = false;
    if (!fromEmpty) PullWriter(m_database(), m_clock.nowMs()).beginSweep();
    for (;;) {
      RowPage page;
      std::exception_ptr error;
      try {
        page = co_await m_backend.fetchExerciseLogRows(chunk, after, kPageSize);
      } catch (...) {
        error = std::current_exception();
      }
      if (!isCurrent()) co_return;
      if (error) {
        qCCritical(log::sync).noquote() << "pull exercise_logs failed:" << describe(error);
        flush();
        co_return;
      }
      const bool last = page.size() < kPageSize;
      const QString lastId = page.isEmpty() ? QString() : page.id(page.size() - 1);
      waiting.push_back(std::move(page));
      if (last || static_cast<int>(waiting.size()) >= (fromEmpty ? kPagesPerWrite : kPagesPerRefreshWrite)) flush();
      if (last) {
        complete = true;
        break;
      }
      if (lastId.isEmpty() || lastId <= after) break;
      after = lastId;
    }
    flush();
    if (!complete || fromEmpty) continue;
    QStringList swept;
    for (const QString& id : chunk)
      if (logsShown.contains(id)) swept.append(id);
    PullWriter writer(m_database(), m_clock.nowMs());
    db::Transaction transaction = writer.database().pulledTransaction();
    writer.finishLogSweep(swept);
    transaction.commit();
  }
  if (deferred) deferred->restore();
  m_progress.land(table);
}

}  // namespace novaro::sync
