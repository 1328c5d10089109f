/*
 * Holds the refused pushes the status display shows: recording one replaces that row's entry and
 * appends it as the newest, trimming the oldest beyond kMaxEntries; each call that changes the
 * list emits changed with the whole list.
 */
#include "lib/sync/PushFailureList.h"

#include <utility>

namespace novaro::sync {

PushFailureList::PushFailureList(QObject* parent) : QObject(parent) {}

void PushFailureList::recordPushFailure(const QString& table, const QString& rowId, const QString& message,
                                        qint64 at, std::optional<QString> subjectId) {
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    if (it->table == table && it->rowId == rowId) {
      // A record without a subject keeps the replaced entry's subject.
      if (!subjectId) subjectId = it->subjectId;
      m_entries.erase(it);
      break;
    }
  }
  m_entries.append(PushFailure{table, rowId, message, at, std::move(subjectId)});
  // The oldest entries sit at the front: with 51 entries, remove(0, 1) drops the first.
  if (m_entries.size() > kMaxEntries) m_entries.remove(0, m_entries.size() - kMaxEntries);
  Q_EMIT changed(m_entries);
}

void PushFailureList::retractPushFailures(const QString& table, const QSet<QString>& pendingIds) {
  // Entries of other tables stay; an empty pendingIds drops every entry of this table.
  const qsizetype removed = m_entries.removeIf(
      [&](const PushFailure& entry) { return entry.table == table && !pendingIds.contains(entry.rowId); });
  if (removed > 0) Q_EMIT changed(m_entries);
}

void PushFailureList::removePushFailure(const QString& table, const QString& rowId) {
  const qsizetype removed =
      m_entries.removeIf([&](const PushFailure& entry) { return entry.table == table && entry.rowId == rowId; });
  if (removed > 0) Q_EMIT changed(m_entries);
}

void PushFailureList::clearPushFailures() {
  if (m_entries.isEmpty()) return;
  m_entries.clear();
  Q_EMIT changed(m_entries);
}

}  // namespace novaro::sync
