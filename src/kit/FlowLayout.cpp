/*
 * Lays out items in wrapping lines. One routine, arrange, both measures and places items, so
 * heightForWidth (which only measures) and setGeometry (which places) cannot disagree. The size
 * hint assumes a single line holding everything, while the minimum is only the widest item; this
 * leaves the parent free to narrow the layout and let lines wrap. The layout owns its items and
 * deletes them when it is destroyed.
 */
#include "kit/FlowLayout.h"

#include <QWidget>

namespace novaro::kit {

FlowLayout::FlowLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent), m_hSpacing(horizontalSpacing), m_vSpacing(verticalSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { m_items.append(item); }

QLayoutItem* FlowLayout::takeAt(int index) {
  // An out-of-range index returns null, which is what ends the destructor's takeAt(0) loop once
  // the list is empty.
  if (index < 0 || index >= m_items.size()) return nullptr;
  return m_items.takeAt(index);
}

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const {
  // As narrow as the widest single item: everything else can wrap.
  QSize size;
  for (const QLayoutItem* item : m_items) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
  // One line holding everything.
  int width = 0;
  int height = 0;
  for (const QLayoutItem* item : m_items) {
    if (item->isEmpty()) continue;
    if (width > 0) width += m_hSpacing;
    width += item->sizeHint().width();
    height = std::max(height, item->sizeHint().height());
  }
  const QMargins m = contentsMargins();
  return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  int x = area.x();
  int y = area.y();
  int lineHeight = 0;
  // Items of a line share its height and sit centred in it.
  QList<QPair<QLayoutItem*, QRect>> line;
  const auto flush = [&] {
    if (apply) {
      for (auto& [item, place] : line) {
        place.moveTop(y + (lineHeight - place.height()) / 2);
        item->setGeometry(place);
      }
    }
    line.clear();
  };
  for (QLayoutItem* item : m_items) {
    if (item->isEmpty()) continue;
    // An item wider than the area is clamped to the area's width, so it cannot overflow sideways.
    const QSize hint = item->sizeHint().boundedTo(QSize(area.width(), QWIDGETSIZE_MAX));
    // Wraps only when the line already holds an item, so the first item of a line is always placed
    // there. Example: width 100, spacing 8, items 60 and 50 wide. The second item would end at 68
    // + 50 = 118 > 100, so it starts a new line.
    if (x > area.x() && x + hint.width() > area.right() + 1) {
      flush();
      x = area.x();
      y += lineHeight + m_vSpacing;
      lineHeight = 0;
    }
    line.append({item, QRect(QPoint(x, y), hint)});
    x += hint.width() + m_hSpacing;
    lineHeight = std::max(lineHeight, hint.height());
  }
  flush();
  const QMargins m = contentsMargins();
  // Returns the height used from the top of rect, margins included; area.y() already counts the
  // top margin, so adding only the bottom one is enough.
  return y + lineHeight - rect.y() + m.bottom();
}

}  // namespace novaro::kit
