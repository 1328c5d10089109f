#pragma once

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "lib/db/Row.h"
#include "lib/sync/SyncTable.h"
#include "lib/util/Errors.h"

namespace novaro {
class Clock;
}

namespace novaro::db {
class Database;
}

namespace novaro::sync {

// Recorded as the refusal of a row the server deleted; it is also the catalogue key of
// what the user is shown for it.
inline constexpr const char* kDeletedOnServerKey = "coachDesktop.sync.failures.deletedOnServer";
// Catalogue key of the refusal to discard a change whose push is in flight.
inline constexpr const char* kDiscardInFlightKey = "coachDesktop.sync.failures.discardInFlight";

// A discard refused because the change is being sent right now.
class ChangeInFlightError final : public Error {
 public:
  ChangeInFlightError();
};

// One row of one synced table.
struct RowRef {
  QString table;
  QString rowId;
  bool operator==(const RowRef&) const = default;
};

// A row the engine gave up pushing, as the status display lists it.
struct DeadLetter {
  QString table;
  QString rowId;
  QString lastError;
  qint64 attempts = 0;
  qint64 deadAt = 0;  // ms since the epoch
  std::optional<QString> subjectId;
};

// The engine's and the stores' view of the sync flags: flag, count, clear and park rows.
// Only the six synced table names are accepted (anything else throws "Invalid sync
// table: <name>"); the SQL names its table from that fixed list.
class LocalSyncStore final {
 public:
  // Returns the shared handle; may throw when the database could not be opened.
  using DatabaseProvider = std::function<db::Database&()>;

  LocalSyncStore(DatabaseProvider database, const Clock& clock);

  // Flags the row and forgets its attempts. Failures are logged and rethrown.
  void markPendingSync(const QString& table, const QString& id);
  // Pending rows that are not dead-lettered, all columns. Empty (logged) on failure.
  std::vector<db::Row> getPendingSync(const QString& table);
  // Pushable pending rows per table; nullopt (logged) when they cannot be counted.
  std::optional<QMap<QString, qint64>> countPendingSync();
  // Marks the row synced now (ms) and forgets its attempts. Failures are logged.
  void clearPendingSync(const QString& table, const QString& id);
  // As clearPendingSync, but only while the row still holds the values of `pushed`
  // (a row read by getPendingSync before its push). An edit made meanwhile keeps the
  // row pending for the next cycle. True when the flag was cleared; failures are logged.
  bool clearPendingSyncIfUnchanged(const QString& table, const db::Row& pushed);
  // Deletes that row and its attempts. Failures are logged.
  void hardDeleteRow(const QString& table, const QString& id);
  // As hardDeleteRow, with the row's days, exercises and sets (a delete the server made
  // with its own cascade). Failures are logged.
  void hardDeleteTree(const QString& table, const QString& id);
  // Drops attempt and dead-letter records of rows that no longer exist here. Failures are logged.
  void forgetRecordsOfMissingRows();
  // Makes pushable again the parked routines of clients whose relation became active after
  // they were parked (refused while the client had not accepted yet). Returns how many;
  // failures are logged.
  qint64 retryRefusalsResolvedByActivation();
  // Counts one refused push; returns the attempts now stored. Throws on failure.
  qint64 markRowAttempt(const QString& table, const QString& id);
  // Parks the row: excluded from pushing until retried or edited. Throws on failure.
  void deadLetterRow(const QString& table, const QString& id, const QString& error);
  // Newest first. Empty (logged) on failure.
  std::vector<DeadLetter> getDeadLetteredRows();
  // Validates every table name first, then makes the rows pushable with fresh attempts.
  void retryDeadLetters(const QList<RowRef>& rows);
  // Forgets every attempt and dead letter (sign-out). Failures are logged.
  void clearAllDeadLetters();
  // The user gives up a refused or parked change: a row that never reached the server is
  // deleted with its descendants; any other row stops being pending (and a local delete
  // of it is undone). Throws on failure, and refuses a row whose push is in flight.
  void discardLocalChange(const QString& table, const QString& id);

  // The rows the engine is sending right now (set before the request, cleared after).
  void setInFlight(const QString& table, const std::vector<db::Row>& rows);
  void clearInFlight() { m_inFlight.clear(); }

 private:
  db::Database& db() { return m_database(); }
  void deleteDeadLetter(db::Database& database, SyncTable table, const QString& id);

  DatabaseProvider m_database;
  const Clock& m_clock;
  QSet<QString> m_inFlight;  // "table/id"
};

}  // namespace novaro::sync
