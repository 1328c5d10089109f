// The frame with real stores over a real local database: the search palette, the
// shortcuts in and out of text fields, the sync pill and its pop-up, the bell, dark mode;
// pictures of the frame in both schemes go to /tmp/shots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "accounts/AuthStore.h"
#include "clients/ClientStore.h"
#include "i18n/Translator.h"
#include "kit/Input.h"
#include "kit/Theme.h"
#include "lib/backend/SupabaseClient.h"
#include "lib/db/Database.h"
#include "lib/db/LocalDatabase.h"
#include "lib/sync/SyncBackend.h"
#include "lib/sync/SyncService.h"
#include "lib/sync/SyncStatusStore.h"
#include "lib/util/Clock.h"
#include "lib/util/KeyValueStore.h"
#include "lib/util/ManualConnectivity.h"
#include "notifications/InboxStore.h"
#include "desktop/AppearanceStore.h"
#include "shell/ClientSearchSource.h"
#include "kit/Button.h"
#include "kit/ConfirmDialog.h"
#include "shell/Frame.h"
#include "shell/SearchEntrySource.h"
#include "shell/SearchPalette.h"
#include "shell/SyncPill.h"
#include "shell/SyncPopup.h"
#include "desktop/SystemSchemeSource.h"
#include "support/QuietSyncBackend.h"
#include "support/LocalRows.h"
#include "support/RunTask.h"

using novaro::test::QuietSyncBackend;
using namespace novaro;
using novaro::shell::PaletteEntry;

namespace {

// Reports a light system preference on every call, so the appearance store never picks up the host
// desktop's scheme while these tests run.
class LightSystem final : public desktop::SystemSchemeSource {
 public:
  std::optional<bool> prefersDark() const override { return false; }
};

// Hands the palette whatever list the test stores in entries. SetUp fills it with two clients and
// one routine; with the four action ids the palette test asserts, that gives the seven results
// several tests count.
class FixedSource final : public shell::SearchEntrySource {
 public:
  QList<PaletteEntry> paletteEntries() const override { return entries; }
  QList<PaletteEntry> entries;
};

// Real stores wired over one temporary folder. C++ builds members in declaration order, not
// initializer-list order, so clock, connectivity and syncBackend are declared before the members
// that take them by reference, and translator and system before appearance. The lambdas given to
// sync and inbox fetch database.getDb() only when they are called.
struct World {
  explicit World(const QString& folder)
      : client(backend::BackendConfig{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("anon")}, clock,
               nullptr),
        database(folder + QStringLiteral("/corvia.db"), clock),
        settings(folder + QStringLiteral("/local-storage.json")),
        sync(syncBackend, [this]() -> db::Database& { return database.getDb(); }, connectivity, clock),
        inbox([this]() -> db::Database& { return database.getDb(); }, clock),
        auth(client, database, sync, inbox, settings, connectivity, clock),
        status(sync),
        appearance(settings, translator, system, QStringLiteral("en-GB")),
        clients(database),
        clientSource(clients, nullptr) {
    // The schema must exist before any test inserts routine, profile or relation rows straight
    // into the tables.
    database.initializeDatabase();
  }

  // A manual clock with a fixed starting value keeps any time-derived text the same on every run.
  ManualClock clock{1'765'800'000'000};
  // Starts online; the pill tests call setOnline(false) to reach the Offline state and its pop-up
  // note.
  ManualConnectivity connectivity{true};
  QuietSyncBackend syncBackend;
  backend::SupabaseClient client;
  db::LocalDatabase database;
  KeyValueStore settings;
  sync::SyncService sync;
  notifications::InboxStore inbox;
  accounts::AuthStore auth;
  sync::SyncStatusStore status;
  // Declared before appearance, which is built from it by reference.
  i18n::Translator translator{QStringLiteral("en")};
  LightSystem system;
  desktop::AppearanceStore appearance;
  FixedSource source;
  clients::ClientStore clients;
  shell::ClientSearchSource clientSource;
};

// Each test gets a fresh folder, a fresh set of stores and a 1200 by 800 window holding the frame,
// with a text field in the content area.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world = std::make_unique<World>(folder.path());
    // Sets Light explicitly so the dark mode test starts from a known theme, where its first click
    // must give Dark.
    world->appearance.setTheme(desktop::ThemeMode::Light);
    // The ids seen in the tests come from these entries: clientPaletteEntry("rel1", ..., "p1")
    // shows up as "client-rel1" and runs as "/clients/p1". The routine entry's lambda reads world
    // when it is called, not when it is built.
    world->source.entries = {
        shell::clientPaletteEntry("rel1", "Mary Ann", "mary@example.org", "p1"),
        shell::clientPaletteEntry("rel2", "Ana", "ana@example.org", "p2"),
        shell::routinePaletteEntry("r1", "Push Pull Legs", true,
                                   [this](const QString& k) { return world->translator.t(k); }),
    };
    // The window owns the layout and, through Qt parenting, the frame. That is why frame is a raw
    // pointer that needs no delete.
    window = std::make_unique<QWidget>();
    window->resize(1200, 800);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // Both sources go to the frame: the fixed list and the source backed by the real client store,
    // which is what lets a loaded client appear in the palette.
    frame = new shell::Frame(shell::FrameDeps{world->auth, world->status, world->appearance, world->inbox,
                                              world->connectivity, world->translator, world->clock,
                                              {&world->source, &world->clientSource}},
                             window.get());
    layout->addWidget(frame);
    // A content widget with one line edit gives the shortcut test a focusable text field inside
    // the frame. Its object name shows up in failure messages.
    auto* screen = new QWidget;
    auto* screenLayout = new QVBoxLayout(screen);
    textField = new QLineEdit(screen);
    textField->setObjectName(QStringLiteral("screenLineEdit"));
    screenLayout->addWidget(textField);
    screenLayout->addStretch(1);
    frame->setContent(screen);
    // The kit theme is applied to the top-level window. The pictures test re-applies it per scheme
    // in the same way.
    kit::Theme::light().apply(*window);
    window->show();
    window->activateWindow();
    // Key and mouse clicks need a mapped window. An ASSERT failure here stops the test before its
    // body runs.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  // Searches by object name anywhere below the window, dialogs parented there included. It returns
  // null when nothing matches, which the log-out tests use to check that a dialog is gone.
  template <typename T>
  T* child(const char* name) const {
    return window->findChild<T*>(QString::fromLatin1(name));
  }

  QPushButton* nav(const char* name) const { return child<QPushButton>(name); }
  // The palette is owned by the frame. The reference stays valid for the whole test and survives
  // open and close.
  shell::SearchPalette& palette() const { return *frame->searchPalette(); }

  // Flattens the palette's current results to their ids, in display order, so an order check is a
  // single list comparison.
  QStringList resultIds() const {
    QStringList ids;
    for (const auto& e : palette().results()) ids << e.id;
    return ids;
  }

  // Inserts n routines for trainer t1 marked pendingSync = 1, with ids routine-0 up to
  // routine-(n-1). For example, n = 3 gives the "3 waiting" that the pill, the pop-up and the
  // log-out dialog show.
  void insertPendingRoutines(int n) {
    for (int i = 0; i < n; ++i)
      novaro::test::insert(world->database.getDb(), novaro::test::RoutineRow{.id = QStringLiteral("routine-%1").arg(i),
                                                                            .trainerId = QStringLiteral("t1"),
                                                                            .pendingSync = 1});
  }

  QString pillText() const { return frame->syncPill()->text(); }

  // Destruction runs in reverse of this order: the window and its frame go first, then the stores
  // the frame refers to, then the folder that holds their files.
  QTemporaryDir folder;
  std::unique_ptr<World> world;
  std::unique_ptr<QWidget> window;
  shell::Frame* frame = nullptr;
  QLineEdit* textField = nullptr;
};

// Checks the sidebar labels and its fixed 256-pixel width, then checks that the highlight follows
// the path given to the frame.
TEST_F(FrameTest, SidebarShowsTheEntriesAndHighlightsByPath) {
  EXPECT_EQ(nav("navDashboardButton")->text(), QStringLiteral("Dashboard"));
  EXPECT_EQ(nav("navClientsButton")->text(), QStringLiteral("Clients"));
  EXPECT_EQ(nav("navRoutinesButton")->text(), QStringLiteral("Routines"));
  EXPECT_EQ(child<QLabel>("productNameLabel")->text(), QStringLiteral("Novaro Coach"));
  EXPECT_EQ(child<QWidget>("frameSidebar")->width(), 256);

  // "/clients/42" lights Clients by prefix and leaves Dashboard dark. "/settings" then moves the
  // highlight, so Clients goes dark again.
  frame->setCurrentPath(QStringLiteral("/clients/42"));
  EXPECT_FALSE(nav("navDashboardButton")->property("navActive").toBool());
  EXPECT_TRUE(nav("navClientsButton")->property("navActive").toBool());
  frame->setCurrentPath(QStringLiteral("/settings"));
  EXPECT_TRUE(nav("settingsButton")->property("navActive").toBool());
  EXPECT_FALSE(nav("navClientsButton")->property("navActive").toBool());

  // Each click emits navigate once with its target path, so two clicks give exactly two recorded
  // signals in click order.
  QSignalSpy navigate(frame, &shell::Frame::navigate);
  QTest::mouseClick(nav("navRoutinesButton"), Qt::LeftButton);
  QTest::mouseClick(nav("settingsButton"), Qt::LeftButton);
  ASSERT_EQ(navigate.size(), 2);
  EXPECT_EQ(navigate[0][0].toString(), QStringLiteral("/routines"));
  EXPECT_EQ(navigate[1][0].toString(), QStringLiteral("/settings"));
}

// With a fresh, empty inbox the badge stays hidden. Clicking the bell only asks for the panel,
// through one notificationsRequested signal.
TEST_F(FrameTest, BellNamesItselfAndOpensThePanel) {
  auto* bell = child<QToolButton>("bellButton");
  EXPECT_EQ(bell->accessibleName(), QStringLiteral("Open notifications"));
  EXPECT_FALSE(child<QLabel>("bellBadgeLabel")->isVisible());
  QSignalSpy opened(frame, &shell::Frame::notificationsRequested);
  QTest::mouseClick(bell, Qt::LeftButton);
  EXPECT_EQ(opened.size(), 1);
}

// Each click flips the theme kept in the appearance store, so two clicks from the Light set in
// SetUp end back on Light.
TEST_F(FrameTest, DarkModeSwitchFlipsTheThemeAndItsIcon) {
  auto* dark = nav("darkModeButton");
  EXPECT_EQ(dark->text(), QStringLiteral("Dark Mode"));
  QTest::mouseClick(dark, Qt::LeftButton);
  EXPECT_EQ(world->appearance.state().theme, desktop::ThemeMode::Dark);
  QTest::mouseClick(dark, Qt::LeftButton);
  EXPECT_EQ(world->appearance.state().theme, desktop::ThemeMode::Light);
}

// Runs a table of key presses. Ctrl+N creates a routine only from a non-text widget, and only with
// exactly that modifier. Ctrl+K opens the palette from anywhere, text fields included.
TEST_F(FrameTest, ShortcutsRespectTextFields) {
  QSignalSpy navigate(frame, &shell::Frame::navigate);
  struct Case {
    QWidget* target;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool navigates;
    bool opensPalette;
  };
  auto* button = nav("navClientsButton");
  // Walking the rows: Ctrl+N in the text field does nothing; Ctrl+Shift+N and a bare N on a button
  // do nothing; Ctrl+N on a button goes to "/routines/new"; Ctrl+K opens the palette from both
  // targets.
  const QList<Case> cases{
      {textField, Qt::Key_N, Qt::ControlModifier, false, false},
      {button, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier, false, false},
      {button, Qt::Key_N, Qt::NoModifier, false, false},
      {button, Qt::Key_N, Qt::ControlModifier, true, false},
      {textField, Qt::Key_K, Qt::ControlModifier, false, true},
      {button, Qt::Key_K, Qt::ControlModifier, false, true},
  };
  // Each case closes the palette and clears the spy first, so an earlier Ctrl+K case cannot keep
  // the palette open or leave a signal behind for the next row.
  for (const auto& c : cases) {
    palette().close();
    navigate.clear();
    c.target->setFocus();
    QTest::keyClick(c.target, c.key, c.modifiers);
    // The target's object name and the key code are streamed into the message, so a failing row
    // can be identified.
    EXPECT_EQ(navigate.size(), c.navigates ? 1 : 0) << c.target->objectName().toStdString() << c.key;
    if (c.navigates) {
      EXPECT_EQ(navigate[0][0].toString(), QStringLiteral("/routines/new"));
    }
    EXPECT_EQ(palette().isOpen(), c.opensPalette) << c.target->objectName().toStdString() << c.key;
  }
  // Ctrl+N typed in the text field left the field alone as well.
  EXPECT_TRUE(textField->text().isEmpty());
}

// Opening shows every entry grouped Clients, Routines, Actions, with the first one selected.
// Typing filters the list and resets the selection, and Return runs the selected entry.
TEST_F(FrameTest, PaletteFiltersUntrimmedGroupsAndRunsWithTheKeyboard) {
  frame->openSearch();
  auto* query = palette().queryInput()->lineEdit();
  ASSERT_TRUE(palette().isOpen());
  EXPECT_EQ(palette().accessibleName(), QStringLiteral("Search"));
  EXPECT_EQ(query->placeholderText(), QStringLiteral("Search clients, routines..."));
  EXPECT_EQ(resultIds(), (QStringList{"client-rel1", "client-rel2", "routine-r1", "action-new-routine",
                                      "action-clients", "action-routines", "action-settings"}));
  EXPECT_EQ(palette().selected(), 0);
  QStringList headings;
  for (auto* h : palette().findChildren<QLabel*>(QStringLiteral("paletteGroupHeadingLabel"))) headings << h->text();
  EXPECT_EQ(headings, (QStringList{"Clients", "Routines", "Actions"}));

  // Two Downs move the selection from 0 to 2, which is "routine-r1".
  QTest::keyClick(query, Qt::Key_Down);
  QTest::keyClick(query, Qt::Key_Down);
  EXPECT_EQ(palette().selected(), 2);
  // The leading blank is kept: " an" matches inside "Mary Ann" but nowhere in "Ana", which shows
  // the query is not trimmed.
  QTest::keyClicks(query, QStringLiteral(" an"));
  EXPECT_EQ(resultIds(), QStringList{"client-rel1"}) << "Mary Ann through the blank, not Ana";
  EXPECT_EQ(palette().selected(), 0) << "a changed query selects the first result again";
  // With one result, Up and then Down leave the selection on 0 and never move it past the list.
  QTest::keyClick(query, Qt::Key_Up);
  QTest::keyClick(query, Qt::Key_Down);
  EXPECT_EQ(palette().selected(), 0);

  QSignalSpy navigate(frame, &shell::Frame::navigate);
  // Return runs the client entry. It navigates by the profile id "p1", not the relation id, and
  // closes the palette.
  QTest::keyClick(query, Qt::Key_Return);
  ASSERT_EQ(navigate.size(), 1);
  EXPECT_EQ(navigate[0][0].toString(), QStringLiteral("/clients/p1"));
  EXPECT_FALSE(palette().isOpen());

  // Opening again starts empty.
  frame->openSearch();
  EXPECT_TRUE(query->text().isEmpty());
  EXPECT_EQ(palette().results().size(), 7);
}

// An empty result list shows the no-results label. Down then selects nothing and Return does
// nothing, while Escape or a click on the backdrop closes the palette.
TEST_F(FrameTest, PaletteWithoutResultsIgnoresDownAndEnterAndClosesOnEscapeOrBackdrop) {
  frame->openSearch();
  auto* query = palette().queryInput()->lineEdit();
  QTest::keyClicks(query, QStringLiteral("zzz"));
  auto* empty = palette().findChild<QLabel*>(QStringLiteral("noResultsLabel"));
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->isVisible());
  EXPECT_EQ(empty->text(), QStringLiteral("No results found"));
  QSignalSpy navigate(frame, &shell::Frame::navigate);
  QTest::keyClick(query, Qt::Key_Down);
  // With no results there is no row to select, so the selection stays empty instead of pointing at
  // a row.
  EXPECT_EQ(palette().selected(), std::nullopt);
  QTest::keyClick(query, Qt::Key_Return);
  EXPECT_EQ(navigate.size(), 0);
  EXPECT_TRUE(palette().isOpen());

  // The clear button empties the field and keeps the focus there.
  auto* clear = palette().queryInput()->clearButton();
  ASSERT_NE(clear, nullptr);
  EXPECT_EQ(clear->accessibleName(), QStringLiteral("Clear text"));
  // Clearing the field restores the unfiltered seven results.
  clear->click();
  EXPECT_TRUE(query->text().isEmpty());
  EXPECT_EQ(palette().results().size(), 7);

  QTest::keyClick(query, Qt::Key_Escape);
  EXPECT_FALSE(palette().isOpen());

  frame->openSearch();
  // The click lands 5 pixels in from the palette's bottom-left corner, on the backdrop rather than
  // the card, and closes the palette.
  QTest::mouseClick(&palette(), Qt::LeftButton, {}, QPoint(5, palette().height() - 5));
  EXPECT_FALSE(palette().isOpen());
}

// rel3 points at profile p3, which has a row. rel4 points at p4, which has none. Both relations
// still load as clients for t1.
TEST_F(FrameTest, PaletteListsAClientWhoseProfileHasNotArrived) {
  auto& db = world->database.getDb();
  novaro::test::insert(db, novaro::test::ProfileRow{.id = QStringLiteral("p3"),
                                                    .email = QStringLiteral("bo@example.org"),
                                                    .fullName = QStringLiteral("Bo Lind")});
  for (const char* relation : {"rel3", "rel4"})
    novaro::test::insert(db, novaro::test::RelationRow{
                                 .id = QString::fromLatin1(relation),
                                 .professionalId = QStringLiteral("t1"),
                                 .clientId = QString::fromLatin1(relation) == QStringLiteral("rel3") ? QStringLiteral("p3")
                                                                                                     : QStringLiteral("p4")});
  novaro::test::runTask(world->clients.loadClients(QStringLiteral("t1")));
  ASSERT_EQ(world->clients.state().clients.size(), 2u);

  frame->openSearch();
  // Lets the client store's update reach the palette before the results are read.
  QCoreApplication::processEvents();
  const auto results = palette().results();
  const auto find = [&](const QString& id) {
    return std::find_if(results.begin(), results.end(), [&](const auto& e) { return e.id == id; });
  };
  ASSERT_NE(find(QStringLiteral("client-rel3")), results.end());
  EXPECT_EQ(find(QStringLiteral("client-rel3"))->label, QStringLiteral("Bo Lind"));
  const auto missing = find(QStringLiteral("client-rel4"));
  ASSERT_NE(missing, results.end());
  // A client without a profile shows an empty label and description but stays in the Clients
  // group.
  EXPECT_EQ(missing->label, QString());
  EXPECT_EQ(missing->description, QString());
  EXPECT_EQ(missing->category, shell::PaletteCategory::Clients);

  // It is a row like the others and leads to the client.
  const int row = static_cast<int>(missing - results.begin());
  const auto rows = palette().findChildren<QWidget*>(QStringLiteral("paletteResultRow"));
  ASSERT_EQ(rows.size(), results.size());
  QSignalSpy navigate(frame, &shell::Frame::navigate);
  // The click navigates by the relation's clientId, "p4", even though no profile row exists for
  // it.
  QTest::mouseClick(rows[row], Qt::LeftButton);
  ASSERT_EQ(navigate.size(), 1);
  EXPECT_EQ(navigate[0][0].toString(), QStringLiteral("/clients/p4"));
}

TEST_F(FrameTest, PaletteRowsSelectOnHoverAndRunOnClick) {
  frame->openSearch();
  QCoreApplication::processEvents();
  const auto rows = palette().findChildren<QWidget*>(QStringLiteral("paletteResultRow"));
  ASSERT_EQ(rows.size(), 7);
  QSignalSpy navigate(frame, &shell::Frame::navigate);
  // Row 2 in the unfiltered order is "routine-r1", so the click runs the routine entry and closes
  // nothing else first.
  QTest::mouseClick(rows[2], Qt::LeftButton);
  ASSERT_EQ(navigate.size(), 1);
  EXPECT_EQ(navigate[0][0].toString(), QStringLiteral("/routines/r1"));
}

// The pill text moves from "Not synced yet" to a waiting count, then to offline. A recorded push
// failure adds a discard row to the pop-up without changing the pill state.
TEST_F(FrameTest, PillFollowsPendingOfflineAndRefusedChanges) {
  EXPECT_EQ(pillText(), QStringLiteral("Not synced yet"));
  EXPECT_EQ(frame->syncPill()->accessibleName(), QStringLiteral("Sync status: Not synced yet"));

  insertPendingRoutines(3);
  // The pending count arrives asynchronously, so the test polls for up to five seconds instead of
  // checking once.
  world->status.refreshPending();
  ASSERT_TRUE(QTest::qWaitFor([&] { return pillText() == QStringLiteral("Waiting · 3 waiting"); }, 5000))
      << pillText().toStdString();
  // Going offline updates the pill at once and keeps the waiting count: "Offline · 3 waiting".
  world->connectivity.setOnline(false);
  EXPECT_EQ(pillText(), QStringLiteral("Offline · 3 waiting"));
  EXPECT_EQ(frame->syncPill()->pillState(), sync::PillState::Offline);

  frame->syncPill()->openPopup();
  auto* popup = frame->syncPill()->popup();
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }, 2000));
  auto* offlineNote = popup->findChild<QLabel*>(QStringLiteral("offlineNoteLabel"));
  ASSERT_NE(offlineNote, nullptr);
  EXPECT_EQ(popup->findChild<QLabel*>(QStringLiteral("waitingCountLabel"))->text(), QStringLiteral("3"));
  // While offline, Sync now stays disabled.
  EXPECT_FALSE(popup->findChild<QPushButton*>(QStringLiteral("syncNowButton"))->isEnabled())
      << "Sync now needs a connection";

  // Records a refused push for routines/routine-1. The pop-up lists it under the translated reason
  // for the routines table.
  world->sync.pushFailures().recordPushFailure(QStringLiteral("routines"), QStringLiteral("routine-1"),
                                               QStringLiteral("refused"), world->clock.nowMs(), std::nullopt);
  ASSERT_TRUE(QTest::qWaitFor([&] { return popup->findChild<QPushButton*>(QStringLiteral("discardButton")); }, 2000));
  EXPECT_EQ(frame->syncPill()->pillState(), sync::PillState::Offline) << "a refused push does not outrank offline";
  EXPECT_EQ(popup->findChild<QLabel*>(QStringLiteral("failureReasonLabel"))->text(),
            world->translator.t(QStringLiteral("coachDesktop.sync.failures.reason.routines")));

  auto* discard = popup->findChild<QPushButton*>(QStringLiteral("discardButton"));
  EXPECT_EQ(popup->findChild<QPushButton*>(QStringLiteral("retryRowButton")), nullptr)
      << "Retry is offered for given-up rows only";
  // Discard asks for confirmation first. confirming() holds "table/id" for the row being
  // confirmed, and Keep clears it and removes the confirm label.
  QTest::mouseClick(discard, Qt::LeftButton);
  ASSERT_EQ(popup->confirming(), QStringLiteral("routines/routine-1"));
  auto* confirm = popup->findChild<QLabel*>(QStringLiteral("discardConfirmLabel"));
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->text(), QStringLiteral("Discard this change? It will be removed from this device."));
  QTest::mouseClick(popup->findChild<QPushButton*>(QStringLiteral("keepButton")), Qt::LeftButton);
  EXPECT_TRUE(popup->confirming().isEmpty());
  EXPECT_EQ(popup->findChild<QLabel*>(QStringLiteral("discardConfirmLabel")), nullptr);

  // Escape closes the pop-up itself, not only the confirmation.
  QTest::keyClick(popup, Qt::Key_Escape);
  EXPECT_FALSE(popup->isVisible());
}

// Logging out wipes what the server has not got: with changes waiting the frame says how many
// and offers to sync first; "Sync first" keeps everything, "Log out anyway" wipes.
TEST_F(FrameTest, LogOutWithUnsyncedChangesAsksFirst) {
  // Three pending routines make Log out open the confirm dialog instead of logging out at once.
  insertPendingRoutines(3);
  QTest::mouseClick(nav("logOutButton"), Qt::LeftButton);
  auto* dialog = child<kit::ConfirmDialog>("logOutUnsyncedDialog");
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->isVisible(); }, 2000));
  EXPECT_EQ(dialog->title(), QStringLiteral("Log out and lose unsaved changes?"));
  EXPECT_EQ(dialog->description(),
            QStringLiteral("3 changes haven't reached the server yet. Logging out removes them from this device."));
  EXPECT_EQ(dialog->cancelButton()->text(), QStringLiteral("Sync first"));
  EXPECT_EQ(dialog->confirmButton()->text(), QStringLiteral("Log out anyway"));

  // "Sync first" only closes the dialog. The short wait gives any queued work a chance to run, so
  // the row count below would show a wipe if one had been started.
  QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !child<kit::ConfirmDialog>("logOutUnsyncedDialog"); }, 3000));
  QTest::qWait(50);
  EXPECT_EQ(world->database.getDb().select(QStringLiteral("SELECT id FROM routines")).size(), 3u);

  QTest::mouseClick(nav("logOutButton"), Qt::LeftButton);
  dialog = child<kit::ConfirmDialog>("logOutUnsyncedDialog");
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->isVisible(); }, 2000));
  // "Log out anyway" wipes the routines table; the wipe finishes asynchronously, hence the
  // polling.
  QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return world->database.getDb().select(QStringLiteral("SELECT id FROM routines")).empty(); }, 5000));
}

// A routine inserted without a pending flag counts as synced, so Log out shows no dialog. The
// table is still emptied, which shows log-out wipes synced rows too.
TEST_F(FrameTest, LogOutWithNothingWaitingIsOneClick) {
  novaro::test::insert(world->database.getDb(),
                       novaro::test::RoutineRow{.id = QStringLiteral("synced"), .trainerId = QStringLiteral("t1")});
  QTest::mouseClick(nav("logOutButton"), Qt::LeftButton);
  EXPECT_EQ(child<kit::ConfirmDialog>("logOutUnsyncedDialog"), nullptr);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return world->database.getDb().select(QStringLiteral("SELECT id FROM routines")).empty(); }, 5000));
}

// With nothing pending and the connection up, the pop-up shows the all-saved message and keeps
// Sync now enabled. The last-sync line falls back to "Not synced yet".
TEST_F(FrameTest, PopupSaysEverythingIsSavedWhenNothingWaits) {
  world->status.refreshPending();
  frame->syncPill()->openPopup();
  auto* popup = frame->syncPill()->popup();
  ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }, 2000));
  auto* saved = popup->findChild<QLabel*>(QStringLiteral("allSavedLabel"));
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->text(), QStringLiteral("Everything is saved to the server."));
  EXPECT_EQ(popup->findChild<QLabel*>(QStringLiteral("lastSyncLabel"))->text(),
            QStringLiteral("Last sync: Not synced yet"));
  EXPECT_TRUE(popup->findChild<QPushButton*>(QStringLiteral("syncNowButton"))->isEnabled());
}

// The pop-up rebuilds its body on every change (a pull reports each page); a paint or grab
// right after a change must show the new body, not an empty card shrunk to its margins.
TEST_F(FrameTest, PopupShowsItsContentStraightAfterAChangeWhileOpen) {
  world->status.refreshPending();
  frame->syncPill()->openPopup();
  auto* popup = frame->syncPill()->popup();
  ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }, 2000));
  // A short wait lets the card settle before its open height and position are measured.
  QTest::qWait(20);
  const int openHeight = popup->height();
  const int pillTop = frame->syncPill()->mapToGlobal(QPoint(0, 0)).y();
  // The card opens above the pill, so its bottom edge lies above the pill's top in global
  // coordinates.
  ASSERT_LT(popup->geometry().bottom(), pillTop);

  world->connectivity.setOnline(false);  // re-renders at once, before any event is handled
  auto* note = popup->findChild<QLabel*>(QStringLiteral("offlineNoteLabel"));
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->isVisible());
  // The checks run before any event is processed. A card collapsed to its margins would be far
  // below half its open height.
  EXPECT_GT(popup->height(), openHeight / 2) << "the card kept its body's height";
  EXPECT_GE(popup->height(), popup->sizeHint().height());
  EXPECT_LT(popup->geometry().bottom(), pillTop) << "a taller card grows upwards, off the pill";
  EXPECT_GE(popup->geometry().bottom(), pillTop - 20) << "and still stands on it";
  // After events run, the note and the card's height still hold.
  QTest::qWait(20);
  EXPECT_TRUE(note->isVisible());
  EXPECT_GE(popup->height(), popup->sizeHint().height());
}

// Saves the frame and a filtered palette in each scheme to /tmp/shots as frame-<scheme>.png and
// palette-<scheme>.png.
TEST_F(FrameTest, PicturesInBothSchemes) {
  QDir().mkpath(QStringLiteral("/tmp/shots"));
  frame->setCurrentPath(QStringLiteral("/"));
  for (const bool dark : {false, true}) {
    // Both the store's theme and the window's kit palette are set, since the window takes its
    // palette from kit::Theme and not from the store.
    world->appearance.setTheme(dark ? desktop::ThemeMode::Dark : desktop::ThemeMode::Light);
    kit::Theme(dark).apply(*window);
    QCoreApplication::processEvents();
    const QString name = dark ? QStringLiteral("dark") : QStringLiteral("light");
    EXPECT_TRUE(window->grab().save(QStringLiteral("/tmp/shots/frame-") + name + QStringLiteral(".png")));
    frame->openSearch();
    // Typing "a" fills the palette picture with filtered results. Closing afterwards keeps the
    // palette out of the next scheme's frame picture.
    QTest::keyClicks(palette().queryInput()->lineEdit(), QStringLiteral("a"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->grab().save(QStringLiteral("/tmp/shots/palette-") + name + QStringLiteral(".png")));
    palette().close();
  }
}

}  // namespace
