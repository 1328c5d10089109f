// Draws the overlays and the data table in both schemes and saves the pictures
// under /tmp/kit-shots, so that the look can be checked by eye.
#include <gtest/gtest.h>

#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include "kit/Badge.h"
#include "kit/Button.h"
#include "kit/Card.h"
#include "kit/ConfirmDialog.h"
#include "kit/DataTable.h"
#include "kit/Icons.h"
#include "kit/Modal.h"
#include "kit/SideDrawer.h"
#include "kit/Theme.h"
#include "kit/Toasts.h"

using namespace novaro::kit;

namespace {

// All pictures go into this one directory. save creates it on demand.
const QString kShots = QStringLiteral("/tmp/kit-shots");

// Builds one row as a QVariantMap. When workouts is nullopt the key is left out entirely, so that
// row has no workouts value at all and exercises the missing-value paths in render and sortValue.
QVariant client(const char* id, const char* name, const char* email, std::optional<double> workouts,
                bool active) {
  QVariantMap row;
  row[QStringLiteral("id")] = QString::fromLatin1(id);
  row[QStringLiteral("name")] = QString::fromUtf8(name);
  row[QStringLiteral("email")] = QString::fromLatin1(email);
  if (workouts) row[QStringLiteral("workouts")] = *workouts;
  row[QStringLiteral("active")] = active;
  return row;
}

DataTable* clientTable() {
  auto* table = new DataTable;
  // A factory for renderers. It converts the key once and captures it by value, and the renderer
  // it returns reads that key from the row map as text. A missing key gives an invalid QVariant,
  // whose text is empty.
  const auto field = [](const char* key) {
    return [k = QString::fromLatin1(key)](const QVariant& r) { return r.toMap().value(k).toString(); };
  };
  const auto column = [](const char* key, const char* header) {
    DataTableColumn c;
    c.key = QString::fromLatin1(key);
    c.header = QString::fromLatin1(header);
    return c;
  };
  DataTableColumn name = column("name", "Name");
  name.render = field("name");
  // Name is sorted by its text, while Email and Status get no sortValue.
  name.sortValue = [](const QVariant& r) -> SortValue { return r.toMap().value(QStringLiteral("name")).toString(); };
  DataTableColumn email = column("email", "Email");
  email.render = field("email");
  email.muted = true;
  DataTableColumn workouts = column("workouts", "Workouts");
  workouts.render = field("workouts");
  // Workouts sorts by number. A row without the key yields std::monostate instead of 0, so the
  // missing count is kept apart from a real zero.
  workouts.sortValue = [](const QVariant& r) -> SortValue {
    const QVariant v = r.toMap().value(QStringLiteral("workouts"));
    if (!v.isValid()) return std::monostate{};
    return v.toDouble();
  };
  workouts.alignment = Qt::AlignRight | Qt::AlignVCenter;
  workouts.width = 120;
  // The Status column key "status" does not appear in any row. Its text comes from the active flag
  // instead: true renders "Active" and false renders "Inactive".
  DataTableColumn status = column("status", "Status");
  status.width = 140;
  status.render = [](const QVariant& r) {
    return r.toMap().value(QStringLiteral("active")).toBool() ? QStringLiteral("Active") : QStringLiteral("Inactive");
  };
  table->setColumns({name, email, workouts, status});
  // Rows are identified by their id field, c1 to c4, and not by their position.
  table->setKeyExtractor([](const QVariant& r) { return r.toMap().value(QStringLiteral("id")).toString(); });
  table->setRows({client("c1", "Alessandro Greco", "alessandro.greco@example.com", 14, true),
                  client("c2", "Éva Martin", "eva.martin@example.com", std::nullopt, false),
                  client("c3", "eric Lund", "eric.lund@example.com", 3, true),
                  client("c4", "Chiara Bianchi", "chiara.b@example.com", 27, true)});
  // The empty message is set on every table, but only the one given no rows shows it.
  table->setRowsClickable(true);
  table->setEmptyMessage(QStringLiteral("No clients yet"));
  return table;
}

// mkpath succeeds when the directory already exists, so it can run on every call. The file is the
// name plus a suffix for the scheme, for example "modal" in dark mode becomes modal-dark.png. The
// result of grab().save is checked, and the path is printed if it fails.
void save(QWidget& window, const QString& name, bool dark) {
  QDir().mkpath(kShots);
  const QString file = kShots % u'/' % name % (dark ? u"-dark.png" : u"-light.png");
  EXPECT_TRUE(window.grab().save(file)) << file.toStdString();
}

// Builds a themed window with a "Clients" heading. Tests add their widgets below the heading
// through layout before calling show.
struct Page {
  QWidget window;
  QVBoxLayout* layout;
  explicit Page(bool dark, QSize size = QSize(1200, 800)) {
    Theme(dark).apply(window);
    layout = new QVBoxLayout(&window);
    layout->setContentsMargins(rem(2), rem(2), rem(2), rem(2));
    layout->setSpacing(rem(1));
    auto* heading = new QLabel(QStringLiteral("Clients"));
    heading->setProperty("kitText", QStringLiteral("heading"));
    layout->addWidget(heading);
    window.resize(size);
  }
  // show is kept apart from the constructor so that widgets are added before the window appears.
  // An ASSERT failure inside this void member returns only from show, not from the calling test.
  void show() {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
};

// Waits up to 2000 ms for the overlay's reveal to reach 1.0, so the picture shows it fully
// revealed rather than part way.
bool settled(Overlay& overlay) {
  return QTest::qWaitFor([&] { return overlay.reveal() >= 1.0; }, 2000);
}

}  // namespace

// The parameter is the dark flag. It is instantiated below with false and true.
class KitShots : public ::testing::TestWithParam<bool> {};

TEST_P(KitShots, DataTableStates) {
  const bool dark = GetParam();
  Page page(dark, QSize(1000, 760));
  DataTable* table = clientTable();
  page.layout->addWidget(table, 1);
  // Asks column 2, Workouts, to cycle its sort, so this table is captured in a sorted state.
  table->cycleSort(2);
  DataTable* loading = clientTable();
  // The three tables show the loaded, loading and empty states stacked in one picture.
  loading->setLoading(true);
  page.layout->addWidget(loading, 1);
  DataTable* empty = clientTable();
  empty->setRows({});
  page.layout->addWidget(empty, 1);
  page.show();
  // Gives the view focus and makes row 1 current, so the picture includes a focused current row.
  table->view()->setFocus();
  table->view()->setCurrentIndex(table->view()->model()->index(1, 0));
  save(page.window, QStringLiteral("data-table"), dark);
}

TEST_P(KitShots, ConfirmOverModalWithToasts) {
  const bool dark = GetParam();
  Page page(dark);
  auto* card = new Card;
  card->setHeaderText(QStringLiteral("My Clients"));
  card->addContent(clientTable());
  page.layout->addWidget(card, 1);
  // The toast host is parented to the window and is deleted with it.
  auto* toasts = new Toasts(&page.window);
  page.show();

  // The modal lives on the stack and is declared after page, so it is destroyed first. That
  // removes it from the window's children before the window is destroyed.
  Modal modal(&page.window, QStringLiteral("Edit client"));
  auto* name = new QLineEdit(QStringLiteral("Alessandro Greco"));
  modal.addContent(name);
  auto* note = new QLabel(QStringLiteral("Changes are saved on this device first and synced when online."));
  note->setProperty("kitText", QStringLiteral("secondary"));
  note->setWordWrap(true);
  modal.addContent(note);
  modal.addFooterWidget(new Button(QStringLiteral("Cancel"), Button::Variant::Secondary));
  modal.addFooterWidget(new Button(QStringLiteral("Save")));
  modal.open();
  ASSERT_TRUE(settled(modal));
  save(page.window, QStringLiteral("modal"), dark);

  // The confirmation opens while the modal is still open, so the picture shows a dialog stacked
  // over a dialog, with toasts on top.
  ConfirmDialog confirm(&page.window, QStringLiteral("Delete client?"));
  confirm.setDescription(QStringLiteral("Alessandro Greco and all of his workout logs will be removed."));
  confirm.setConfirmText(QStringLiteral("Delete"));
  confirm.open();
  toasts->success(QStringLiteral("Client saved"));
  toasts->error(QStringLiteral("Could not reach the server"));
  toasts->warning(QStringLiteral("You are offline; changes will sync later"));
  toasts->info(QStringLiteral("A new version is available"));
  Toasts::ActionOptions undo;
  undo.label = QStringLiteral("Undo");
  // A 60000 ms duration keeps the action toast on screen for the whole capture.
  undo.durationMs = 60000;
  toasts->action(QStringLiteral("Routine archived"), undo);
  ASSERT_TRUE(settled(confirm));
  // Polls until every toast frame sits at x = 16, so none is still moving when the picture is
  // taken.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    for (const QString& id : toasts->ids()) {
      if (toasts->toastFrame(id)->x() != 16) return false;
    }
    return true;
  }, 2000));
  save(page.window, QStringLiteral("confirm-toasts"), dark);

  // isOpen changes at once on close, but the widget is hidden only later, so the test waits for it
  // to be hidden before reopening.
  confirm.close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !confirm.isVisible(); }, 2000));
  // The same dialog is reused with the Warning variant, a new title and a new confirm text.
  confirm.setVariant(ConfirmDialog::Variant::Warning);
  confirm.setTitle(QStringLiteral("Leave without saving?"));
  confirm.setConfirmText(QStringLiteral("Leave"));
  confirm.open();
  ASSERT_TRUE(settled(confirm));
  save(page.window, QStringLiteral("confirm-warning"), dark);
}

TEST_P(KitShots, SideDrawer) {
  const bool dark = GetParam();
  Page page(dark);
  page.layout->addWidget(clientTable(), 1);
  page.show();
  SideDrawer drawer(&page.window, QStringLiteral("Alessandro Greco"));
  auto* edit = new Button(QStringLiteral("Edit"), Button::Variant::Outline, Button::Size::Sm);
  // The "edit" icon is tinted with the --color-text token, resolved through a theme of the same
  // scheme.
  edit->setLeadingIcon(Icons::icon(u"edit", u"--color-text", Theme(dark)));
  drawer.addHeaderAction(edit);
  for (const char* line : {"alessandro.greco@example.com", "Last workout 2 days ago", "Push / Pull / Legs"}) {
    auto* label = new QLabel(QString::fromUtf8(line));
    label->setProperty("kitText", QStringLiteral("body"));
    drawer.addContent(label);
  }
  drawer.addContent(new Badge(QStringLiteral("Active"), Badge::Variant::Success));
  drawer.open();
  ASSERT_TRUE(settled(drawer));
  save(page.window, QStringLiteral("side-drawer"), dark);
}

TEST_P(KitShots, IconSet) {
  const bool dark = GetParam();
  Page page(dark, QSize(900, 260));
  const Theme theme(dark);
  auto* grid = new QGridLayout;
  int i = 0;
  for (const QString& name : Icons::names()) {
    auto* label = new QLabel;
    label->setPixmap(Icons::pixmap(name, theme.color(u"--color-text"), QSize(24, 24)));
    label->setToolTip(name);
    // Icons are laid out 16 per row: icon i goes to row i / 16 and column i % 16, so i = 17 lands
    // at row 1, column 1.
    grid->addWidget(label, i / 16, i % 16);
    ++i;
  }
  page.layout->addLayout(grid);
  page.layout->addStretch(1);
  page.show();
  save(page.window, QStringLiteral("icons"), dark);
}

// The name generator turns false into "Light" and true into "Dark", so each test name ends in
// Light or Dark instead of an index.
INSTANTIATE_TEST_SUITE_P(Schemes, KitShots, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Dark" : "Light"; });
