// The notification panel over a real inbox in SQLite: groups, filter, unread count, mark all
// read, empty texts and activation; and a notification simulated on the local backend that
// reaches the signed-in trainer live and is read by activating it.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "support/ui/ShellFixture.h"
#include "accounts/AuthStore.h"
#include "clients/ClientStore.h"
#include "clients/DashboardScreen.h"
#include "i18n/Translator.h"
#include "kit/Theme.h"
#include "lib/db/Database.h"
#include "lib/db/LocalDatabase.h"
#include "notifications/InboxListModel.h"
#include "support/ui/ListRow.h"
#include "notifications/InboxPanel.h"
#include "notifications/InboxStore.h"
#include "notifications/LiveChannel.h"
#include "shell/Frame.h"
#include "shell/Router.h"
#include "shell/ShellWindow.h"
#include "shell/register_screens.h"
#include "support/RunTask.h"
#include "support/backend/LocalBackendProcess.h"

using namespace novaro;
using novaro::notifications::InboxListModel;
using novaro::notifications::InboxPanel;
using novaro::test::runTask;

namespace {

// Owner of every inbox entry in these tests; receive and markRead both pass it.
const QString kUser = QStringLiteral("trainer-1");
// One minute in milliseconds, the unit nowMs() uses.
constexpr qint64 kMinute = 60'000;

// Builds a JSON payload from literal pairs. QJsonObject::insert replaces an existing key, so a
// repeated key keeps its last value.
QJsonObject data(std::initializer_list<std::pair<const char*, QJsonValue>> fields) {
  QJsonObject object;
  for (const auto& [key, value] : fields) object.insert(QString::fromLatin1(key), value);
  return object;
}

// One listed entry as the tests read it. The defaulted == lets a whole expected vector be compared
// in a single EXPECT_EQ.
struct Shown {
  QString group;  // heading above the entry
  QString title;
  QString time;
  bool unread;
  bool operator==(const Shown&) const = default;
};

// Lets gtest print a Shown on failure as "group | title | time | read/unread".
void PrintTo(const Shown& s, std::ostream* os) {
  *os << s.group.toStdString() << " | " << s.title.toStdString() << " | " << s.time.toStdString() << " | "
      << (s.unread ? "unread" : "read");
}

// What the panel lists, top to bottom.
kit::RowListView* listOf(const InboxPanel& panel) {
  return panel.findChild<kit::RowListView*>(QStringLiteral("inboxListView"));
}

// KindRole is what separates heading rows from entry rows in the list model.
bool isHeading(const test::ListRow& row) {
  return row.data(InboxListModel::KindRole).toInt() == static_cast<int>(InboxListModel::Kind::Heading);
}

// Walks the rows top to bottom and carries the last heading's text into each entry after it. An
// entry placed before any heading would get an empty group.
std::vector<Shown> shown(const InboxPanel& panel) {
  std::vector<Shown> out;
  QString group;
  for (const test::ListRow& row : test::rowsOf(listOf(panel))) {
    if (isHeading(row)) {
      group = row.text();
    } else {
      out.push_back({group, row.text(), row.data(InboxListModel::TimeRole).toString(),
                     row.data(InboxListModel::UnreadRole).toBool()});
    }
  }
  return out;
}

// Returns null when no row has that id; callers ASSERT_NE before using the result.
std::unique_ptr<test::ListRow> rowById(const InboxPanel& panel, const QString& id) {
  return test::findRow(listOf(panel), id);
}

QString emptyText(const InboxPanel& panel) {
  // Pending events are processed first, so layout updates and deferred deletions run before the
  // labels are read.
  QCoreApplication::processEvents();
  for (auto* label : panel.findChildren<QLabel*>(QStringLiteral("inboxEmptyText"))) {
    // Several labels can share the name, so only the visible one counts; an empty string means
    // none is visible.
    if (label->isVisible()) return label->text();  // earlier ones wait for deletion, hidden
  }
  return {};
}

class InboxPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock is fixed before any entry is received, so the minutesAgo offsets give stable
    // relative times and a stable Today/Earlier split.
    s.clock->set(QDateTime(QDate(2026, 6, 17), QTime(15, 30)));
    ASSERT_TRUE(s.ctx->database().initializeDatabase());
    kit::Theme::light().apply(*qApp);
    window.resize(1200, 800);
    // The panel is parented to the window, which owns and deletes it; the fixture keeps only a raw
    // pointer.
    panel = new InboxPanel(s.ctx->inbox(), s.ctx->translator(), s.ctx->clock(), &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  // Stamps the entry at nowMs() - minutesAgo * 60000; for example, 125 minutes is 7,500,000 ms
  // back and is shown as "2 hours ago".
  void receive(const QString& id, const QString& type, const QJsonObject& payload, qint64 minutesAgo) {
    runTask(s.ctx->inbox().receive(kUser, type, payload, [] { return true; }, id,
                                   s.clock->nowMs() - minutesAgo * kMinute));
  }

  // Two today, one yesterday, one last week; plus a type this program does not render.
  void seed() {
    // 8 * 24 * 60 = 11,520 minutes, which is shown as "8 days ago".
    receive(QStringLiteral("n-week"), QStringLiteral("client_inactive"),
            data({{"clientName", QStringLiteral("Carla")}, {"days", 9}, {"clientId", QStringLiteral("c-3")}}),
            8 * 24 * 60);
    // 20 * 60 = 1,200 minutes: from 15:30 that falls at 19:30 the day before, so it shows as
    // "yesterday" under Earlier.
    receive(QStringLiteral("n-yesterday"), QStringLiteral("weekly_training_report"),
            data({{"completedWorkouts", 14}, {"activeClients", 5}}), 20 * 60);
    // This type has no rendering, so it is stored and counted as unread but left out of the list.
    receive(QStringLiteral("n-unknown"), QStringLiteral("client_sent_flowers"), data({}), 60);
    receive(QStringLiteral("n-hour"), QStringLiteral("client_accepted_invite"),
            data({{"clientName", QStringLiteral("Bruno")}, {"clientId", QStringLiteral("c-2")}}), 125);
    // The client id holds a slash, so the activation test can check that it is percent-encoded as
    // c%2F1 in the route.
    receive(QStringLiteral("n-now"), QStringLiteral("client_hard_rating"),
            data({{"clientName", QStringLiteral("Ana")}, {"exerciseName", QStringLiteral("Squat")},
                  {"clientId", QStringLiteral("c/1")}}),
            0);
  }

  test::ShellContext s;
  QWidget window;
  InboxPanel* panel = nullptr;
};

TEST_F(InboxPanelTest, GroupsTheRenderableEntriesUnderTodayAndEarlierNewestFirst) {
  seed();
  panel->open();
  EXPECT_EQ(panel->title(), QStringLiteral("Notifications"));
  // Newest first: the 0- and 125-minute entries fall under Today, the other two under Earlier.
  const std::vector<Shown> expected{
      {QStringLiteral("Today"), QStringLiteral("Hard exercise"), QStringLiteral("now"), true},
      {QStringLiteral("Today"), QStringLiteral("New client"), QStringLiteral("2 hours ago"), true},
      {QStringLiteral("Earlier"), QStringLiteral("Weekly report"), QStringLiteral("yesterday"), true},
      {QStringLiteral("Earlier"), QStringLiteral("Check in needed"), QStringLiteral("8 days ago"), true},
  };
  EXPECT_EQ(shown(*panel), expected);
  ASSERT_NE(rowById(*panel, QStringLiteral("n-now")), nullptr);
  EXPECT_EQ(rowById(*panel, QStringLiteral("n-now"))->data(InboxListModel::BodyRole).toString(),
            QStringLiteral("Ana rated Squat as hard"));
  // The unknown type is stored and counted, never listed.
  EXPECT_EQ(s.ctx->inbox().state().unreadCount, 5);
  EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("inboxUnreadCount"))->text(), QStringLiteral("5 unread"));

  // The language changes the words, the times included.
  s.ctx->translator().setLanguage(QStringLiteral("es"));
  // The list is read again after the switch; no reopen is needed for the new words to show.
  const auto spanish = shown(*panel);
  ASSERT_EQ(spanish.size(), 4u);
  EXPECT_EQ(spanish[2].time, QStringLiteral("ayer"));
  EXPECT_EQ(spanish[0].time, QStringLiteral("ahora"));
  s.ctx->translator().setLanguage(QStringLiteral("en"));
}

TEST_F(InboxPanelTest, UnreadFilterMarkAllReadAndTheEmptyTexts) {
  panel->open();
  // With no entries at all, the All filter shows its own empty text and Mark all read is disabled.
  EXPECT_EQ(emptyText(*panel), QStringLiteral("No notifications yet. Client activity will show up here."));
  auto* markAll = panel->findChild<QPushButton*>(QStringLiteral("inboxMarkAllReadButton"));
  EXPECT_FALSE(markAll->isEnabled());

  seed();
  // Marking n-hour read drops "New client" from the Unread filter. The unknown type is never
  // listed, which leaves three titles.
  runTask(s.ctx->inbox().markRead(kUser, QStringLiteral("n-hour")));
  auto* unreadTab = panel->findChild<QPushButton*>(QStringLiteral("inboxTabUnread"));
  EXPECT_EQ(unreadTab->text(), QStringLiteral("Unread"));
  QTest::mouseClick(unreadTab, Qt::LeftButton);
  EXPECT_EQ(panel->filter(), InboxPanel::Filter::Unread);
  QStringList titles;
  for (const auto& entry : shown(*panel)) titles << entry.title;
  EXPECT_EQ(titles, (QStringList{QStringLiteral("Hard exercise"), QStringLiteral("Weekly report"),
                                 QStringLiteral("Check in needed")}));

  ASSERT_TRUE(markAll->isEnabled());
  EXPECT_EQ(markAll->text(), QStringLiteral("Mark all read"));
  QTest::mouseClick(markAll, Qt::LeftButton);
  // Polled because the count reaches zero only after the click has returned.
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.ctx->inbox().state().unreadCount == 0; }, 5000));
  // The Unread filter has an empty text different from the All one.
  EXPECT_EQ(emptyText(*panel), QStringLiteral("You're all caught up. Nothing unread."));
  EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("inboxUnreadCount"))->text(), QStringLiteral("0 unread"));
  EXPECT_FALSE(markAll->isEnabled());
  // Read state is kept in the database, not only on screen.
  EXPECT_EQ(s.ctx->database().getDb().select(QStringLiteral("SELECT id FROM notification_inbox WHERE read_at IS NULL"))
                .size(),
            0u);

  // Back on All, every entry is listed again and the newest one now shows as read.
  QTest::mouseClick(panel->findChild<QPushButton*>(QStringLiteral("inboxTabAll")), Qt::LeftButton);
  ASSERT_EQ(shown(*panel).size(), 4u);
  EXPECT_FALSE(shown(*panel)[0].unread);
}

TEST_F(InboxPanelTest, ActivationMarksReadAndOpensTheTargetOnlyWhenThereIsOne) {
  seed();
  panel->open();
  QSignalSpy navigate(panel, &InboxPanel::navigate);

  // A report leads nowhere: read, and the panel stays.
  ASSERT_NE(rowById(*panel, QStringLiteral("n-yesterday")), nullptr);
  // A report has no target: the unread count goes from 5 to 4, the panel stays open and navigate
  // is not emitted.
  EXPECT_TRUE(rowById(*panel, QStringLiteral("n-yesterday"))->click());
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.ctx->inbox().state().unreadCount == 4; }, 5000));
  EXPECT_TRUE(panel->isOpen());
  EXPECT_EQ(navigate.size(), 0);

  // By keyboard as well: the client's screen, its id encoded, and the panel closes.
  auto row = rowById(*panel, QStringLiteral("n-now"));
  ASSERT_NE(row, nullptr);
  // Return activates the row as a click does: the count goes from 4 to 3, and one navigate is
  // emitted with the encoded client id.
  row->pressKey(Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.ctx->inbox().state().unreadCount == 3; }, 5000));
  ASSERT_EQ(navigate.size(), 1);
  EXPECT_EQ(navigate[0][0].toString(), QStringLiteral("/clients/c%2F1"));
  EXPECT_FALSE(panel->isOpen());
}

// Through the real window: the demo trainer signs in, the dashboard fills once the first sync
// is done, a simulated hard rating arrives live,
// the bell opens the panel, and activating the entry reads it and routes to the client.
TEST(InboxPanelLiveTest, ASimulatedNotificationArrivesLiveAndIsReadByActivation) {
  test::LocalBackendProcess backend;
  // A backend that cannot run on this machine skips the test; any other start error fails it.
  if (!backend.start()) {
    if (backend.unavailable()) GTEST_SKIP() << backend.error().toStdString();
    FAIL() << backend.error().toStdString();
  }
  // Runs the backend executable with up to two minutes to finish; on a non-zero exit, stdout and
  // stderr together become the failure message.
  const auto run = [&](const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral(NOVARO_LOCAL_BACKEND_EXE), args);
    EXPECT_TRUE(process.waitForFinished(120000));
    const QString output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
    return output;
  };
  const QString password = QStringLiteral("demo-password-1");
  // Seeds the demo data with the password used to sign in below.
  run({QStringLiteral("seed"), QStringLiteral("--data"), backend.dataDir(), QStringLiteral("--demo"),
       QStringLiteral("--password"), password});

  test::ShellContext s(backend.url(), backend.anonKey());
  shell::registerScreens(*s.ctx);
  kit::Theme::light().apply(*qApp);
  shell::ShellWindow window(*s.ctx, shell::ShellWindow::mainWindowOptions());
  window.show();
  // The spy is made before sign-in, so a subscribed signal emitted during sign-in is still
  // recorded.
  QSignalSpy subscribed(&s.ctx->liveChannel(), &notifications::LiveChannel::subscribed);
  runTask(s.ctx->auth().initialize());  // what start-up does: follow the session from here on
  runTask(s.ctx->auth().signIn(QStringLiteral("coach@demo.novaro.test"), password));
  // wait() can time out if the signal had already fired; a non-empty spy counts as success too.
  ASSERT_TRUE(subscribed.wait(30000) || !subscribed.isEmpty());
  // Let the first backfill settle so the only new entry is the simulated one.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !s.ctx->liveChannel().isBackfilling(); }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.findChild<shell::Frame*>() != nullptr; }, 10000));
  // The dashboard opened before the first sync filled the mirror; the finished sync refreshes it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.ctx->clients().state().clients.size() == 12; }, 30000))
      << s.ctx->clients().state().clients.size();
  auto* dashboard = window.findChild<clients::DashboardScreen*>();
  ASSERT_NE(dashboard, nullptr);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return dashboard->attention().kind == clients::AttentionResult::Kind::List; }, 10000));
  // Counted after the backfill has settled, so any increase can only come from the simulation.
  const int before = int(s.ctx->inbox().state().entries.size());

  run({QStringLiteral("simulate"), QStringLiteral("hard-rating"), QStringLiteral("--data"), backend.dataDir()});
  ASSERT_TRUE(QTest::qWaitFor([&] { return int(s.ctx->inbox().state().entries.size()) > before; }, 20000));
  // first() is taken as the newest entry, the one the simulation just added.
  const notifications::InboxEntry entry = s.ctx->inbox().state().entries.first();
  EXPECT_EQ(entry.type, QStringLiteral("client_hard_rating"));

  auto* bell = window.findChild<QToolButton*>(QStringLiteral("bellButton"));
  ASSERT_NE(bell, nullptr);
  QTest::mouseClick(bell, Qt::LeftButton);
  auto* panel = window.findChild<InboxPanel*>();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isOpen());
  auto row = rowById(*panel, entry.id);
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->data(InboxListModel::UnreadRole).toBool());
  EXPECT_EQ(row->text(), QStringLiteral("Hard exercise"));
  EXPECT_EQ(shown(*panel).front().group, QStringLiteral("Today"));

  EXPECT_TRUE(row->click());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto& entries = s.ctx->inbox().state().entries;
        return !entries.isEmpty() && entries.first().readAt.has_value();
      },
      5000));
  // The route is "/clients/" followed by the clientId from the entry's payload.
  EXPECT_EQ(window.router().location(),
            QStringLiteral("/clients/") + entry.data.value(QStringLiteral("clientId")).toString());
  EXPECT_FALSE(panel->isOpen());
  // The bell opens the same panel again rather than stacking another.
  QTest::mouseClick(bell, Qt::LeftButton);
  EXPECT_EQ(window.findChildren<InboxPanel*>().size(), 1);
}

}  // namespace
