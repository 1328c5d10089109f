#pragma once

#include <QList>
#include <QRect>
#include <QStyledItemDelegate>

namespace novaro::kit {

class RowListView;

// Base of delegates that paint a row with buttons in it: tells the view where each button is
// (in the order of the row's kit::ActionsRole), so clicks and keys reach the right action.
class RowDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  virtual QList<QRect> actionRects(const QStyleOptionViewItem& option, const QModelIndex& index) const = 0;

 protected:
  // The view painting, when it is a RowListView (for hover and the focused button).
  static const RowListView* rowView(const QStyleOptionViewItem& option);
  // Whether the pointer is over `rect` of the row being painted.
  static bool hovered(const QStyleOptionViewItem& option, const QRect& rect);
  // Whether the row is the view's current one while the view has focus.
  static bool rowFocused(const QStyleOptionViewItem& option, const QModelIndex& index);
  // The focused button of this row (-1: none).
  static int focusedAction(const QStyleOptionViewItem& option, const QModelIndex& index);
};

// A row of the kit's attention-style lists: avatar, title, reason badges that wrap under
// it in long translations, and small buttons on the right (kit::ItemRole data).
class ActionRowDelegate final : public RowDelegate {
  Q_OBJECT

 public:
  using RowDelegate::RowDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QList<QRect> actionRects(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  struct Layout;
  Layout layout(const QStyleOptionViewItem& option, const QModelIndex& index) const;
};

}  // namespace novaro::kit
