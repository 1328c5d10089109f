// The clients screen over a real local mirror seeded straight into SQLite: typing in the
// search and switching tabs with the count, the body's states, sorting by adherence with the
// missing figures last, opening a client with the keyboard, and the reminder's wait that
// ends by itself.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include "support/ui/ShellFixture.h"
#include "accounts/AuthStore.h"
#include "clients/ClientStore.h"
#include "clients/ClientsScreen.h"
#include "clients/TableCellDelegate.h"
#include "clients/InvitationStore.h"
#include "clients/InviteDialog.h"
#include "kit/Modal.h"
#include "clients/invite_errors.h"
#include "i18n/Translator.h"
#include "clients/InviteLinkStore.h"
#include "clients/InviteListModels.h"
#include "kit/Button.h"
#include "kit/ConfirmDialog.h"
#include "kit/DataTable.h"
#include "kit/EmptyState.h"
#include "kit/Input.h"
#include "kit/RowListView.h"
#include "kit/Theme.h"
#include "kit/Toasts.h"
#include "lib/db/Database.h"
#include "lib/db/LocalDatabase.h"
#include "support/LocalRows.h"
#include "support/RunTask.h"

using namespace novaro;
using novaro::clients::ClientsBody;
using novaro::clients::ClientsScreen;
using novaro::clients::StatusFilter;
using novaro::test::runTask;

namespace {

// Every relation, routine owner and profile load in these tests points at this one trainer id.
const QString kTrainer = QStringLiteral("trainer-1");
// Row timestamps are whole seconds, so one day is 86400 of them and N days back is now() - N *
// kDay.
constexpr qint64 kDay = 86'400;

// Each test gets a fresh ShellContext with a fake clock and a fake connection. Rows must be seeded
// before open(), because open() waits for the client store's first load to bring them in.
class ClientsScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake clock is pinned to a fixed noon, so every "days ago" offset in the seeded rows
    // turns into the same badge text on every run.
    s.clock->set(QDateTime(QDate(2026, 6, 17), QTime(12, 0)));
    // Tests that need invitations switch the connection back on themselves.
    s.connectivity->setOnline(false);  // nothing here needs the backend
    // The helpers below insert straight into tables, so the schema must exist first; ASSERT stops
    // the test here if it can't be created.
    ASSERT_TRUE(s.ctx->database().initializeDatabase());
    // The theme goes onto the whole application before any widget is built, so sizes and colours
    // come from the light scheme from the start.
    kit::Theme::light().apply(*qApp);
    // The trainer's own profile row has to be present before loadProfile reads it; swapping these
    // two lines would leave the screen without a signed-in trainer.
    profile(kTrainer, QStringLiteral("trainer"), QStringLiteral("Marta Rossi"));
    runTask(s.ctx->auth().loadProfile(kTrainer));
  }

  db::Database& db() { return s.ctx->database().getDb(); }
  // Whole seconds, the unit the row timestamps use; for example a log two days back is now() -
  // 172800.
  qint64 now() const { return s.clock->nowMs() / 1000; }

  // The email stays empty unless a test passes one.
  void profile(const QString& id, const QString& role, const std::optional<QString>& name,
               const QString& email = {}) {
    test::insert(db(), test::ProfileRow{.id = id, .email = email, .fullName = name, .role = role});
  }
  // Inserts the client's profile and its relation to kTrainer. The default invitation is 60 days
  // old; only the reminder test passes 23 hours, so only there is an invitation still fresh.
  void client(const QString& id, const std::optional<QString>& name, const QString& status,
              qint64 invitedSecondsAgo = 60 * kDay) {
    profile(id, QStringLiteral("client"), name);
    test::insert(db(), test::RelationRow{
                           .professionalId = kTrainer, .clientId = id, .status = status, .invitedAt = now() - invitedSecondsAgo});
  }
  // daysAgo counts whole days back from the pinned noon; for example 9 gives now() - 777600.
  void log(const QString& id, const QString& clientId, int daysAgo) {
    test::insert(db(), test::ExerciseLogRow{.id = id, .clientId = clientId, .completedAt = now() - daysAgo * kDay});
  }

  // Builds the screen inside a host sized like a desktop window, then blocks until the client
  // store has finished loading and holds at least one client. With no seeded client that wait runs
  // the full 5 s and fails, so the no-clients test builds its screen by hand instead.
  ClientsScreen* open() {
    host = std::make_unique<QWidget>();
    host->resize(1200, 800);
    // The Toasts overlay is parented to the host before the screen exists, so the host owns it
    // along with the screen.
    new kit::Toasts(host.get());
    auto* layout = new QVBoxLayout(host.get());
    screen = new ClientsScreen(clients::ClientsScreenDeps{s.ctx->auth(), s.ctx->clients(), s.ctx->invitations(),
                                                          s.ctx->inviteLinks(), s.ctx->database(),
                                                          s.ctx->connectivity(), s.ctx->translator(), s.ctx->clock()},
                               host.get());
    layout->addWidget(screen);
    host->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !s.ctx->clients().state().isLoadingClients &&
                                             !s.ctx->clients().state().clients.empty(); }, 5000));
    // Lets the screen apply the loaded list to its table and count before the test reads them.
    QCoreApplication::processEvents();
    return screen;
  }

  // The label is looked up by object name on every call, so it always reads the current text.
  QString countText() const { return screen->findChild<QLabel*>(QStringLiteral("clientsCountLabel"))->text(); }
  // The table's keys in the order they are currently displayed, after the tab, the search and the
  // sort are applied.
  QStringList shown() const { return screen->table()->displayedKeys(); }
  // A real mouse click 10 px into the column's header section at half the header height, so the
  // table's own header handling runs. Each click moves the sort one step on.
  void sortBy(int column) { QTest::mouseClick(screen->table()->header()->viewport(), Qt::LeftButton, {},
                                              QPoint(screen->table()->header()->sectionViewportPosition(column) + 10,
                                                     screen->table()->header()->height() / 2)); }

  // Declared before host, so members are destroyed in the reverse order: host, and with it the
  // screen it owns, goes before the stores the screen holds references to.
  test::ShellContext s;
  std::unique_ptr<QWidget> host;
  // Owned by host through Qt parenting; never deleted directly.
  ClientsScreen* screen = nullptr;
};

// Three clients, one per status, and the inactive one has no name.
TEST_F(ClientsScreenTest, SearchTabsCountAndTheEmptyBodies) {
  client(QStringLiteral("ana"), QStringLiteral("Ana Ruiz"), QStringLiteral("active"));
  client(QStringLiteral("bo"), QStringLiteral("Bo Lind"), QStringLiteral("pending"));
  client(QStringLiteral("cy"), std::nullopt, QStringLiteral("inactive"));
  open();
  // The count label changes with the number: "3 clients" here, "1 client" after the Pending tab.
  EXPECT_EQ(countText(), QStringLiteral("3 clients"));
  EXPECT_EQ(screen->body(), ClientsBody::Table);

  QTest::mouseClick(screen->findChild<QAbstractButton*>(QStringLiteral("pendingTabButton")), Qt::LeftButton);
  EXPECT_EQ(screen->filter(), StatusFilter::Pending);
  EXPECT_EQ(shown(), QStringList{QStringLiteral("bo")});
  EXPECT_EQ(countText(), QStringLiteral("1 client"));

  auto* search = screen->findChild<kit::Input*>(QStringLiteral("clientSearchInput"))->lineEdit();
  // "RUIZ" matches only Ana, who is active, while the Pending tab is still selected. Nothing
  // passes both filters, so the body is NoResults rather than NoClients and the count reads 0.
  QTest::keyClicks(search, QStringLiteral("RUIZ"));
  EXPECT_EQ(screen->body(), ClientsBody::NoResults);
  auto* empty = screen->findChild<kit::EmptyState*>(QStringLiteral("clientsEmptyState"));
  EXPECT_TRUE(empty->isVisible());
  EXPECT_EQ(empty->title(), QStringLiteral("No results found"));
  EXPECT_EQ(countText(), QStringLiteral("0 clients"));

  // "Clear filter" empties the search and selects "All".
  QTest::mouseClick(empty->actionButton(), Qt::LeftButton);
  EXPECT_EQ(search->text(), QString());
  EXPECT_EQ(screen->filter(), StatusFilter::All);
  EXPECT_TRUE(screen->findChild<QAbstractButton*>(QStringLiteral("allTabButton"))->isChecked());
  EXPECT_EQ(shown().size(), 3);

  // A search of only spaces filters nothing, so all three rows and the full count stay.
  QTest::keyClicks(search, QStringLiteral("   "));
  EXPECT_EQ(shown().size(), 3);
  EXPECT_EQ(countText(), QStringLiteral("3 clients"));
  search->clear();
  // cy has no name and no seeded email, yet "cy@" finds it and no other client.
  QTest::keyClicks(search, QStringLiteral("cy@"));
  EXPECT_EQ(shown(), QStringList{QStringLiteral("cy")});
}

// The screen is built by hand because open() waits for a non-empty client list. With no relations
// the body settles on NoClients instead.
TEST_F(ClientsScreenTest, NoClientsOffersTheInviteDialog) {
  host = std::make_unique<QWidget>();
  new kit::Toasts(host.get());
  screen = new ClientsScreen(clients::ClientsScreenDeps{s.ctx->auth(), s.ctx->clients(), s.ctx->invitations(),
                                                        s.ctx->inviteLinks(), s.ctx->database(),
                                                        s.ctx->connectivity(), s.ctx->translator(), s.ctx->clock()},
                             host.get());
  host->resize(1000, 700);
  host->show();
  // ASSERT here because every check below reads the empty state that only this body shows.
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->body() == ClientsBody::NoClients; }, 5000));
  auto* empty = screen->findChild<kit::EmptyState*>(QStringLiteral("clientsEmptyState"));
  EXPECT_EQ(empty->title(), QStringLiteral("You don't have any clients yet"));
  QTest::mouseClick(empty->actionButton(), Qt::LeftButton);
  // The empty state's action opens the invite dialog. findChild on the host searches its whole
  // tree, so the modal is found by object name somewhere under the host window.
  EXPECT_TRUE(screen->inviteDialog().isOpen());
  EXPECT_EQ(host->findChild<QWidget*>(QStringLiteral("inviteModal")), screen->inviteDialog().modal());
}

// Four active clients with their last log 2, 0 and 9 days back or never, plus an inactive client
// with a log one day back.
TEST_F(ClientsScreenTest, AdherenceSortsWithMissingFiguresLastAndEnterOpensTheClient) {
  client(QStringLiteral("recent"), QStringLiteral("Rita"), QStringLiteral("active"));
  log(QStringLiteral("r1"), QStringLiteral("recent"), 2);
  client(QStringLiteral("today"), QStringLiteral("Tom"), QStringLiteral("active"));
  log(QStringLiteral("t1"), QStringLiteral("today"), 0);
  client(QStringLiteral("quiet"), QStringLiteral("Quinn"), QStringLiteral("active"));
  log(QStringLiteral("q1"), QStringLiteral("quiet"), 9);
  client(QStringLiteral("never"), QStringLiteral("Nell"), QStringLiteral("active"));
  client(QStringLiteral("gone"), QStringLiteral("Gus"), QStringLiteral("inactive"));
  log(QStringLiteral("g1"), QStringLiteral("gone"), 1);
  open();
  // Five figures means one per client, including the client with no logs and the inactive one.
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->adherence().size() == 5; }, 5000));
  QCoreApplication::processEvents();

  // One computation for all: the figures behind the cells.
  EXPECT_EQ(screen->adherence().value(QStringLiteral("quiet")).daysAgo, 9);
  // Maps a client id to its displayed row and reads column 3's accessible text, which is the
  // wording a screen reader gets for the adherence cell.
  const auto cellText = [&](const QString& id) {
    const int display = static_cast<int>(screen->table()->displayedKeys().indexOf(id));
    return screen->table()->view()->model()->index(display, 3).data(Qt::AccessibleTextRole).toString();
  };
  EXPECT_EQ(cellText(QStringLiteral("today")), QStringLiteral("Trained today"));
  EXPECT_EQ(cellText(QStringLiteral("recent")), QStringLiteral("Trained 2d ago"));
  EXPECT_EQ(cellText(QStringLiteral("quiet")), QStringLiteral("No workout in 9 days"));
  EXPECT_EQ(cellText(QStringLiteral("never")), QStringLiteral("No workouts yet"));
  // The inactive client shows a dash even though it trained yesterday.
  EXPECT_EQ(cellText(QStringLiteral("gone")), QStringLiteral("—"));

  // The rows after the first three are compared as a set, so the order between the two clients
  // without a figure is not fixed by the test.
  const auto last = [&] {
    const QStringList keys = shown().mid(3);
    return QSet<QString>(keys.begin(), keys.end());
  };
  // The first click puts the most recent training first (0, 2, 9 days back) and the second
  // reverses it. Both keep the two figureless clients at the end, and the third click clears the
  // sort key.
  sortBy(3);
  EXPECT_EQ(shown().mid(0, 3), (QStringList{"today", "recent", "quiet"}));
  EXPECT_EQ(last(), (QSet<QString>{"never", "gone"}));
  sortBy(3);
  EXPECT_EQ(shown().mid(0, 3), (QStringList{"quiet", "recent", "today"}));
  EXPECT_EQ(last(), (QSet<QString>{"never", "gone"}));
  sortBy(3);
  EXPECT_EQ(screen->table()->sortKey(), QString());

  QSignalSpy navigate(screen, &ClientsScreen::navigate);
  QTableView* view = screen->table()->view();
  view->setFocus();
  // Return on column 0 of one row and Space on column 1 of another both emit navigate with
  // /clients/<id>, so either key on any cell opens the client.
  view->setCurrentIndex(view->model()->index(shown().indexOf(QStringLiteral("quiet")), 0));
  QTest::keyClick(view, Qt::Key_Return);
  view->setCurrentIndex(view->model()->index(shown().indexOf(QStringLiteral("never")), 1));
  QTest::keyClick(view, Qt::Key_Space);
  ASSERT_EQ(navigate.size(), 2);
  EXPECT_EQ(navigate.at(0).at(0).toString(), QStringLiteral("/clients/quiet"));
  EXPECT_EQ(navigate.at(1).at(0).toString(), QStringLiteral("/clients/never"));
}

// SetUp left the connection off and no invite list was ever fetched, so the card explains the
// offline state and keeps its hint label hidden.
TEST_F(ClientsScreenTest, OfflineBeforeAnyInviteListTheLinkCardSaysWhy) {
  client(QStringLiteral("ana"), QStringLiteral("Ana Ruiz"), QStringLiteral("active"));
  open();
  auto* card = screen->findChild<QWidget*>(QStringLiteral("linkInvitesCard"));
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(card->isVisible());
  auto* offline = screen->findChild<QLabel*>(QStringLiteral("linkInvitesOfflineLabel"));
  EXPECT_TRUE(offline->isVisible());
  EXPECT_EQ(offline->text(),
            QStringLiteral("You're offline. Invites are sent online only, and nothing is queued for later."));
  // No list to describe.
  EXPECT_FALSE(screen->findChild<QLabel*>(QStringLiteral("linkInvitesHintLabel"))->isVisible());
}

TEST_F(ClientsScreenTest, BadgeColumnsFitTheirLongestTextInEveryLanguage) {
  client(QStringLiteral("ana"), QStringLiteral("Ana Ruiz"), QStringLiteral("active"));
  // A log 120 days old gives the client the "quiet" adherence badge with a count of 120.
  log(QStringLiteral("old"), QStringLiteral("ana"), 120);
  open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->table()->rows().isEmpty(); }, 3000));
  // The language changes in place on the open screen. processEvents lets the header recompute its
  // sections before they are measured.
  for (const char* language : {"en", "es", "it"}) {
    s.ctx->translator().setLanguage(QString::fromLatin1(language));
    QCoreApplication::processEvents();
    const QFont font = screen->table()->view()->font();
    // Builds the same text the quiet cell shows, with count 120, so the width is checked against
    // the real longest string.
    const QString quiet = s.ctx->translator().t(QStringLiteral("coachDesktop.clientStatus.quiet"),
                                                {{QStringLiteral("count"), 120}});
    // Column 3 must be at least as wide as the quiet badge needs in the table's font. Column 2
    // must fit the status badge whose key is "status.inactive". The streamed language names a
    // failing run.
    EXPECT_GE(screen->table()->header()->sectionSize(3), clients::TableCellDelegate::badgeCellWidth(quiet, font))
        << language;
    const QString pending = s.ctx->translator().t(QStringLiteral("status.inactive"));
    EXPECT_GE(screen->table()->header()->sectionSize(2), clients::TableCellDelegate::badgeCellWidth(pending, font))
        << language;
  }
  s.ctx->translator().setLanguage(QStringLiteral("en"));
}

TEST_F(ClientsScreenTest, TheReminderWaitEndsByItselfAndOfflineSaysSo) {
  // The invitation is 23 × 3600 = 82800 s old. One hour is left of a 24-hour wait, which is why
  // the hint reads "Available in 1 h".
  client(QStringLiteral("bo"), QStringLiteral("Bo Lind"), QStringLiteral("pending"), 23 * 3600);
  // Online, so the invitation store loads the pending list the row is built from.
  s.connectivity->setOnline(true);
  open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !s.ctx->invitations().state().pendingInvitations.empty(); }, 5000));
  QCoreApplication::processEvents();
  auto* list = screen->findChild<kit::RowListView*>(QStringLiteral("pendingInvitationsListView"));
  ASSERT_NE(list, nullptr);
  // Polls until the list is shown and holds exactly bo's row; the row index is taken once and
  // reused below.
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible() && list->model()->rowCount() == 1; }, 3000));
  const QModelIndex row = list->model()->index(0, 0);
  // Both lambdas re-read the row's roles on every call, so they see the state after the clock or
  // the connection changes.
  const auto resendOff = [&] { return row.data(clients::DisabledActionsRole).toStringList().contains(QStringLiteral("resend")); };
  const auto hints = [&] { return row.data(clients::HintsRole).toStringList(); };
  EXPECT_EQ(row.data(Qt::DisplayRole).toString(), QStringLiteral("Bo Lind"));
  EXPECT_EQ(row.data(clients::SubtitleRole).toString(), QStringLiteral("bo@example.org"));
  EXPECT_TRUE(resendOff());
  EXPECT_EQ(hints(), QStringList{QStringLiteral("Available in 1 h")});

  // A click on the dimmed button sends nothing.
  const QRect resend = list->actionRect(row, QStringLiteral("resend"));
  ASSERT_FALSE(resend.isEmpty());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, resend.center());
  // After the click on the dimmed button, the link store has not marked relation "rel-bo" as busy.
  EXPECT_FALSE(s.ctx->inviteLinks().state().busy.contains(QStringLiteral("rel-bo")));

  // The 24 hours pass while the screen stays open.
  s.clock->advanceMs(3600 * 1000);
  // Only the fake clock moves and no event comes from the test. The screen lifts the block by
  // itself, and the hint list empties.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !resendOff(); }, 3000));
  EXPECT_EQ(hints(), QStringList());

  // Going offline disables resend again, and the countdown hint is replaced by the reconnect hint.
  s.connectivity->setOnline(false);
  QCoreApplication::processEvents();
  EXPECT_TRUE(resendOff());
  EXPECT_EQ(hints(), QStringList{QStringLiteral("Reconnect to send. Nothing is queued.")});

  // Every button of the row is reachable from the keyboard: Right moves to Cancel, Enter asks.
  list->setFocus();
  list->setCurrentIndex(row);
  // Right moves the focused action from the row's first button to Cancel. Return triggers it, and
  // the confirm dialog is found under the host.
  QTest::keyClick(list, Qt::Key_Right);
  QTest::keyClick(list, Qt::Key_Return);
  auto* confirm = host->findChild<kit::ConfirmDialog*>(QStringLiteral("cancelInvitationDialog"));
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->title(), QStringLiteral("Cancel invitation?"));
}

}  // namespace
