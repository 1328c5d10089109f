// A painted list behaves like rows of buttons: a click reaches the button under the pointer
// (or the row's own action), the keyboard walks rows and buttons, and the list grows with its
// rows only up to its maximum, then scrolls.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include "kit/ItemRoles.h"
#include "kit/RowDelegate.h"
#include "kit/RowListView.h"
#include "kit/Theme.h"
#include "support/ui/ListRow.h"

using namespace novaro;

namespace {

QStandardItem* row(const QString& id, const QStringList& actions, const QString& defaultAction = {}) {
  auto* item = new QStandardItem(QStringLiteral("Name ") + id);
  item->setData(id, kit::IdRole);
  item->setData(QStringList{QStringLiteral("Quiet")}, kit::BadgesRole);
  item->setData(QStringList{QStringLiteral("warning")}, kit::BadgeVariantsRole);
  item->setData(actions, kit::ActionsRole);
  item->setData(actions, kit::ActionLabelsRole);
  item->setData(defaultAction, kit::DefaultActionRole);
  return item;
}

class RowListViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::Theme::light().apply(*qApp);
    view.setItemDelegate(new kit::ActionRowDelegate(&view));
    view.setModel(&model);
    view.resize(700, 300);
  }
  void show() {
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  }

  QStandardItemModel model;
  kit::RowListView view;
};

using Triggered = std::vector<std::pair<QString, QString>>;  // row id, action

Triggered triggered(const QSignalSpy& spy) {
  Triggered out;
  for (const auto& call : spy)
    out.emplace_back(call[0].toModelIndex().data(kit::IdRole).toString(), call[1].toString());
  return out;
}

TEST_F(RowListViewTest, ClicksReachTheButtonUnderThePointerOrTheRowsOwnAction) {
  model.appendRow(row(QStringLiteral("a"), {QStringLiteral("create"), QStringLiteral("open")}));
  model.appendRow(row(QStringLiteral("b"), {QStringLiteral("open")}, QStringLiteral("open")));
  show();
  QSignalSpy spy(&view, &kit::RowListView::actionTriggered);
  auto a = test::findRow(&view, QStringLiteral("a"));
  auto b = test::findRow(&view, QStringLiteral("b"));
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->click(QStringLiteral("open")));
  EXPECT_TRUE(a->click(QStringLiteral("create")));
  EXPECT_TRUE(a->click());  // no default action: nothing
  EXPECT_TRUE(b->click());
  EXPECT_EQ(triggered(spy), (Triggered{{QStringLiteral("a"), QStringLiteral("open")},
                                       {QStringLiteral("a"), QStringLiteral("create")},
                                       {QStringLiteral("b"), QStringLiteral("open")}}));
  // The buttons sit side by side inside the row, in their order.
  const QRect create = view.actionRect(a->index(), QStringLiteral("create"));
  const QRect open = view.actionRect(a->index(), QStringLiteral("open"));
  EXPECT_LT(create.right(), open.left());
  EXPECT_TRUE(view.visualRect(a->index()).contains(open));
}

TEST_F(RowListViewTest, TheKeyboardWalksRowsAndButtons) {
  model.appendRow(row(QStringLiteral("a"), {QStringLiteral("create"), QStringLiteral("open")}));
  model.appendRow(row(QStringLiteral("b"), {QStringLiteral("open")}, QStringLiteral("read")));
  show();
  QSignalSpy spy(&view, &kit::RowListView::actionTriggered);
  auto a = test::findRow(&view, QStringLiteral("a"));
  a->pressKey(Qt::Key_Return);  // without a default action, focus starts on the first button
  QTest::keyClick(&view, Qt::Key_Right);
  QTest::keyClick(&view, Qt::Key_Space);
  QTest::keyClick(&view, Qt::Key_Right);  // stays on the last button
  QTest::keyClick(&view, Qt::Key_Enter);
  QTest::keyClick(&view, Qt::Key_Down);  // the next row starts on the row itself
  QTest::keyClick(&view, Qt::Key_Return);
  QTest::keyClick(&view, Qt::Key_Right);
  QTest::keyClick(&view, Qt::Key_Return);
  EXPECT_EQ(triggered(spy), (Triggered{{QStringLiteral("a"), QStringLiteral("create")},
                                       {QStringLiteral("a"), QStringLiteral("open")},
                                       {QStringLiteral("a"), QStringLiteral("open")},
                                       {QStringLiteral("b"), QStringLiteral("read")},
                                       {QStringLiteral("b"), QStringLiteral("open")}}));
}

TEST_F(RowListViewTest, GrowsWithItsRowsUpToItsMaximumThenScrolls) {
  view.setMaximumContentHeight(200);
  model.appendRow(row(QStringLiteral("0"), {QStringLiteral("open")}));
  show();
  const int one = view.height();
  EXPECT_GT(one, 0);
  model.appendRow(row(QStringLiteral("1"), {QStringLiteral("open")}));
  EXPECT_EQ(view.height(), 2 * one);
  for (int i = 2; i < 50; ++i) model.appendRow(row(QString::number(i), {QStringLiteral("open")}));
  EXPECT_EQ(view.height(), 200);
  EXPECT_LT(test::visibleRows(&view), 50);
  // Rows far down are reached by scrolling, not by growing.
  auto last = test::findRow(&view, QStringLiteral("49"));
  EXPECT_TRUE(last->click(QStringLiteral("open")));
}

}  // namespace
