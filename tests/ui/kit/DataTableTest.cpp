/*
 * Checks the DataTable sorting helpers and the widget that uses them. compareSortValues must order
 * text by natural digit runs while ignoring case and accents, order numbers by value, and keep
 * missing values (monostate or NaN) last in both directions. sortedOrder must keep ties in their
 * input order, nextSortDirection must cycle through three states, and dateSortValue must turn ISO
 * dates into epoch milliseconds. The widget tests build a TableWindow with four columns and five
 * people, then drive header clicks, keys and row activation. They check the order from
 * displayedKeys, the sortChanged count, the loading placeholders and the empty message.
 */
#include <gtest/gtest.h>

// GCC 12 reports a false "may be used uninitialized" inside QString when tables
// of std::variant<..., QString> are copied.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <QHeaderView>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>

#include "kit/DataTable.h"
#include "kit/Skeleton.h"
#include "kit/TextCollator.h"
#include "kit/Theme.h"
#include "kit/data_table_sort.h"

using namespace novaro::kit;

namespace {

// These helpers build the three SortValue alternatives: QString, double and monostate.
SortValue text(const char* s) { return QString::fromUtf8(s); }
SortValue number(double d) { return d; }
SortValue missing() { return std::monostate{}; }

// Renders a value for failure messages; monostate prints as "<missing>".
QString show(const SortValue& v) {
  if (std::holds_alternative<std::monostate>(v)) return QStringLiteral("<missing>");
  if (const double* d = std::get_if<double>(&v)) return QString::number(*d);
  return std::get<QString>(v);
}

}  // namespace

TEST(DataTableSortTest, ComparesTextNumbersAndMissingValues) {
  struct Case {
    SortValue a, b;
    bool descending;
    // Only the sign of the comparison result is checked, never its size.
    int expected;  // sign
  };
  // NaN is expected to count as a missing value.
  const double nan = std::nan("");
  const Case cases[] = {
      {text("a2"), text("a10"), false, -1},
      {text("a10"), text("a2"), false, 1},
      {text("Éclair"), text("eclair"), false, 0},
      {text("ECLAIR"), text("éclair"), true, 0},
      {text("item 10"), text("Item 2"), false, 1},
      {text("apple"), text("Banana"), false, -1},
      {number(2), number(10), false, -1},
      {number(-1.5), number(-1.25), false, -1},
      {number(3), number(3), false, 0},
      // A number against a text compares as text, digit runs by value.
      {number(9), text("10"), false, -1},
      // Missing values go last in both directions; two are equal.
      {missing(), text("a"), false, 1},
      {missing(), text("a"), true, 1},
      {number(1), missing(), true, -1},
      {number(nan), number(1), false, 1},
      {number(nan), number(1), true, 1},
      {missing(), number(nan), false, 0},
      // Descending reverses present values only.
      {text("a2"), text("a10"), true, 1},
      {number(2), number(10), true, 1},
  };
  const TextCollator collator;
  for (const Case& c : cases) {
    const int result = compareSortValues(c.a, c.b, c.descending, collator);
    // The result is reduced to -1, 0 or 1 before it is compared.
    const int sign = result < 0 ? -1 : (result > 0 ? 1 : 0);
    EXPECT_EQ(sign, c.expected) << show(c.a).toStdString() << " vs " << show(c.b).toStdString()
                                << (c.descending ? " desc" : " asc");
  }
}

TEST(DataTableSortTest, OrderIsStableAndKeepsMissingLast) {
  const TextCollator collator;
  const std::vector<SortValue> values = {text("b"), missing(), text("A"), text("a"), number(std::nan("")),
                                         text("B")};
  // Ascending: A(2) and a(3) tie under case folding and keep input order, then b(0) and B(5); the
  // missing value(1) and NaN(4) follow in input order. Descending reverses only the present
  // groups, and ties and missing values keep their input order.
  EXPECT_EQ(sortedOrder(values, SortDirection::Ascending, collator), (std::vector<int>{2, 3, 0, 5, 1, 4}));
  EXPECT_EQ(sortedOrder(values, SortDirection::Descending, collator), (std::vector<int>{0, 5, 2, 3, 1, 4}));
  // None gives the input order unchanged.
  EXPECT_EQ(sortedOrder(values, SortDirection::None, collator), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(DataTableSortTest, CyclesAscendingDescendingUnsorted) {
  EXPECT_EQ(nextSortDirection(SortDirection::None), SortDirection::Ascending);
  EXPECT_EQ(nextSortDirection(SortDirection::Ascending), SortDirection::Descending);
  EXPECT_EQ(nextSortDirection(SortDirection::Descending), SortDirection::None);
}

TEST(DataTableSortTest, DateTextsBecomeMillisecondsOrMissing) {
  struct Case {
    const char* text;
    std::optional<double> ms;
  };
  // A date alone is read as UTC midnight: 2024-01-02 is 1704153600000. 10:30Z adds 37800 s. 10:30
  // at +01:00 is 09:30 UTC, which adds 34200 s, plus 250 ms.
  const Case cases[] = {
      {"2024-01-02", 1704153600000.0},
      {"2024-01-02T10:30:00Z", 1704191400000.0},
      {"2024-01-02T10:30:00.250+01:00", 1704187800250.0},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"next tuesday", std::nullopt},
      {"2024-13-45", std::nullopt},
  };
  for (const Case& c : cases) {
    const SortValue v = dateSortValue(QString::fromUtf8(c.text));
    if (c.ms) {
      ASSERT_TRUE(std::holds_alternative<double>(v)) << c.text;
      EXPECT_EQ(std::get<double>(v), *c.ms) << c.text;
    } else {
      EXPECT_TRUE(isMissing(v)) << c.text;
    }
  }
}

namespace {

// Builds a row as a QVariantMap; when sessions is nullopt the key is left out, so reading it gives
// an invalid QVariant.
QVariant person(const char* id, const char* name, std::optional<double> sessions) {
  QVariantMap row;
  row[QStringLiteral("id")] = QString::fromLatin1(id);
  row[QStringLiteral("name")] = QString::fromUtf8(name);
  if (sessions) row[QStringLiteral("sessions")] = *sessions;
  return row;
}

// Name sorts by text, Email has no sortValue, Sessions sorts numbers with missing values as
// monostate, and Notes copies Sessions but turns sorting off.
QList<DataTableColumn> peopleColumns() {
  DataTableColumn name;
  name.key = QStringLiteral("name");
  name.header = QStringLiteral("Name");
  name.render = [](const QVariant& r) { return r.toMap().value(QStringLiteral("name")).toString(); };
  name.sortValue = [](const QVariant& r) -> SortValue {
    return r.toMap().value(QStringLiteral("name")).toString();
  };
  DataTableColumn email;  // no sort value: not sortable
  email.key = QStringLiteral("email");
  email.header = QStringLiteral("Email");
  email.render = [](const QVariant& r) { return r.toMap().value(QStringLiteral("id")).toString() + u"@example.com"; };
  DataTableColumn sessions;
  sessions.key = QStringLiteral("sessions");
  sessions.header = QStringLiteral("Sessions");
  sessions.render = [](const QVariant& r) {
    const QVariant v = r.toMap().value(QStringLiteral("sessions"));
    // A missing session count is shown as a dash.
    return v.isValid() ? QString::number(v.toDouble()) : QStringLiteral("—");
  };
  sessions.sortValue = [](const QVariant& r) -> SortValue {
    const QVariant v = r.toMap().value(QStringLiteral("sessions"));
    if (!v.isValid()) return std::monostate{};
    return v.toDouble();
  };
  // The copy keeps Sessions' render and sortValue; only the key, the header and the sortable flag
  // change.
  DataTableColumn notes = sessions;  // has a sort value but sorting is turned off
  notes.key = QStringLiteral("notes");
  notes.header = QStringLiteral("Notes");
  notes.sortable = false;
  return {name, email, sessions, notes};
}

struct TableWindow {
  QWidget window;
  DataTable* table;
  // The table gets its columns, key extractor and rows before the window is shown; waiting for the
  // window to become active lets the keyboard tests give focus.
  explicit TableWindow(bool dark = false) {
    Theme(dark).apply(window);
    auto* layout = new QVBoxLayout(&window);
    table = new DataTable;
    layout->addWidget(table);
    table->setColumns(peopleColumns());
    // The id becomes each row's key, as reported by displayedKeys and rowActivated.
    table->setKeyExtractor([](const QVariant& r) { return r.toMap().value(QStringLiteral("id")).toString(); });
    // Names "item 10", "Item 2", "item 1", "Éclair" and "eclair" with sessions 4, none, 12, 2 and
    // none, keyed p1 to p5.
    table->setRows({person("p1", "item 10", 4), person("p2", "Item 2", std::nullopt),
                    person("p3", "item 1", 12), person("p4", "Éclair", 2), person("p5", "eclair", std::nullopt)});
    window.resize(720, 420);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  }
  // Clicks the centre of a header section in viewport coordinates; sectionViewportPosition
  // accounts for horizontal scrolling.
  void clickHeader(int section) {
    QHeaderView* header = table->header();
    const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  }
  QStringList keys() const { return table->displayedKeys(); }
};

QStringList keys(std::initializer_list<const char*> list) {
  QStringList out;
  for (const char* k : list) out.append(QString::fromLatin1(k));
  return out;
}

}  // namespace

TEST(DataTableWidgetTest, HeaderClicksCycleSortingWithMissingValuesLast) {
  TableWindow w;
  const QStringList given = keys({"p1", "p2", "p3", "p4", "p5"});
  EXPECT_EQ(w.keys(), given);

  struct Step {
    int section;
    SortDirection direction;
    QStringList order;
  };
  // Name ascending: Éclair and eclair tie and come first (e before i) in input order p4 p5, then
  // item 1, Item 2 and item 10 by digit value. Descending puts p1 p2 p3 first but keeps the tied
  // p4 p5 in input order. Sessions ascending is 2, 4, 12 and then the two missing rows.
  const Step steps[] = {
      // Names: digits by value, case and accents ignored, equal names keep order.
      {0, SortDirection::Ascending, keys({"p4", "p5", "p3", "p2", "p1"})},
      {0, SortDirection::Descending, keys({"p1", "p2", "p3", "p4", "p5"})},
      {0, SortDirection::None, given},
      // Sessions: rows without a value stay last both ways.
      {2, SortDirection::Ascending, keys({"p4", "p1", "p3", "p2", "p5"})},
      {2, SortDirection::Descending, keys({"p3", "p1", "p4", "p2", "p5"})},
      // Another column starts at ascending.
      {0, SortDirection::Ascending, keys({"p4", "p5", "p3", "p2", "p1"})},
  };
  QSignalSpy changes(w.table, &DataTable::sortChanged);
  for (const Step& s : steps) {
    w.clickHeader(s.section);
    EXPECT_EQ(w.table->sortDirection(), s.direction) << "section " << s.section;
    EXPECT_EQ(w.keys(), s.order) << "section " << s.section;
  }
  // One sortChanged is expected per click, six in all.
  EXPECT_EQ(changes.size(), std::size(steps));
  EXPECT_EQ(w.table->sortKey(), QStringLiteral("name"));
  // Only the sorted column's header reports a direction to accessibility; the Sessions header, no
  // longer sorted, reports none.
  EXPECT_EQ(w.table->header()->model()->headerData(0, Qt::Horizontal, Qt::AccessibleDescriptionRole),
            QStringLiteral("ascending"));
  EXPECT_FALSE(w.table->header()->model()->headerData(2, Qt::Horizontal, Qt::AccessibleDescriptionRole).isValid());
}

TEST(DataTableWidgetTest, ColumnsWithoutSortValueOrWithSortingOffDoNotSort) {
  TableWindow w;
  EXPECT_TRUE(w.table->isSortable(0));
  // A column sorts only if it has a sortValue and its sortable flag is on.
  EXPECT_FALSE(w.table->isSortable(1));
  EXPECT_TRUE(w.table->isSortable(2));
  EXPECT_FALSE(w.table->isSortable(3));
  // Clicks on Email and Notes must leave the table unsorted and in the given order.
  for (const int section : {1, 3}) {
    w.clickHeader(section);
    EXPECT_EQ(w.table->sortDirection(), SortDirection::None);
    EXPECT_EQ(w.keys(), keys({"p1", "p2", "p3", "p4", "p5"}));
  }
}

TEST(DataTableWidgetTest, EnterAndSpaceOnTheFocusedHeaderSort) {
  TableWindow w;
  QHeaderView* header = w.table->header();
  // The header must accept Tab focus for keyboard sorting to be reachable.
  ASSERT_TRUE(header->focusPolicy() & Qt::TabFocus);
  header->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(QTest::qWaitFor([&] { return header->hasFocus(); }));

  // Return on the focused header sorts the Name column first; Space then moves the same column on
  // to descending.
  QTest::keyClick(header, Qt::Key_Return);
  EXPECT_EQ(w.table->sortKey(), QStringLiteral("name"));
  EXPECT_EQ(w.table->sortDirection(), SortDirection::Ascending);
  QTest::keyClick(header, Qt::Key_Space);
  EXPECT_EQ(w.table->sortDirection(), SortDirection::Descending);
  // Right skips the unsortable Email column and lands on Sessions.
  QTest::keyClick(header, Qt::Key_Right);
  // The keypad Enter key sorts too, and a new column starts at ascending.
  QTest::keyClick(header, Qt::Key_Enter);
  EXPECT_EQ(w.table->sortKey(), QStringLiteral("sessions"));
  EXPECT_EQ(w.table->sortDirection(), SortDirection::Ascending);
  // Past the last sortable column it stays there.
  QTest::keyClick(header, Qt::Key_Right);
  QTest::keyClick(header, Qt::Key_Space);
  EXPECT_EQ(w.table->sortKey(), QStringLiteral("sessions"));
  EXPECT_EQ(w.table->sortDirection(), SortDirection::Descending);
}

TEST(DataTableWidgetTest, ClickableRowsActivateByMouseEnterAndSpace) {
  TableWindow w;
  QTableView* view = w.table->view();
  // The view takes no focus until rows are made clickable.
  EXPECT_EQ(view->focusPolicy(), Qt::NoFocus);
  QSignalSpy activated(w.table, &DataTable::rowActivated);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(view->model()->index(1, 0)).center());
  EXPECT_EQ(activated.size(), 0) << "rows are not clickable without a handler";

  w.table->setRowsClickable(true);
  EXPECT_TRUE(view->focusPolicy() & Qt::TabFocus);
  // After sorting by name ascending, visual row 1 holds p5.
  w.clickHeader(0);  // name ascending: p4 p5 p3 p2 p1
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(view->model()->index(1, 0)).center());
  ASSERT_EQ(activated.size(), 1);
  EXPECT_EQ(activated.takeFirst().at(0).toString(), QStringLiteral("p5"));

  view->setFocus(Qt::TabFocusReason);
  // The current cell is row 2 (p3). Return activates it, Down moves to p2 and Space activates
  // that, so two activations are expected.
  view->setCurrentIndex(view->model()->index(2, 1));
  QTest::keyClick(view, Qt::Key_Return);
  QTest::keyClick(view, Qt::Key_Down);
  QTest::keyClick(view, Qt::Key_Space);
  ASSERT_EQ(activated.size(), 2);
  EXPECT_EQ(activated.at(0).at(0).toString(), QStringLiteral("p3"));
  EXPECT_EQ(activated.at(1).at(0).toString(), QStringLiteral("p2"));
  // The second signal argument carries the whole row.
  EXPECT_EQ(activated.at(1).at(1).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Item 2"));
}

TEST(DataTableWidgetTest, LoadingShowsFivePlaceholderRowsAndEmptyShowsTheMessage) {
  TableWindow w;
  QTableView* view = w.table->view();
  w.table->setRowsClickable(true);
  w.table->setLoading(true);
  EXPECT_EQ(view->model()->rowCount(), DataTable::kLoadingRows);
  // Each placeholder row holds one Skeleton per column, four columns in all.
  EXPECT_EQ(view->findChildren<Skeleton*>().size(), DataTable::kLoadingRows * 4);
  EXPECT_TRUE(w.keys().isEmpty());

  // The rows are cleared and the message set while loading; when loading ends, the table shows one
  // message row spanning all four columns.
  w.table->setRows({});
  w.table->setEmptyMessage(QStringLiteral("No clients yet"));
  w.table->setLoading(false);
  ASSERT_EQ(view->model()->rowCount(), 1);
  EXPECT_EQ(view->columnSpan(0, 0), 4);
  EXPECT_EQ(view->model()->index(0, 0).data().toString(), QStringLiteral("No clients yet"));
  // This is polled rather than checked at once because the placeholder widgets may go away only
  // after events are processed.
  EXPECT_TRUE(QTest::qWaitFor([&] { return view->findChildren<Skeleton*>().isEmpty(); }));

  QSignalSpy activated(w.table, &DataTable::rowActivated);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(view->model()->index(0, 0)).center());
  // The message row must not emit rowActivated, even though rows are clickable.
  EXPECT_EQ(activated.size(), 0) << "the empty row opens nothing";
}

TEST(DataTableWidgetTest, SortingSurvivesNewRows) {
  TableWindow w;
  w.clickHeader(2);
  // Two clicks take Sessions from unsorted to ascending to descending. The new rows are then
  // sorted the same way: c (5), a (1), and b, which has no value, last.
  w.clickHeader(2);  // sessions descending
  w.table->setRows({person("a", "A", 1), person("b", "B", std::nullopt), person("c", "C", 5)});
  EXPECT_EQ(w.keys(), keys({"c", "a", "b"}));
}
