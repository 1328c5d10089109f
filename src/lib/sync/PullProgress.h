#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace novaro::sync {

// How far one table of the running pull is.
struct TableProgress {
  QString table;
  qint64 pulled = 0;
  std::optional<qint64> total;  // when the server said how many rows to expect
  bool landed = false;          // every row of it is in the mirror
  bool operator==(const TableProgress&) const = default;
};

// The running pull's progress, table by table in the order they are read. Its listener
// hears of every change; `landed` names the table that just finished, so that screens can
// read it before the rest of the pull is done.
class PullProgress final {
 public:
  using Listener = std::function<void(const QList<TableProgress>& tables, const QString& landed)>;

  void setListener(Listener listener) { m_listener = std::move(listener); }
  const QList<TableProgress>& tables() const { return m_tables; }

  // A new pull starts with no tables.
  void reset();
  // Adds `total` rows to what the table expects; an unknown part makes its total unknown.
  void expect(const QString& table, std::optional<qint64> total);
  void add(const QString& table, qint64 rows);
  void land(const QString& table);

 private:
  TableProgress& entry(const QString& table);
  void notify(const QString& landed = {});

  QList<TableProgress> m_tables;
  QList<QString> m_unknownTotals;
  Listener m_listener;
};

}  // namespace novaro::sync
