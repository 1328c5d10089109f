#pragma once

// One painted row of a kit list view, read and driven the way a test drives a widget:
// its data by role, a click on the row or on one of its buttons, a key with the row current.
#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QPersistentModelIndex>
#include <QTest>
#include <memory>
#include <vector>

#include "kit/ItemRoles.h"
#include "kit/RowListView.h"

namespace novaro::test {

class ListRow {
 public:
  ListRow(kit::RowListView& view, const QModelIndex& index) : m_view(&view), m_index(index) {}

  QModelIndex index() const { return m_index; }
  QVariant data(int role) const { return m_index.data(role); }
  QString text() const { return data(Qt::DisplayRole).toString(); }
  QStringList badges() const { return data(kit::BadgesRole).toStringList(); }
  QStringList badgeVariants() const { return data(kit::BadgeVariantsRole).toStringList(); }
  QStringList actions() const { return data(kit::ActionsRole).toStringList(); }
  bool hasAction(const QString& action) const { return actions().contains(action); }
  QString actionLabel(const QString& action) const {
    return data(kit::ActionLabelsRole).toStringList().value(actions().indexOf(action));
  }
  QString actionAccessibleName(const QString& action) const {
    return data(kit::ActionAccessibleNamesRole).toStringList().value(actions().indexOf(action));
  }

  // Clicks the centre of the button `action`, or of the row when empty; false when not drawn.
  bool click(const QString& action = {}) {
    m_view->scrollTo(m_index);
    QCoreApplication::processEvents();
    const QRect target = action.isEmpty() ? m_view->visualRect(m_index) : m_view->actionRect(m_index, action);
    if (target.isEmpty()) return false;
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, target.center());
    return true;
  }
  // Gives the list focus with this row current, then presses `key`.
  void pressKey(Qt::Key key) {
    m_view->setFocus();
    m_view->setCurrentIndex(m_index);
    QTest::keyClick(m_view, key);
  }

 private:
  kit::RowListView* m_view;
  QPersistentModelIndex m_index;
};

// Every row of `view`, top to bottom (none while the list is hidden).
inline std::vector<ListRow> rowsOf(kit::RowListView* view) {
  QCoreApplication::processEvents();
  std::vector<ListRow> rows;
  if (!view || !view->isVisible() || !view->model()) return rows;
  for (int i = 0; i < view->model()->rowCount(); ++i) rows.emplace_back(*view, view->model()->index(i, 0));
  return rows;
}

// The row whose kit::IdRole is `id`; null when the list shows none.
inline std::unique_ptr<ListRow> findRow(kit::RowListView* view, const QString& id) {
  for (ListRow& row : rowsOf(view)) {
    if (row.data(kit::IdRole).toString() == id) return std::make_unique<ListRow>(row);
  }
  return nullptr;
}

// How many rows the list shows on screen now.
inline int visibleRows(kit::RowListView* view) {
  int count = 0;
  for (ListRow& row : rowsOf(view)) {
    if (view->viewport()->rect().intersects(view->visualRect(row.index()))) ++count;
  }
  return count;
}

}  // namespace novaro::test
