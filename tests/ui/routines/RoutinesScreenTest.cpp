// The routines screen over a real local mirror: the tabs and what each lists, the client
// column, sorting by status, row and action clicks, and the bulk dialog with a client the
// mirror refuses.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QPushButton>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include "support/ui/ShellFixture.h"
#include "accounts/AuthStore.h"
#include "i18n/Translator.h"
#include "kit/Button.h"
#include "kit/ConfirmDialog.h"
#include "kit/DataTable.h"
#include "kit/EmptyState.h"
#include "kit/Theme.h"
#include "kit/Toasts.h"
#include "lib/db/Database.h"
#include "lib/db/LocalDatabase.h"
#include "routines/BulkAssignDialog.h"
#include "routines/RoutineStore.h"
#include "routines/RoutinesScreen.h"
#include "shell/StoreTrainerDirectory.h"
#include "support/LocalRows.h"
#include "support/RunTask.h"

using namespace novaro;
using namespace novaro::routines;
using novaro::test::runTask;

namespace {

// The trainer whose profile is loaded in SetUp and who owns every client and routine the helpers
// seed.
const QString kTrainer = QStringLiteral("trainer-1");

// Each test seeds rows into the offline local mirror first and then calls open(), so the screen's
// first load already sees them.
class RoutinesScreenTest : public ::testing::Test {
 protected:
  // The order matters: the database must exist before the profile row is inserted, and the profile
  // must be loaded before the directory is built over the auth store.
  void SetUp() override {
    ASSERT_TRUE(s.ctx->database().initializeDatabase());
    kit::Theme::light().apply(*qApp);
    s.connectivity->setOnline(false);  // writes stay local
    profile(kTrainer, QStringLiteral("trainer"), QStringLiteral("Coach"));
    runTask(s.ctx->auth().loadProfile(kTrainer));
    directory = std::make_unique<shell::StoreTrainerDirectory>(s.ctx->auth(), s.ctx->clients());
    window.resize(1200, 800);
    // The layout is owned by the window, and open() adds the screen to it through window.layout().
    new QVBoxLayout(&window);
    // Toasts live on the window, which is where toastTexts() looks for the screen's messages.
    toasts = new kit::Toasts(&window);
  }

  // Members are destroyed in reverse order, so the directory goes before the window; deleting the
  // screen here keeps that child of the window from outliving the directory it was given. If
  // open() was never called, the pointer is null and the delete does nothing.
  void TearDown() override { delete screen; }

  db::Database& db() { return s.ctx->database().getDb(); }

  void profile(const QString& id, const QString& role, const QString& name) {
    test::insert(db(), test::ProfileRow{.id = id, .fullName = name, .role = role});
  }
  // Links the client to kTrainer with the given relation status. The tests treat "inactive"
  // clients as absent from the directory's active list: four clients with one inactive give three
  // active ones.
  void client(const QString& id, const QString& name, const QString& status = QStringLiteral("active")) {
    test::insertClient(db(), kTrainer, test::ProfileRow{.id = id, .fullName = name}, test::RelationRow{.status = status});
  }
  // Newer routines get larger creation times (the list is newest first).
  void routine(const QString& id, const std::optional<QString>& clientId, bool active, const QString& name = {}) {
    // The counter is incremented before use, so the first routine gets 1001, the second 1002, and
    // the last one seeded sorts to the top.
    ++m_created;
    test::insert(db(), test::RoutineRow{.id = id,
                                        .trainerId = kTrainer,
                                        .clientId = clientId,
                                        .name = name.isEmpty() ? id : name,
                                        .isActive = active,
                                        .createdAt = 1000 + m_created});
  }

  // Builds the screen over the store, the directory and the translator, and records every navigate
  // path so tests can check where a click leads.
  void open() {
    screen = new RoutinesScreen(RoutinesDeps{s.ctx->routines(), *directory, s.ctx->translator()}, &window);
    window.layout()->addWidget(screen);
    QObject::connect(screen, &RoutinesScreen::navigate, [this](const QString& path) { navigations.append(path); });
    window.show();
    window.activateWindow();
    // Mouse and key events in the tests need the window to be active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Waits up to five seconds for the routine store to finish loading.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.ctx->routines().state().isLoadingRoutines && directory->activeClients().size() >= 0; }, 5000));
    QTest::qWait(20);
  }

  // Row keys are routine ids, in the order the table currently shows them.
  QStringList shown() const { return screen->table()->displayedKeys(); }

  // Labels with one character or none are skipped, so only message text is collected from each
  // toast. The tests compare last() with the expected message.
  QStringList toastTexts() const {
    QStringList texts;
    for (const QString& id : toasts->ids()) {
      for (QLabel* label : toasts->toastFrame(id)->findChildren<QLabel*>()) {
        if (label->text().size() > 1) texts << label->text();
      }
    }
    return texts;
  }

  // Expected texts come from the same translator the screen uses, so the checks do not hard-code
  // any wording.
  QString t(const char* key, const QVariantMap& values = {}) const {
    return s.ctx->translator().t(QString::fromLatin1(key), values);
  }

  // Clicks the n-th action button of the row showing `routineId`.
  void clickAction(const QString& routineId, int position) {
    QTableView* view = screen->table()->view();
    // indexOf gives -1 when the routine is not shown, and the assertion below then stops the
    // helper.
    const int row = static_cast<int>(shown().indexOf(routineId));
    ASSERT_GE(row, 0);
    // Column 3 is the actions cell, and its rectangle is what the button positions are computed
    // from.
    const QRect cell = view->visualRect(view->model()->index(row, 3));
    int count = 0;
    // The number of buttons comes from the same actionsFor the screen uses, so the computed
    // rectangle matches what is drawn; a routine missing from the store leaves count at 0 and
    // fails the check below.
    for (const auto& routine : s.ctx->routines().state().routines)
      if (routine.id == routineId) count = static_cast<int>(RoutinesScreen::actionsFor(routine).size());
    ASSERT_GT(count, position);
    // RoutinesScreen::actionButtonRect places button `position` of `count` inside the cell, and
    // the click goes to its centre.
    const QPoint at = RoutinesScreen::actionButtonRect(cell, position, count).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::qWait(10);
  }

  // The shell context owns the database, the stores and the translator that everything else here
  // borrows.
  test::ShellContext s;
  QWidget window;
  kit::Toasts* toasts = nullptr;
  std::unique_ptr<shell::StoreTrainerDirectory> directory;
  RoutinesScreen* screen = nullptr;
  QStringList navigations;
  // Counts seeded routines so each one gets a later creation time than the one before.
  int m_created = 0;
};

}  // namespace

// Five routines cover each case: active and inactive ones for a listed client, an inactive and an
// active template without a client, and one whose client is not among the trainer's clients.
TEST_F(RoutinesScreenTest, TabsListTheirRoutinesAndTheCountStaysWhole) {
  client(QStringLiteral("ana"), QStringLiteral("Ana Ruiz"));
  routine(QStringLiteral("ana-on"), QStringLiteral("ana"), true);
  routine(QStringLiteral("ana-off"), QStringLiteral("ana"), false);
  routine(QStringLiteral("template"), std::nullopt, false);
  routine(QStringLiteral("active-template"), std::nullopt, true);
  // The client "left-the-list" is never inserted, so the client column falls back to the
  // unknown-client text.
  routine(QStringLiteral("gone"), QStringLiteral("left-the-list"), false, QStringLiteral("Legs (backlog)"));
  open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown().size() == 5; }, 5000));
  // The expected ids are newest first. Active keeps active routines, Backlog keeps those without a
  // client whatever their status, and Inactive keeps inactive routines that have a client.
  const struct {
    RoutineTab tab;
    const char* button;
    QStringList ids;
  } tabs[] = {
      {RoutineTab::All, "allTabButton", {"gone", "active-template", "template", "ana-off", "ana-on"}},
      {RoutineTab::Active, "activeTabButton", {"active-template", "ana-on"}},
      {RoutineTab::Backlog, "backlogTabButton", {"active-template", "template"}},
      {RoutineTab::Inactive, "inactiveTabButton", {"gone", "ana-off"}},
  };
  for (const auto& tab : tabs) {
    QTest::mouseClick(window.findChild<QPushButton*>(QString::fromLatin1(tab.button)), Qt::LeftButton);
    EXPECT_EQ(screen->tab(), tab.tab);
    EXPECT_EQ(shown(), tab.ids) << tab.button;
    // The count label keeps the total of 5 on every tab, not the number of filtered rows.
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("routinesCountLabel"))->text(),
              t("count.routines", {{QStringLiteral("count"), 5}}));
  }
  QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("allTabButton")), Qt::LeftButton);
  // Row 0 is "gone", the newest; row 1 is the active template, which shows the templates badge in
  // place of a client; row 4 is "ana-on", the oldest.
  const QAbstractItemModel* model = screen->table()->view()->model();
  EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("Legs"));  // the backlog marker is not shown
  EXPECT_EQ(model->index(0, 1).data().toString(), t("routine.unknownClient"));
  EXPECT_EQ(model->index(1, 1).data().toString(), t("coachDesktop.templates.badge"));
  EXPECT_EQ(model->index(4, 1).data().toString(), QStringLiteral("Ana Ruiz"));

  // Status ascending lists active first; the third click restores newest first.
  screen->table()->cycleSort(2);
  // Both active routines come before the three inactive ones.
  EXPECT_EQ(shown().mid(0, 2), (QStringList{QStringLiteral("active-template"), QStringLiteral("ana-on")}));
  // The second click sorts descending and the third clears the sort.
  screen->table()->cycleSort(2);
  screen->table()->cycleSort(2);
  EXPECT_EQ(shown().first(), QStringLiteral("gone"));
}

// With no routines, the empty state's action leads to the new-routine path. With routines that no
// tab matches, the no-match state's action returns to All.
TEST_F(RoutinesScreenTest, EmptyStatesAndNoMatch) {
  open();
  auto* empty = window.findChild<kit::EmptyState*>(QStringLiteral("routinesEmptyState"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return empty->isVisible(); }, 5000));
  QTest::mouseClick(empty->actionButton(), Qt::LeftButton);
  EXPECT_EQ(navigations, QStringList{QStringLiteral("/routines/new")});

  routine(QStringLiteral("template"), std::nullopt, false);
  // The insert goes straight to the database, so the store is reloaded to pick it up.
  runTask(s.ctx->routines().loadRoutines(kTrainer));
  // The only routine is an inactive template, so Active has nothing to show.
  screen->setTab(RoutineTab::Active);
  auto* noMatch = window.findChild<kit::EmptyState*>(QStringLiteral("routinesNoMatchState"));
  EXPECT_TRUE(noMatch->isVisible());
  QTest::mouseClick(noMatch->actionButton(), Qt::LeftButton);
  EXPECT_EQ(screen->tab(), RoutineTab::All);
  EXPECT_EQ(shown(), QStringList{QStringLiteral("template")});
}

// For a routine without a client the buttons are Assign, Copy, Duplicate and Delete, so positions
// 2 and 3 are Duplicate and Delete.
TEST_F(RoutinesScreenTest, RowClickOpensTheBuilderButAnActionDoesNot) {
  routine(QStringLiteral("r1"), std::nullopt, false);
  open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown().size() == 1; }, 5000));
  QTableView* view = screen->table()->view();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
  EXPECT_EQ(navigations, QStringList{QStringLiteral("/routines/r1")});
  clickAction(QStringLiteral("r1"), 2);  // duplicate
  // The action click leaves navigations at the single entry from the row click.
  EXPECT_EQ(navigations.size(), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown().size() == 2; }, 5000));
  EXPECT_EQ(toastTexts().last(), t("routine.actions.duplicated"));
  // The copy is newer than r1, so it comes first in the store, with " (copy)" added to the name.
  EXPECT_EQ(s.ctx->routines().state().routines.first().name, QStringLiteral("r1 (copy)"));

  // Of the two routines, one remains after the confirmed delete.
  clickAction(QStringLiteral("r1"), 3);  // delete, after confirmation
  auto* dialog = window.findChild<kit::ConfirmDialog*>(QStringLiteral("deleteRoutineDialog"));
  ASSERT_TRUE(dialog && dialog->isOpen());
  QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown().size() == 1; }, 5000));
  EXPECT_FALSE(dialog->isOpen());
  EXPECT_EQ(toastTexts().last(), t("trainer.routineDeleted"));
}

// Three active clients and one inactive client are seeded, and a trigger makes exactly one of the
// three copies fail.
TEST_F(RoutinesScreenTest, BulkCopyWithOneRefusedClientNamesItClosesAndReloads) {
  client(QStringLiteral("ana"), QStringLiteral("Ana Ruiz"));
  client(QStringLiteral("bruno"), QStringLiteral("Bruno Neri"));
  client(QStringLiteral("carla"), QStringLiteral("Carla Conti"));
  client(QStringLiteral("ivo"), QStringLiteral("Ivo Inactive"), QStringLiteral("inactive"));
  routine(QStringLiteral("r1"), QStringLiteral("ana"), true, QStringLiteral("Push"));
  // The mirror refuses any routine for Bruno.
  db().execute(QStringLiteral("CREATE TEMP TRIGGER refuse_bruno BEFORE INSERT ON routines WHEN NEW.client_id = 'bruno' "
                              "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  open();
  // Waiting for three active clients makes the dialog's list complete before it is opened.
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown().size() == 1 && directory->activeClients().size() == 3; }, 5000));
  clickAction(QStringLiteral("r1"), 0);  // a client routine offers no Assign: the first is Copy
  BulkAssignDialog* dialog = screen->bulkDialog();
  ASSERT_TRUE(dialog->isOpen());
  EXPECT_EQ(dialog->title(), t("routine.actions.copyToClient"));
  // With nothing selected, the confirm button stays disabled.
  EXPECT_FALSE(dialog->confirmButton()->isEnabled());
  EXPECT_EQ(dialog->list()->model()->rowCount(), 3);  // active clients only
  QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("selectAllButton")), Qt::LeftButton);
  // The confirm label carries the selection count, 3 after Select all.
  EXPECT_EQ(dialog->confirmButton()->text(), t("bulkAssign.assignTo", {{QStringLiteral("count"), 3}}));
  QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isOpen(); }, 5000));
  // Two of three copies succeed, so the partial toast reports done 2, total 3 and names only the
  // refused client.
  EXPECT_EQ(toastTexts().last(),
            t("bulkAssign.partial", {{QStringLiteral("done"), 2}, {QStringLiteral("total"), 3},
                                     {QStringLiteral("names"), QStringLiteral("Bruno Neri")}}));
  // One original plus two copies makes three rows once the screen reloads.
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown().size() == 3; }, 5000));  // reloaded with the two copies
  // After a partly successful run the dialog closes and its selection is cleared.
  EXPECT_TRUE(dialog->selection().isEmpty());
}

// When every client fails, the dialog stays open with the selection intact and shows the
// none-assigned toast.
TEST_F(RoutinesScreenTest, BulkAssignWhereEveryoneFailsKeepsThemSelected) {
  client(QStringLiteral("ana"), QStringLiteral("Ana Ruiz"));
  client(QStringLiteral("bruno"), QStringLiteral("Bruno Neri"));
  routine(QStringLiteral("t1"), std::nullopt, false, QStringLiteral("Template"));
  // One trigger refuses any change to client_id and another refuses every insert, so no write this
  // test makes to routines can succeed.
  db().execute(QStringLiteral("CREATE TEMP TRIGGER refuse_all BEFORE UPDATE OF client_id ON routines "
                              "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  db().execute(QStringLiteral("CREATE TEMP TRIGGER refuse_copies BEFORE INSERT ON routines "
                              "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown().size() == 1 && directory->activeClients().size() == 2; }, 5000));
  clickAction(QStringLiteral("t1"), 0);  // Assign
  BulkAssignDialog* dialog = screen->bulkDialog();
  ASSERT_TRUE(dialog->isOpen());
  EXPECT_EQ(dialog->title(), t("routine.actions.assign"));
  dialog->toggle(QStringLiteral("bruno"));
  dialog->toggle(QStringLiteral("ana"));
  // Bruno was toggled first, yet the selection follows list order: ana, then bruno.
  EXPECT_EQ(dialog->selection(), (QStringList{QStringLiteral("ana"), QStringLiteral("bruno")}));  // in list order
  QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
  // Waiting on isBusy rather than isOpen, because the dialog is expected to stay open.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isBusy(); }, 5000));
  EXPECT_EQ(toastTexts().last(), t("bulkAssign.noneAssigned"));
  EXPECT_TRUE(dialog->isOpen());
  EXPECT_EQ(dialog->selection(), (QStringList{QStringLiteral("ana"), QStringLiteral("bruno")}));
}

// With only an inactive client, the Assign dialog shows the no-clients label in place of the list
// and cannot be confirmed.
TEST_F(RoutinesScreenTest, BulkDialogWithoutActiveClients) {
  client(QStringLiteral("ivo"), QStringLiteral("Ivo Inactive"), QStringLiteral("inactive"));
  routine(QStringLiteral("t1"), std::nullopt, false);
  open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown().size() == 1; }, 5000));
  // The action is run directly rather than through a button click.
  screen->runAction(QStringLiteral("t1"), RoutinesScreen::Action::Assign);
  EXPECT_TRUE(window.findChild<QLabel*>(QStringLiteral("noClientsLabel"))->isVisible());
  EXPECT_FALSE(screen->bulkDialog()->list()->isVisible());
  EXPECT_FALSE(screen->bulkDialog()->confirmButton()->isEnabled());
}

// A focused row's actions are reachable without the mouse: the menu key, Shift+F10 or
// Enter on the actions cell open a menu of them, named for the routine; Delete asks before
// deleting and Escape keeps the routine; Enter elsewhere on the row opens the builder.
TEST_F(RoutinesScreenTest, RowActionsFromTheKeyboard) {
  routine(QStringLiteral("r1"), std::nullopt, false, QStringLiteral("Push"));
  open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown().size() == 1; }, 5000));
  QTableView* view = screen->table()->view();
  view->setFocus();
  // Makes the given column of row 0 current, so each key is pressed on a known cell.
  const auto focusCell = [&](int column) { view->setCurrentIndex(view->model()->index(0, column)); };

  // The menu can be opened from any cell with the menu key or Shift+F10, but Enter and Space open
  // it only on the actions cell (column 3).
  const struct {
    const char* name;
    int column;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  } openers[] = {
      {"menu key", 0, Qt::Key_Menu, Qt::NoModifier},
      {"Shift+F10", 1, Qt::Key_F10, Qt::ShiftModifier},
      {"Enter on the actions cell", 3, Qt::Key_Return, Qt::NoModifier},
      {"Space on the actions cell", 3, Qt::Key_Space, Qt::NoModifier},
  };
  for (const auto& opener : openers) {
    SCOPED_TRACE(opener.name);
    focusCell(opener.column);
    QTest::keyClick(view, opener.key, opener.modifiers);
    QMenu* menu = screen->rowMenu();
    ASSERT_TRUE(menu && menu->isVisible());
    // The menu's accessible name includes the routine name, "Push".
    EXPECT_EQ(menu->accessibleName(), t("routine.actions.menu", {{QStringLiteral("name"), QStringLiteral("Push")}}));
    QStringList texts;
    for (QAction* action : menu->actions()) {
      // Separators are skipped, so only the five actions are compared: Open, then the four the row
      // buttons offer.
      if (!action->isSeparator()) texts << action->text();
    }
    EXPECT_EQ(texts, (QStringList{t("routine.actions.open"), t("routine.actions.assign"),
                                  t("routine.actions.copyToClient"), t("routine.actions.duplicate"),
                                  t("routine.actions.delete")}));
    QTest::keyClick(menu, Qt::Key_Escape);
    // Escape dismisses the menu; the screen then drops it, so rowMenu() returns null, and nothing
    // has navigated.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->rowMenu(); }, 2000));
    EXPECT_TRUE(navigations.isEmpty());
  }

  // Down three times from Open reaches Duplicate.
  focusCell(0);
  QTest::keyClick(view, Qt::Key_F10, Qt::ShiftModifier);
  // Three presses reach Duplicate, so the menu opens with Open as its active entry.
  for (int i = 0; i < 3; ++i) QTest::keyClick(screen->rowMenu(), Qt::Key_Down);
  EXPECT_EQ(screen->rowMenu()->activeAction()->text(), t("routine.actions.duplicate"));
  QTest::keyClick(screen->rowMenu(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown().size() == 2; }, 5000));
  EXPECT_EQ(toastTexts().last(), t("routine.actions.duplicated"));

  // Delete asks; Escape keeps the routine.
  view->setFocus();
  focusCell(0);
  QTest::keyClick(view, Qt::Key_Delete);
  auto* dialog = window.findChild<kit::ConfirmDialog*>(QStringLiteral("deleteRoutineDialog"));
  ASSERT_TRUE(dialog && dialog->isOpen());
  // Escape on the confirmation closes it without deleting, so both routines remain.
  QTest::keyClick(dialog->confirmButton(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isOpen(); }, 2000));
  EXPECT_EQ(shown().size(), 2);

  view->setFocus();
  focusCell(0);
  // Enter on a cell other than actions navigates to the builder of the first shown routine, the
  // newest copy.
  QTest::keyClick(view, Qt::Key_Return);
  EXPECT_EQ(navigations, QStringList{QStringLiteral("/routines/") + shown().first()});
}
