/*
 * Keeps the running pull's counts per table in first-mention order and calls the listener after
 * each change. `entry` finds or appends a table's record, `expect`, `add` and `land` update it,
 * and `reset` clears the records and the tables whose total became unknown.
 */
#include "lib/sync/PullProgress.h"

namespace novaro::sync {

void PullProgress::reset() {
  m_tables.clear();
  m_unknownTotals.clear();
  notify();
}

TableProgress& PullProgress::entry(const QString& table) {
  for (TableProgress& progress : m_tables)
    if (progress.table == table) return progress;
  m_tables.append(TableProgress{table, 0, std::nullopt, false});
  return m_tables.last();
}

void PullProgress::expect(const QString& table, std::optional<qint64> total) {
  TableProgress& progress = entry(table);
  if (!total) m_unknownTotals.append(table);
  // Once one part was unknown, the total stays unknown until reset: expect(t, 5), expect(t,
  // nullopt), expect(t, 3) leaves it empty.
  if (m_unknownTotals.contains(table)) {
    progress.total.reset();
  } else {
    progress.total = progress.total.value_or(0) + *total;
  }
  notify();
}

void PullProgress::add(const QString& table, qint64 rows) {
  TableProgress& progress = entry(table);
  progress.pulled += rows;
  notify();
}

void PullProgress::land(const QString& table) {
  entry(table).landed = true;
  // Only `land` passes a table name; other changes notify with an empty one.
  notify(table);
}

void PullProgress::notify(const QString& landed) {
  if (m_listener) m_listener(m_tables, landed);
}

}  // namespace novaro::sync
