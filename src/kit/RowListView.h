#pragma once

#include <QListView>
#include <QPoint>

namespace novaro::kit {

// A list whose rows are painted by a delegate (no widget per row) and behave like buttons:
// hover, a focus ring on the current row, Up/Down between rows, Left/Right between the row's
// buttons, Enter or Space to trigger, clicks routed to the button under the pointer.
// It grows with its rows up to `maximumContentHeight`, then scrolls; only what shows is laid
// out and painted.
class RowListView : public QListView {
  Q_OBJECT

 public:
  explicit RowListView(QWidget* parent = nullptr);

  // The tallest the list grows before it scrolls (its own rows' heights, at most this).
  void setMaximumContentHeight(int pixels);
  int maximumContentHeight() const { return m_maxContentHeight; }

  // Where the pointer is over the viewport (null when outside) and the focused button of the
  // current row (-1: the row itself), for the delegate's hover and focus looks.
  QPoint hoverPoint() const { return m_hover; }
  int focusedAction() const { return m_focusedAction; }

  // Where the button `action` of the row is drawn, in viewport coordinates (empty: none).
  QRect actionRect(const QModelIndex& index, const QString& action) const;

  // Triggers `action` of the row as a click would (empty: the row's kit::DefaultActionRole).
  void trigger(const QModelIndex& index, const QString& action);

  // The height the rows take at `width`, at most the maximum content height.
  int contentHeightForWidth(int width) const;
  void setModel(QAbstractItemModel* model) override;

 Q_SIGNALS:
  // A row's button or default action, by id (never empty).
  void actionTriggered(const QModelIndex& index, const QString& action);

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void contentChanged();
  void updateHeight();
  int actionCount(const QModelIndex& index) const;
  QString actionAt(const QModelIndex& index, const QPoint& point) const;

  int m_maxContentHeight = 480;
  QPoint m_hover;
  int m_focusedAction = -1;
  // The height walks rows only until the maximum; remembered per width until rows change.
  mutable int m_cachedWidth = -1;
  mutable int m_cachedHeight = 0;
};

}  // namespace novaro::kit
