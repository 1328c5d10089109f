/*
 * Stores each user's notifications in notification_inbox and a backfill cursor in
 * notification_backfill_cursor, and mirrors the newest INBOX_CAP rows in m_state. Each path that
 * changes the entries in memory goes through mergeEntries() or setEntries(), which recounts the
 * unread entries and emits changed. The coroutines note m_generation before touching the database
 * and leave memory alone when a wipe has moved it on, when the owner has changed or, where given,
 * when the IsCurrent test fails; receive and backfill then also delete the rows they had just
 * inserted. Database failures are caught as std::exception and logged.
 */
#include "notifications/InboxStore.h"

#include <QJsonDocument>
#include <QSet>
#include <algorithm>

#include "lib/db/Database.h"
#include "lib/db/Transaction.h"
#include "lib/util/Clock.h"
#include "lib/util/Errors.h"
#include "lib/util/Ids.h"
#include "lib/util/Logging.h"
#include "notifications/backfill_rows.h"

namespace novaro::notifications {

namespace {

// OR IGNORE leaves a row whose id is already stored untouched and reports zero changes, which is
// how receive() and backfill() tell new rows from ones already present; every new row starts
// unread.
const QString kInsert = QStringLiteral(
    "INSERT OR IGNORE INTO notification_inbox (id, user_id, type, data, received_at, read_at) "
    "VALUES (?, ?, ?, ?, ?, NULL)");

QString dataText(const QJsonObject& data) {
  return QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact));
}

QJsonObject dataObject(const QVariant& text) {
  const QJsonDocument document = QJsonDocument::fromJson(text.toString().toUtf8());
  // Data that does not parse as a JSON object becomes an empty object instead of failing the whole
  // row.
  return document.isObject() ? document.object() : QJsonObject();
}

int unreadIn(const QList<InboxEntry>& entries) {
  return static_cast<int>(std::count_if(entries.begin(), entries.end(), [](const InboxEntry& e) { return !e.readAt; }));
}

// A missing IsCurrent test counts as current.
bool stillCurrent(const IsCurrent& isCurrent) { return !isCurrent || isCurrent(); }

}  // namespace

InboxStore::InboxStore(DatabaseProvider database, const Clock& clock, QObject* parent)
    : QObject(parent), m_database(std::move(database)), m_clock(clock) {}

InboxStore::~InboxStore() = default;

QList<InboxEntry> InboxStore::mergeEntries(const QList<InboxEntry>& incoming, const QList<InboxEntry>& current) {
  // Maps each id to its position in current; if current repeats an id, the later position is the
  // one kept.
  QHash<QString, qsizetype> currentIndex;
  for (qsizetype i = 0; i < current.size(); ++i) currentIndex.insert(current[i].id, i);
  QList<InboxEntry> merged;
  merged.reserve(incoming.size() + current.size());
  QSet<QString> taken;
  for (const InboxEntry& entry : incoming) {
    // When incoming repeats an id, its first occurrence is the one kept.
    if (taken.contains(entry.id)) continue;
    taken.insert(entry.id);
    InboxEntry chosen = entry;
    // For example, an incoming unread "a" meeting a current "a" read at 500 comes out read at 500,
    // while an incoming read time always stays as it is.
    if (!chosen.readAt) {
      if (auto it = currentIndex.constFind(entry.id); it != currentIndex.constEnd()) chosen.readAt = current[*it].readAt;
    }
    merged.append(std::move(chosen));
  }
  // Entries only the current list has are kept, behind the incoming ones before the sort.
  for (const InboxEntry& entry : current)
    if (!taken.contains(entry.id)) merged.append(entry);
  // Stable: among equal times the incoming (newer) entry stays first, as the row order does.
  std::stable_sort(merged.begin(), merged.end(),
                   [](const InboxEntry& a, const InboxEntry& b) { return a.receivedAt > b.receivedAt; });
  // The cut comes after the sort, so the entries dropped beyond INBOX_CAP are the oldest.
  if (merged.size() > INBOX_CAP) merged.resize(INBOX_CAP);
  return merged;
}

void InboxStore::setEntries(QList<InboxEntry> entries) {
  // The count is taken again from the full list on every call rather than adjusted.
  m_state.unreadCount = unreadIn(entries);
  m_state.entries = std::move(entries);
  Q_EMIT changed();
}

void InboxStore::trim(db::Database& database, const QString& userId, const char* failureLog) {
  try {
    // Keeps the user's newest INBOX_CAP rows in the same order load() reads them (received_at,
    // then rowid, both descending), so the stored and in-memory cuts agree; a failure is logged
    // with the caller's text and not rethrown.
    database.execute(QStringLiteral("DELETE FROM notification_inbox WHERE user_id = ? AND rowid NOT IN ("
                                    "SELECT rowid FROM notification_inbox WHERE user_id = ? "
                                    "ORDER BY received_at DESC, rowid DESC LIMIT ?)"),
                     {userId, userId, INBOX_CAP});
  } catch (const std::exception& error) {
    qCCritical(log::db).noquote() << QString::fromLatin1(failureLog) << errorMessage(error);
  }
}

void InboxStore::removeRows(const QString& userId, const QStringList& ids) {
  try {
    db::Database& database = m_database();
    // The ids are deleted one by one, so a failure stops the rest of the list.
    for (const QString& id : ids)
      database.execute(QStringLiteral("DELETE FROM notification_inbox WHERE user_id = ? AND id = ?"), {userId, id});
  } catch (const std::exception& error) {
    qCCritical(log::inbox).noquote() << "could not remove a late notification:" << errorMessage(error);
  }
}

QCoro::Task<void> InboxStore::load(QString userId) {
  // A different user clears memory and signals at once, so no view keeps showing the previous
  // user's entries while the rows are read.
  if (m_state.ownerId != userId) {
    m_state = InboxState{{}, 0, userId};
    Q_EMIT changed();
  }
  QList<InboxEntry> rows;
  try {
    const auto result = m_database().select(
        QStringLiteral("SELECT id, type, data, received_at, read_at FROM notification_inbox WHERE user_id = ? "
                       "ORDER BY received_at DESC, rowid DESC LIMIT ?"),
        {userId, INBOX_CAP});
    for (const db::Row& row : result) {
      InboxEntry entry{row.value(QStringLiteral("id")).toString(), row.value(QStringLiteral("type")).toString(),
                       dataObject(row.value(QStringLiteral("data"))),
                       row.value(QStringLiteral("received_at")).toLongLong(), std::nullopt};
      if (!row.isNull(QStringLiteral("read_at"))) entry.readAt = row.value(QStringLiteral("read_at")).toLongLong();
      rows.append(std::move(entry));
    }
  } catch (const std::exception& error) {
    // On failure rows stays empty and the merge below leaves the entries in memory as they are.
    qCCritical(log::db).noquote() << "listInboxNotifications failed:" << errorMessage(error);
  }
  if (m_state.ownerId != userId) co_return;
  // Stored rows go in as incoming, so a read time that only memory holds survives a row still
  // unread on disk.
  setEntries(mergeEntries(rows, m_state.entries));
}

QCoro::Task<void> InboxStore::receive(QString userId, QString type, QJsonObject data, IsCurrent isCurrent,
                                      std::optional<QString> id, std::optional<qint64> receivedAt) {
  if (!stillCurrent(isCurrent)) co_return;
  // A store owned by another user drops the notification; one with no owner yet is claimed by this
  // user.
  if (m_state.ownerId && *m_state.ownerId != userId) co_return;
  if (!m_state.ownerId) {
    m_state.ownerId = userId;
    Q_EMIT changed();
  }
  const quint64 generation = m_generation;

  // An empty or missing id gets a fresh one, and a missing time becomes now.
  InboxEntry entry{id && !id->isEmpty() ? *id : generateId(), type, data, receivedAt.value_or(m_clock.nowMs()),
                   std::nullopt};
  bool inserted = false;
  try {
    db::Database& database = m_database();
    inserted = database.execute(kInsert, {entry.id, userId, entry.type, dataText(entry.data), entry.receivedAt})
                   .changes > 0;
    // The trim runs even when the insert was ignored.
    trim(database, userId, "insertInboxNotification: trim failed (row was inserted):");
  } catch (const std::exception& error) {
    qCCritical(log::inbox).noquote() << "could not persist notification:" << errorMessage(error);
  }

  // A wipe, a change of owner or a stale channel since the snapshot means the entry must not reach
  // memory.
  if (generation != m_generation || m_state.ownerId != userId || !stillCurrent(isCurrent)) {
    // Only a row this call added goes; one stored earlier (by a backfill) stays.
    if (inserted) removeRows(userId, {entry.id});
    co_return;
  }
  // If memory already holds this id, the new entry replaces it but keeps its read time.
  setEntries(mergeEntries({entry}, m_state.entries));
}

QCoro::Task<void> InboxStore::backfill(QString userId, QList<InboxEntry> rows, IsCurrent isCurrent,
                                       std::optional<qint64> newest) {
  // With no rows and no cursor to move there is nothing to do.
  if (rows.isEmpty() && !newest) co_return;
  if (!stillCurrent(isCurrent)) co_return;
  if (m_state.ownerId && *m_state.ownerId != userId) co_return;
  if (!m_state.ownerId) {
    m_state.ownerId = userId;
    Q_EMIT changed();
  }
  const quint64 generation = m_generation;
  // Evaluated after the inserts and again after the cursor is written, since either step can find
  // the pass outdated.
  const auto stale = [&] { return generation != m_generation || m_state.ownerId != userId || !stillCurrent(isCurrent); };

  QList<InboxEntry> inserted;
  bool persisted = true;
  try {
    db::Database& database = m_database();
    // One transaction, so either every row of the pass is stored or none is.
    db::Transaction transaction = database.transaction();
    for (const InboxEntry& row : rows) {
      if (database.execute(kInsert, {row.id, userId, row.type, dataText(row.data), row.receivedAt}).changes > 0)
        inserted.append(InboxEntry{row.id, row.type, row.data, row.receivedAt, std::nullopt});
    }
    transaction.commit();
    trim(database, userId, "insertBackfilledInboxNotifications: trim failed:");
  } catch (const std::exception& error) {
    // The transaction rolled back: nothing of this pass is stored.
    inserted.clear();
    // With nothing stored, the cursor must not advance past rows the next pass would then skip.
    persisted = false;
    qCCritical(log::inbox).noquote() << "could not persist backfilled notifications:" << errorMessage(error);
  }

  if (stale()) {
    QStringList ids;
    for (const InboxEntry& row : inserted) ids.append(row.id);
    // Only rows this pass inserted are deleted; rows stored before it stay.
    removeRows(userId, ids);
    co_return;
  }
  if (!inserted.isEmpty()) setEntries(mergeEntries(inserted, m_state.entries));

  if (!persisted || !newest) co_return;
  try {
    db::Database& database = m_database();
    // MAX keeps the cursor from moving back: a stored 1000 meeting a newest of 900 stays 1000.
    database.execute(QStringLiteral("INSERT INTO notification_backfill_cursor (user_id, cursor_at) VALUES (?, ?) "
                                    "ON CONFLICT(user_id) DO UPDATE SET cursor_at = MAX(cursor_at, excluded.cursor_at)"),
                     {userId, *newest});
    // If the pass went stale during the write, the user's cursor row is deleted altogether.
    if (stale())
      database.execute(QStringLiteral("DELETE FROM notification_backfill_cursor WHERE user_id = ?"), {userId});
  } catch (const std::exception& error) {
    qCCritical(log::inbox).noquote() << "could not save the backfill cursor:" << errorMessage(error);
  }
}

std::optional<qint64> InboxStore::backfillCursor(const QString& userId) {
  try {
    const auto rows = m_database().select(
        QStringLiteral("SELECT cursor_at FROM notification_backfill_cursor WHERE user_id = ?"), {userId});
    // No row, or a NULL cursor_at, both read as no cursor.
    if (rows.empty() || rows.front().isNull(QStringLiteral("cursor_at"))) return std::nullopt;
    return rows.front().value(QStringLiteral("cursor_at")).toLongLong();
  } catch (const std::exception& error) {
    qCCritical(log::db).noquote() << "getBackfillCursor failed:" << errorMessage(error);
    return std::nullopt;
  }
}

QCoro::Task<void> InboxStore::markRead(QString userId, QString id) {
  const quint64 generation = m_generation;
  const qint64 now = m_clock.nowMs();
  try {
    m_database().execute(
        QStringLiteral("UPDATE notification_inbox SET read_at = ? WHERE user_id = ? AND id = ? AND read_at IS NULL"),
        {now, userId, id});
  } catch (const std::exception& error) {
    qCCritical(log::inbox).noquote() << "could not mark notification read:" << errorMessage(error);
    // After a failed write memory is left unread, matching the table.
    co_return;
  }
  if (generation != m_generation || m_state.ownerId != userId) co_return;
  QList<InboxEntry> entries = m_state.entries;
  bool touched = false;
  for (InboxEntry& entry : entries) {
    if (entry.id == id && !entry.readAt) {
      entry.readAt = now;
      touched = true;
    }
  }
  // changed is emitted only when memory actually held this entry unread.
  if (touched) setEntries(std::move(entries));
}

QCoro::Task<void> InboxStore::markAllRead(QString userId) {
  const quint64 generation = m_generation;
  const qint64 now = m_clock.nowMs();
  try {
    m_database().execute(
        QStringLiteral("UPDATE notification_inbox SET read_at = ? WHERE user_id = ? AND read_at IS NULL"),
        {now, userId});
  } catch (const std::exception& error) {
    qCCritical(log::inbox).noquote() << "could not mark notifications read:" << errorMessage(error);
    co_return;
  }
  if (generation != m_generation || m_state.ownerId != userId) co_return;
  QList<InboxEntry> entries = m_state.entries;
  for (InboxEntry& entry : entries)
    if (!entry.readAt) entry.readAt = now;
  // setEntries() runs even when nothing was unread, so changed is always emitted on success.
  setEntries(std::move(entries));
}

QCoro::Task<void> InboxStore::wipe() {
  // The generation moves first, so any operation in flight sees the wipe at its next check.
  ++m_generation;
  m_state = InboxState{};
  Q_EMIT changed();
  try {
    db::Database& database = m_database();
    try {
      database.execute(QStringLiteral("DELETE FROM notification_inbox"));
    } catch (const std::exception& error) {
      qCCritical(log::db).noquote() << "clearNotificationInbox failed:" << errorMessage(error);
      // Rethrown so the cursor table is not cleared when the inbox delete failed; the outer
      // handler logs it once more.
      throw;
    }
    try {
      database.execute(QStringLiteral("DELETE FROM notification_backfill_cursor"));
    } catch (const std::exception& error) {
      qCCritical(log::db).noquote() << "clearNotificationInbox: cursor wipe failed:" << errorMessage(error);
      throw;
    }
  } catch (const std::exception& error) {
    qCCritical(log::inbox).noquote() << "wipe failed:" << errorMessage(error);
  }
  // A body with no co_await needs co_return to be a coroutine returning a Task.
  co_return;
}

}  // namespace novaro::notifications
