#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "notifications/InboxEntry.h"

namespace novaro {
class Clock;
}

namespace novaro::db {
class Database;
}

namespace novaro::notifications {

struct InboxState {
  QList<InboxEntry> entries;  // newest first, at most INBOX_CAP
  int unreadCount = 0;
  std::optional<QString> ownerId;  // the user the entries belong to

  bool operator==(const InboxState&) const = default;
};

// Tells an operation started for a live channel whether that channel is still the current one.
using IsCurrent = std::function<bool()>;

// The local notification inbox of the signed-in trainer: the rows in notification_inbox,
// the newest INBOX_CAP in memory, read state kept locally, the backfill cursor. A wipe
// advances the generation; every operation checks it before it changes memory, so work
// started before a sign-out never writes the previous user's entries back.
class InboxStore final : public QObject {
  Q_OBJECT

 public:
  // Returns the shared handle; may throw when the database cannot be opened.
  using DatabaseProvider = std::function<db::Database&()>;

  InboxStore(DatabaseProvider database, const Clock& clock, QObject* parent = nullptr);
  ~InboxStore() override;

  const InboxState& state() const { return m_state; }
  quint64 generation() const { return m_generation; }

  // Reads the user's newest rows into memory (starting empty when another user owned it).
  QCoro::Task<void> load(QString userId);
  // Stores one live notification. `id` and `receivedAt` come from the broadcast when it
  // carried them; otherwise a fresh id and now.
  QCoro::Task<void> receive(QString userId, QString type, QJsonObject data, IsCurrent isCurrent,
                            std::optional<QString> id = std::nullopt, std::optional<qint64> receivedAt = std::nullopt);
  // Stores one backfill pass (rows oldest first) and moves the cursor to `newest`.
  QCoro::Task<void> backfill(QString userId, QList<InboxEntry> rows, IsCurrent isCurrent,
                             std::optional<qint64> newest);
  // The stored cursor (ms), or none.
  std::optional<qint64> backfillCursor(const QString& userId);
  QCoro::Task<void> markRead(QString userId, QString id);
  QCoro::Task<void> markAllRead(QString userId);
  // Empties memory and both local tables. It runs in one go on this thread, so a request
  // can never meet a wipe half done and receive/backfill never start during one.
  QCoro::Task<void> wipe();

  // The merge every path uses: union by id (the incoming entry wins but keeps a read time
  // only the current one has), newest first, cut to INBOX_CAP.
  static QList<InboxEntry> mergeEntries(const QList<InboxEntry>& incoming, const QList<InboxEntry>& current);

 Q_SIGNALS:
  void changed();

 private:
  void setEntries(QList<InboxEntry> entries);
  void trim(db::Database& database, const QString& userId, const char* failureLog);
  void removeRows(const QString& userId, const QStringList& ids);

  DatabaseProvider m_database;
  const Clock& m_clock;
  InboxState m_state;
  quint64 m_generation = 0;
};

}  // namespace novaro::notifications
