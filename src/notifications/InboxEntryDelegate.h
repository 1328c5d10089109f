#pragma once

#include "kit/RowDelegate.h"

namespace novaro::notifications {

// Paints the inbox panel's lines (InboxListModel): a heading, or an entry with its unread
// dot, title (bold while unread), relative time and body, wrapped to the panel's width.
class InboxEntryDelegate final : public kit::RowDelegate {
  Q_OBJECT

 public:
  using kit::RowDelegate::RowDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QList<QRect> actionRects(const QStyleOptionViewItem&, const QModelIndex&) const override { return {}; }

 private:
  struct Layout;
  Layout layout(const QStyleOptionViewItem& option, const QModelIndex& index) const;
};

}  // namespace novaro::notifications
