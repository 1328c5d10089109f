#pragma once

#include "kit/RowDelegate.h"

namespace novaro::clients {

// Paints an invitation row: avatar (when the row has one), title with its badges, the line
// under it and its hints on the left; the row's buttons on the right, dimmed while they cannot
// run. Where the words would get too narrow the buttons move to a line of their own below.
class InviteRowDelegate final : public kit::RowDelegate {
  Q_OBJECT

 public:
  using kit::RowDelegate::RowDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QList<QRect> actionRects(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  struct Layout;
  Layout layout(const QStyleOptionViewItem& option, const QModelIndex& index) const;
};

}  // namespace novaro::clients
