#pragma once

#include <QWidget>
#include <vector>

#include "clients/adherence.h"

namespace novaro::clients {

// The week's strip: per day a marker (hard: a red diamond; trained: a filled green dot; rest:
// an empty ring) over the first two letters of the short weekday, today's in bold. Each day
// is one accessible child named "<weekday>: <state>".
class DayStrip final : public QWidget {
  Q_OBJECT

 public:
  explicit DayStrip(QWidget* parent = nullptr);

  // `weekdays`: the short weekday names of the entries; `states`: their accessible texts.
  void setDays(const std::vector<DayStripEntry>& days, const QStringList& weekdays, const QStringList& states);
  const std::vector<DayStripEntry>& days() const { return m_days; }

 private:
  std::vector<DayStripEntry> m_days;
  QList<QWidget*> m_cells;
};

}  // namespace novaro::clients
