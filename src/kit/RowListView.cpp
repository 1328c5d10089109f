/*
 * Turns a QListView into a list of button-like rows whose buttons are painted by a RowDelegate
 * rather than being child widgets. The view sizes itself to the summed height of its rows, capped
 * at m_maxContentHeight, and caches that height per width until contentChanged clears it. Model
 * signals, resizes and the cap setter all lead to updateHeight. Clicks and keys are mapped to one
 * action id: the delegate's actionRects pair by position with the strings in ActionsRole, and an
 * empty id falls back to DefaultActionRole before actionTriggered is emitted. m_focusedAction is
 * the keyboard-chosen button of the current row, and -1 stands for the row itself.
 */
#include "kit/RowListView.h"

#include <QKeyEvent>
#include <algorithm>
#include <QMouseEvent>

#include "kit/ItemRoles.h"
#include "kit/RowDelegate.h"

namespace novaro::kit {

RowListView::RowListView(QWidget* parent) : QListView(parent) {
  setFrameShape(QFrame::NoFrame);
  setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_Hover);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  // The current index, not a selection, marks the active row, so selection is turned off.
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setResizeMode(QListView::Adjust);
  // A long list is laid out a batch at a time, so the first paint waits only for the top.
  setLayoutMode(QListView::Batched);
  setBatchSize(40);
  setFocusPolicy(Qt::StrongFocus);
  // The vertical policy is Fixed because updateHeight sets the height itself through
  // setFixedHeight.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RowListView::setMaximumContentHeight(int pixels) {
  m_maxContentHeight = pixels;
  // Goes through contentChanged so the cached height is dropped and the new cap is applied at
  // once.
  contentChanged();
}

void RowListView::setModel(QAbstractItemModel* model) {
  // Cuts every connection from the previous model to this view, so that model's later signals no
  // longer re-measure the list.
  if (QAbstractItemModel* old = this->model()) disconnect(old, nullptr, this, nullptr);
  QListView::setModel(model);
  if (model) {
    connect(model, &QAbstractItemModel::modelReset, this, &RowListView::contentChanged);
    connect(model, &QAbstractItemModel::layoutChanged, this, &RowListView::contentChanged);
    connect(model, &QAbstractItemModel::rowsInserted, this, &RowListView::contentChanged);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &RowListView::contentChanged);
    connect(model, &QAbstractItemModel::dataChanged, this, &RowListView::contentChanged);
  }
  contentChanged();
}

int RowListView::contentHeightForWidth(int width) const {
  // A cache hit is only possible after a measurement, because contentChanged resets the width to
  // -1 and no real width is ever -1.
  if (width == m_cachedWidth) return m_cachedHeight;
  int height = 0;
  if (QAbstractItemModel* rows = model(); rows && itemDelegate()) {
    QStyleOptionViewItem option;
    // initViewItemOption is a non-const member, so the const method casts away const to fill in
    // the view's default option.
    const_cast<RowListView*>(this)->initViewItemOption(&option);
    // The delegate's sizeHint takes the width from this rect; a height of 0 leaves the delegate to
    // choose the row height.
    option.rect = QRect(0, 0, width, 0);
    const int count = rows->rowCount(rootIndex());
    for (int row = 0; row < count && height < m_maxContentHeight; ++row) {
      if (row > 0) height += spacing();
      height += itemDelegate()->sizeHint(option, rows->index(row, modelColumn(), rootIndex())).height();
    }
  }
  m_cachedWidth = width;
  m_cachedHeight = std::min(height, m_maxContentHeight);
  return m_cachedHeight;
}

void RowListView::updateHeight() {
  // The viewport has no width until it has been laid out, so the widget's own width is used until
  // then.
  const int height = contentHeightForWidth(viewport()->width() > 0 ? viewport()->width() : width());
  // setFixedHeight sets both the minimum and the maximum, so it runs again when either the height
  // or the minimum has drifted from the computed value.
  if (height != this->height() || minimumHeight() != height) setFixedHeight(height);
}

void RowListView::contentChanged() {
  m_cachedWidth = -1;
  const QModelIndex current = currentIndex();
  // When the current row has lost buttons, focus moves to its last remaining one. If it has none
  // left the value becomes -1, which is the row itself.
  if (current.isValid() && m_focusedAction >= actionCount(current)) m_focusedAction = actionCount(current) - 1;
  updateHeight();
  viewport()->update();
}

void RowListView::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  updateHeight();
}

int RowListView::actionCount(const QModelIndex& index) const {
  return static_cast<int>(index.data(ActionsRole).toStringList().size());
}

QRect RowListView::actionRect(const QModelIndex& index, const QString& action) const {
  const auto* delegate = qobject_cast<const RowDelegate*>(itemDelegate());
  // The action's position in ActionsRole is also its index into the delegate's rects.
  const qsizetype at = index.data(ActionsRole).toStringList().indexOf(action);
  if (!delegate || at < 0) return {};
  QStyleOptionViewItem option;
  const_cast<RowListView*>(this)->initViewItemOption(&option);
  option.rect = visualRect(index);
  // value() returns an empty QRect when the delegate returns fewer rects than the row has actions.
  return delegate->actionRects(option, index).value(at);
}

QString RowListView::actionAt(const QModelIndex& index, const QPoint& point) const {
  const auto* delegate = qobject_cast<const RowDelegate*>(itemDelegate());
  if (!delegate) return {};
  QStyleOptionViewItem option;
  const_cast<RowListView*>(this)->initViewItemOption(&option);
  option.rect = visualRect(index);
  const QList<QRect> rects = delegate->actionRects(option, index);
  const QStringList actions = index.data(ActionsRole).toStringList();
  // Rects and ids pair by index only up to the shorter of the two lists, so extra rects or ids are
  // never hit.
  for (qsizetype i = 0; i < rects.size() && i < actions.size(); ++i) {
    if (rects[i].contains(point)) return actions[i];
  }
  return {};
}

void RowListView::trigger(const QModelIndex& index, const QString& action) {
  if (!index.isValid()) return;
  const QString resolved = action.isEmpty() ? index.data(DefaultActionRole).toString() : action;
  if (!resolved.isEmpty()) Q_EMIT actionTriggered(index, resolved);
}

void RowListView::mouseMoveEvent(QMouseEvent* event) {
  m_hover = event->position().toPoint();
  const QModelIndex index = indexAt(m_hover);
  // The hand cursor appears over a button, or anywhere on a row that has a default action.
  const bool clickable =
      index.isValid() && (!actionAt(index, m_hover).isEmpty() || !index.data(DefaultActionRole).toString().isEmpty());
  viewport()->setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
  viewport()->update();
  QListView::mouseMoveEvent(event);
}

void RowListView::leaveEvent(QEvent* event) {
  m_hover = {};
  viewport()->update();
  QListView::leaveEvent(event);
}

void RowListView::mouseReleaseEvent(QMouseEvent* event) {
  // The base class runs first, so its current-index handling has finished before the action is
  // triggered.
  QListView::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  const QPoint point = event->position().toPoint();
  const QModelIndex index = indexAt(point);
  if (!index.isValid()) return;
  const QString action = actionAt(index, point);
  // A persistent index follows the row through moves and removals done by the action, whereas the
  // plain index may be stale afterwards.
  const QPersistentModelIndex kept(index);
  trigger(index, action);
  // The action may have changed the model; focus what is still there.
  if (kept.isValid() && model()) setCurrentIndex(kept);
}

void RowListView::keyPressEvent(QKeyEvent* event) {
  const QModelIndex current = currentIndex();
  const int count = current.isValid() ? actionCount(current) : 0;
  const bool hasDefault = current.isValid() && !current.data(DefaultActionRole).toString().isEmpty();
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (current.isValid()) {
        const QStringList actions = current.data(ActionsRole).toStringList();
        // With no button focused (-1) the id passed is empty, so trigger falls back to the row's
        // default action. The key is accepted even if nothing is emitted.
        trigger(current, m_focusedAction >= 0 && m_focusedAction < actions.size() ? actions[m_focusedAction] : QString());
        event->accept();
        return;
      }
      break;
    case Qt::Key_Left:
    case Qt::Key_Right: {
      if (!current.isValid() || count == 0) break;
      // -1 (the row itself) can only be reached when the row has a default action. With three
      // buttons and a default, Left from button 0 goes to -1, and Right from button 2 stays on 2.
      const int lowest = hasDefault ? -1 : 0;
      const int step = event->key() == Qt::Key_Right ? 1 : -1;
      m_focusedAction = std::clamp(m_focusedAction + step, lowest, count - 1);
      viewport()->update(visualRect(current));
      event->accept();
      return;
    }
    default:
      break;
  }
  // Up/Down and every other key get the normal QListView handling, which moves the current row.
  QListView::keyPressEvent(event);
}

void RowListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QListView::currentChanged(current, previous);
  // Without a default action the row is only its buttons: focus lands on the first.
  const bool hasDefault = current.isValid() && !current.data(DefaultActionRole).toString().isEmpty();
  // Any change of current row resets the focused button, to 0 or to -1.
  m_focusedAction = !hasDefault && current.isValid() && actionCount(current) > 0 ? 0 : -1;
  viewport()->update();
}

}  // namespace novaro::kit
