/*
 * Draws a row of seven fixed-size day cells, each painting one day's marker above a two-letter
 * weekday label. The strip creates its seven cells once. setDays copies entries into the cells by
 * position, hides any cells past the given days, and asks the rest to repaint. Each cell reads its
 * own entry and label when it paints, so setDays fills them before calling update().
 */
#include "clients/DayStrip.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "kit/Theme.h"

namespace novaro::clients {

namespace {

class DayCell final : public QWidget {
 public:
  explicit DayCell(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dayStripCell"));
    setFixedSize(kit::rem(2), kit::rem(2.5));
    setFocusPolicy(Qt::NoFocus);
  }

  DayStripEntry entry;
  QString label;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const kit::Theme theme = kit::Theme::of(*this);
    const int size = kit::rem(0.625);
    // The marker is a 0.625 rem square centred across the cell, 0.25 rem below its top. Its bottom
    // sits at 0.875 rem, clear of the label that starts at 1.125 rem.
    const QRectF marker(width() / 2.0 - size / 2.0, kit::rem(0.25), size, size);
    switch (entry.state) {
      case DayStripEntry::State::Hard: {
        QPainterPath diamond;
        diamond.moveTo(marker.center().x(), marker.top());
        diamond.lineTo(marker.right(), marker.center().y());
        diamond.lineTo(marker.center().x(), marker.bottom());
        diamond.lineTo(marker.left(), marker.center().y());
        diamond.closeSubpath();
        painter.fillPath(diamond, theme.color(u"--color-danger"));
        break;
      }
      case DayStripEntry::State::Trained:
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.color(u"--color-success"));
        painter.drawEllipse(marker);
        break;
      case DayStripEntry::State::Rest:
        painter.setPen(QPen(theme.color(u"--color-border"), 1.5));
        painter.setBrush(Qt::NoBrush);
        // The ring is inset by half of its 1.5 pen width so the stroke stays inside the marker
        // square.
        painter.drawEllipse(marker.adjusted(0.75, 0.75, -0.75, -0.75));
        break;
    }
    QFont font = this->font();
    font.setBold(entry.isToday);
    painter.setFont(font);
    painter.setPen(theme.color(entry.isToday ? u"--color-text" : u"--color-text-secondary"));
    painter.drawText(QRect(0, kit::rem(1.125), width(), height() - kit::rem(1.125)), Qt::AlignHCenter | Qt::AlignTop,
                     label);
  }
};

}  // namespace

DayStrip::DayStrip(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("dayStrip"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kit::rem(0.25));
  // The cell count is fixed at seven, so setDays ignores any days beyond the seventh.
  for (int i = 0; i < 7; ++i) {
    auto* cell = new DayCell(this);
    m_cells.append(cell);
    layout->addWidget(cell);
  }
}

void DayStrip::setDays(const std::vector<DayStripEntry>& days, const QStringList& weekdays, const QStringList& states) {
  m_days = days;
  for (int i = 0; i < m_cells.size(); ++i) {
    auto* cell = static_cast<DayCell*>(m_cells[i]);
    // Cells past the given days are hidden; with four entries, only the first four cells show.
    const bool known = i < static_cast<int>(days.size());
    cell->setVisible(known);
    if (!known) continue;
    cell->entry = days[static_cast<size_t>(i)];
    // QStringList::value returns an empty string for a missing index, so a short weekdays or
    // states list gives empty text instead of an out-of-range access.
    cell->label = weekdays.value(i).left(2);
    cell->setAccessibleName(weekdays.value(i) + QStringLiteral(": ") + states.value(i));
    cell->update();
  }
}

}  // namespace novaro::clients
