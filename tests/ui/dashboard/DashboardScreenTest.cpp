// The dashboard over a real local mirror seeded straight into SQLite: who needs attention
// and why, the order, the figures and previews, the hard badge after the client was opened,
// the failing read with Try Again, and the greeting without a name.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "support/ui/ShellFixture.h"
#include "accounts/AuthStore.h"
#include "clients/ClientStore.h"
#include "clients/DashboardScreen.h"
#include "clients/seen_hard_ratings.h"
#include "i18n/Translator.h"
#include "kit/Badge.h"
#include "kit/Card.h"
#include "kit/RowListView.h"
#include "kit/Theme.h"
#include "lib/db/Database.h"
#include "lib/db/LocalDatabase.h"
#include "lib/util/KeyValueStore.h"
#include "routines/RoutineStore.h"
#include "notifications/InboxPanel.h"
#include "notifications/InboxStore.h"
#include "desktop/AppearanceStore.h"
#include "shell/Frame.h"
#include "support/LocalRows.h"
#include "support/RunTask.h"
#include "support/ui/ListRow.h"

#include <QDir>
#include <QJsonObject>
#include <QVBoxLayout>

using namespace novaro;
using novaro::clients::DashboardScreen;
using novaro::test::runTask;

namespace {

// Every relation and routine seeded below belongs to this trainer, and signIn loads this profile.
const QString kTrainer = QStringLiteral("trainer-1");
// Seconds per day; the rows store seconds, so N days back is now() - N * kDay.
constexpr qint64 kDay = 86'400;

// What one attention line shows: the name and its reason badges in order.
struct Line {
  QString name;
  QStringList reasons;
  // The defaulted == lets EXPECT_EQ compare whole vectors of lines at once.
  bool operator==(const Line&) const = default;
};

// gtest finds this by argument-dependent lookup, as it sits in the same namespace as Line. A
// failing comparison then prints "Name [reason, reason]" instead of raw bytes.
void PrintTo(const Line& line, std::ostream* os) {
  *os << line.name.toStdString() << " [" << line.reasons.join(QStringLiteral(", ")).toStdString() << "]";
}

// Each test gets a fresh ShellContext. Rows are seeded first and the profile is signed in before
// the dashboard is built, so the stores read them on the screen's first load.
class DashboardScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Noon on a day far from any clock change, so "7 days ago" is 7 calendar days.
    s.clock->set(QDateTime(QDate(2026, 6, 17), QTime(12, 0)));
    // The helpers insert straight into tables; ASSERT stops the test if the schema can't be
    // created.
    ASSERT_TRUE(s.ctx->database().initializeDatabase());
    kit::Theme::light().apply(*qApp);
  }

  db::Database& db() { return s.ctx->database().getDb(); }
  // Whole seconds, matching the seeded timestamps.
  qint64 now() const { return s.clock->nowMs() / 1000; }

  // No email is set; the dashboard tests never show one.
  void profile(const QString& id, const QString& role, const std::optional<QString>& name) {
    test::insert(db(), test::ProfileRow{.id = id, .fullName = name, .role = role});
  }
  // A client of the trainer with the relation's status; accepted `acceptedDaysAgo` days ago.
  void client(const QString& id, const QString& name, const QString& status = QStringLiteral("active"),
              int acceptedDaysAgo = 30) {
    // Every invitation is 60 days old. A pending relation gets no acceptance time; any other
    // status is accepted acceptedDaysAgo back, and the latest-clients preview orders by that.
    profile(id, QStringLiteral("client"), name);
    test::insert(db(), test::RelationRow{.professionalId = kTrainer,
                                         .clientId = id,
                                         .status = status,
                                         .invitedAt = now() - 60 * kDay,
                                         .acceptedAt = status == QStringLiteral("pending")
                                                           ? std::nullopt
                                                           : std::optional<qint64>(now() - acceptedDaysAgo * kDay)});
  }
  // A null clientId leaves the routine unassigned. The name is "Routine " plus the id, which the
  // preview checks read back.
  void routine(const QString& id, const std::optional<QString>& clientId, bool active, int createdDaysAgo = 10) {
    test::insert(db(), test::RoutineRow{.id = id,
                                        .trainerId = kTrainer,
                                        .clientId = clientId,
                                        .name = QStringLiteral("Routine ") + id,
                                        .isActive = active,
                                        .createdAt = now() - createdDaysAgo * kDay});
  }
  // Difficulty defaults to medium, so only logs marked "hard" feed the hard-rating reason.
  void log(const QString& id, const QString& clientId, int daysAgo, const char* difficulty = "medium") {
    test::insert(db(), test::ExerciseLogRow{.id = id,
                                            .clientId = clientId,
                                            .completedAt = now() - daysAgo * kDay,
                                            .difficultyLevel = QString::fromLatin1(difficulty)});
  }

  // Passing std::nullopt seeds a trainer without a name for the greeting test.
  void signIn(const std::optional<QString>& name = QStringLiteral("Marta Rossi")) {
    profile(kTrainer, QStringLiteral("trainer"), name);
    runTask(s.ctx->auth().loadProfile(kTrainer));
    ASSERT_TRUE(s.ctx->auth().state().profile.has_value());
  }

  // The mix every ordering and reason rule shows in: each client's reasons in its name.
  void seedAccount() {
    // Acceptance runs 1 to 7 days back, ana to bea, which fixes the newest-first order of the
    // clients preview.
    client(QStringLiteral("ana"), QStringLiteral("Ana Ruiz"), QStringLiteral("active"), 1);
    log(QStringLiteral("ana-1"), QStringLiteral("ana"), 1);  // logs, but no routine
    client(QStringLiteral("bruno"), QStringLiteral("Bruno Neri"), QStringLiteral("active"), 2);
    routine(QStringLiteral("r-bruno"), QStringLiteral("bruno"), true, 1);  // never logged
    client(QStringLiteral("carla"), QStringLiteral("Carla Conti"), QStringLiteral("active"), 3);
    routine(QStringLiteral("r-carla"), QStringLiteral("carla"), true, 2);
    // Carla's latest log is exactly 7 days back, the case that shows the "No workout in 7 days"
    // reason. Dario at 6 days gets none.
    log(QStringLiteral("carla-1"), QStringLiteral("carla"), 7);
    log(QStringLiteral("carla-0"), QStringLiteral("carla"), 12);
    client(QStringLiteral("dario"), QStringLiteral("Dario Fo"), QStringLiteral("active"), 4);
    routine(QStringLiteral("r-dario"), QStringLiteral("dario"), true, 3);
    log(QStringLiteral("dario-1"), QStringLiteral("dario"), 6);  // six days: no reason
    client(QStringLiteral("elena"), QStringLiteral("Elena Sala"), QStringLiteral("active"), 5);
    routine(QStringLiteral("r-elena"), QStringLiteral("elena"), true, 4);
    // Two hard logs 0 and 2 days back count as two this week. The 9-day one does not count.
    log(QStringLiteral("elena-1"), QStringLiteral("elena"), 0, "hard");
    log(QStringLiteral("elena-2"), QStringLiteral("elena"), 2, "hard");
    log(QStringLiteral("elena-old"), QStringLiteral("elena"), 9, "hard");  // outside the week
    client(QStringLiteral("fede"), QStringLiteral("Fede Gallo"), QStringLiteral("active"), 6);
    // Fede logs a hard lift with no routine, so he carries two reasons.
    log(QStringLiteral("fede-1"), QStringLiteral("fede"), 1, "hard");
    client(QStringLiteral("bea"), QStringLiteral("Beatrice Riva"), QStringLiteral("active"), 7);
    log(QStringLiteral("bea-1"), QStringLiteral("bea"), 3, "hard");
    routine(QStringLiteral("r-bea-old"), QStringLiteral("bea"), false, 5);  // inactive: still no routine
    // Pending and inactive relations never reach the attention list, but they do count in the
    // clients figure.
    client(QStringLiteral("gino"), QStringLiteral("Gino Pending"), QStringLiteral("pending"));
    client(QStringLiteral("ivo"), QStringLiteral("Ivo Inactive"), QStringLiteral("inactive"));
    // An unassigned inactive routine, created 6 days back, the oldest routine of the account.
    routine(QStringLiteral("r-template"), std::nullopt, false, 6);
  }

  // Builds the dashboard as a top-level window and returns once attention has left Loading. The
  // returned unique_ptr lets a test destroy a screen and build a new one, as the hard-badge test
  // does.
  std::unique_ptr<DashboardScreen> openDashboard() {
    auto screen = std::make_unique<DashboardScreen>(clients::DashboardDeps{
        s.ctx->auth(), s.ctx->clients(), s.ctx->routines(), s.ctx->database(), s.ctx->settings(),
        s.ctx->translator(), s.ctx->clock()});
    screen->resize(1000, 700);
    screen->show();
    // EXPECT, not ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen->attention().kind != clients::AttentionResult::Kind::Loading; },
                                5000));
    QCoreApplication::processEvents();
    return screen;
  }

  static kit::RowListView* attentionList(const QWidget& screen) {
    return screen.findChild<kit::RowListView*>(QStringLiteral("attentionListView"));
  }

  // One Line per attention row, read through test::ListRow, in the order the list shows them.
  static std::vector<Line> lines(const QWidget& screen) {
    std::vector<Line> out;
    for (const test::ListRow& row : test::rowsOf(attentionList(screen))) out.push_back({row.text(), row.badges()});
    return out;
  }

  // Returns null when the client has no line, which is how a test checks that a line has gone.
  static std::unique_ptr<test::ListRow> rowOf(const QWidget& screen, const QString& clientId) {
    return test::findRow(attentionList(screen), clientId);
  }

  // A missing or unreadable first badge reads as Neutral, so it can never pass a Danger or Warning
  // check.
  static kit::Badge::Variant firstBadge(const test::ListRow& row) {
    return kit::Badge::parseVariant(row.badgeVariants().value(0)).value_or(kit::Badge::Variant::Neutral);
  }

  test::ShellContext s;
};

// Seven active clients are seeded; Dario has no reason, so six lines are expected.
TEST_F(DashboardScreenTest, ListsTheActiveClientsWhoNeedAttentionWithTheirReasonsInOrder) {
  seedAccount();
  signIn();
  auto screen = openDashboard();

  const QString noRoutine = QStringLiteral("No active routine");
  // In the expected list the two-reason lines (Beatrice, Fede) come first, then the one-reason
  // lines, each group in name order.
  const std::vector<Line> expected{
      {QStringLiteral("Beatrice Riva"), {noRoutine, QStringLiteral("1 hard-rated lift this week")}},
      {QStringLiteral("Fede Gallo"), {noRoutine, QStringLiteral("1 hard-rated lift this week")}},
      {QStringLiteral("Ana Ruiz"), {noRoutine}},
      {QStringLiteral("Bruno Neri"), {QStringLiteral("Hasn't logged a workout yet")}},
      {QStringLiteral("Carla Conti"), {QStringLiteral("No workout in 7 days")}},
      {QStringLiteral("Elena Sala"), {QStringLiteral("2 hard-rated lifts this week")}},
  };
  EXPECT_EQ(lines(*screen), expected);

  // Hard in the danger colour, the rest as warnings.
  const auto elena = rowOf(*screen, QStringLiteral("elena"));
  ASSERT_NE(elena, nullptr);
  EXPECT_EQ(firstBadge(*elena), kit::Badge::Variant::Danger);
  EXPECT_EQ(firstBadge(*rowOf(*screen, QStringLiteral("carla"))), kit::Badge::Variant::Warning);

  // "Create routine" only beside "No active routine"; "Open client" names its client.
  const QString createRoutine = QStringLiteral("createRoutine");
  const QString openClient = QStringLiteral("openClient");
  EXPECT_TRUE(rowOf(*screen, QStringLiteral("ana"))->hasAction(createRoutine));
  EXPECT_FALSE(rowOf(*screen, QStringLiteral("bruno"))->hasAction(createRoutine));
  auto bruno = rowOf(*screen, QStringLiteral("bruno"));
  EXPECT_EQ(bruno->actionLabel(openClient), QStringLiteral("Open client"));
  EXPECT_EQ(bruno->actionAccessibleName(openClient), QStringLiteral("Open client Bruno Neri"));

  // Each action click emits navigate once with its route. Open client gives /clients/<id>; Create
  // routine gives /routines/new with the client as a query parameter.
  QSignalSpy navigate(screen.get(), &DashboardScreen::navigate);
  EXPECT_TRUE(bruno->click(openClient));
  EXPECT_TRUE(rowOf(*screen, QStringLiteral("ana"))->click(createRoutine));
  ASSERT_EQ(navigate.size(), 2);
  EXPECT_EQ(navigate[0][0].toString(), QStringLiteral("/clients/bruno"));
  EXPECT_EQ(navigate[1][0].toString(), QStringLiteral("/routines/new?clientId=ana"));
}

TEST_F(DashboardScreenTest, FiguresAndPreviewsCountWhatTheStoresHold) {
  seedAccount();
  signIn();
  auto screen = openDashboard();

  const auto value = [&](const char* tile) {
    return screen->findChild<kit::Card*>(QString::fromLatin1(tile))->findChild<QLabel*>(QStringLiteral("figureValue"))
        ->text();
  };
  EXPECT_EQ(value("clientsFigure"), QStringLiteral("9"));  // pending and inactive count here
  // All six routines, including the inactive and the unassigned ones. Only the four assigned
  // active routines count in the next figure.
  EXPECT_EQ(value("routinesFigure"), QStringLiteral("6"));
  EXPECT_EQ(value("activeRoutinesFigure"), QStringLiteral("4"));

  // Latest five active clients, newest acceptance first; pending and inactive never show.
  QStringList latest;
  auto* clientsCard = screen->findChild<kit::Card*>(QStringLiteral("myClientsCard"));
  // findChildren also returns rows that exist but are hidden, so only the visible ones are
  // collected.
  for (auto* row : clientsCard->findChildren<QPushButton*>(QStringLiteral("dashboardListRow"))) {
    if (row->isVisible()) latest << row->property("clientId").toString();
  }
  EXPECT_EQ(latest, (QStringList{QStringLiteral("ana"), QStringLiteral("bruno"), QStringLiteral("carla"),
                                 QStringLiteral("dario"), QStringLiteral("elena")}));

  QStringList routines;
  auto* routinesCard = screen->findChild<kit::Card*>(QStringLiteral("latestRoutinesCard"));
  for (auto* row : routinesCard->findChildren<QPushButton*>(QStringLiteral("dashboardListRow"))) {
    if (row->isVisible()) routines << row->accessibleName();
  }
  // Routines created 1 to 5 days back, newest first. r-template at 6 days is the sixth and is left
  // out.
  EXPECT_EQ(routines, (QStringList{QStringLiteral("Routine r-bruno, Active"), QStringLiteral("Routine r-carla, Active"),
                                   QStringLiteral("Routine r-dario, Active"), QStringLiteral("Routine r-elena, Active"),
                                   QStringLiteral("Routine r-bea-old, Inactive")}));

  // The active-routines figure card, the first client row and "View all" each emit one route.
  QSignalSpy navigate(screen.get(), &DashboardScreen::navigate);
  QTest::mouseClick(screen->findChild<kit::Card*>(QStringLiteral("activeRoutinesFigure")), Qt::LeftButton);
  QTest::mouseClick(clientsCard->findChildren<QPushButton*>(QStringLiteral("dashboardListRow")).value(0),
                    Qt::LeftButton);
  QTest::mouseClick(clientsCard->findChild<QPushButton*>(QStringLiteral("viewAllLink")), Qt::LeftButton);
  ASSERT_EQ(navigate.size(), 3);
  EXPECT_EQ(navigate[0][0].toString(), QStringLiteral("/routines"));
  EXPECT_EQ(navigate[1][0].toString(), QStringLiteral("/clients/ana"));
  EXPECT_EQ(navigate[2][0].toString(), QStringLiteral("/clients"));
}

// Elena's only reason is her hard ratings, so marking them seen removes her line.
TEST_F(DashboardScreenTest, HardBadgeGoesOnceTheClientWasOpenedAndComesBackForANewRating) {
  seedAccount();
  signIn();
  auto screen = openDashboard();
  ASSERT_NE(rowOf(*screen, QStringLiteral("elena")), nullptr);

  // What the client's screen does when it opens: its current hard ratings are seen.
  clients::markHardRatingsSeen(
      s.ctx->settings(), kTrainer, QStringLiteral("elena"),
      clients::loadLogsByClient(db(), {QStringLiteral("elena")}).value(QStringLiteral("elena")),
      clients::AdherenceClock(s.clock->nowMs()));
  // The old screen is destroyed before the new one is built, so only one dashboard is open.
  screen.reset();
  screen = openDashboard();  // coming back builds the screen again
  EXPECT_EQ(rowOf(*screen, QStringLiteral("elena")), nullptr);

  // A new hard log from today brings the line back with a count of one. The two ratings already
  // seen are not counted again.
  log(QStringLiteral("elena-3"), QStringLiteral("elena"), 0, "hard");
  // Recomputes attention on the open screen without rebuilding it.
  screen->retryAttention();
  ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf(*screen, QStringLiteral("elena")) != nullptr; }, 5000));
  EXPECT_EQ(lines(*screen).back(), (Line{QStringLiteral("Elena Sala"), {QStringLiteral("1 hard-rated lift this week")}}));
}

TEST_F(DashboardScreenTest, FailingReadShowsTheErrorUntilTryAgainSucceeds) {
  seedAccount();
  signIn();
  // Renaming the logs table makes the attention read fail, while the clients and routines stores
  // still have their tables.
  db().execute(QStringLiteral("ALTER TABLE exercise_logs RENAME TO exercise_logs_away"));
  auto screen = openDashboard();
  EXPECT_EQ(screen->attention().kind, clients::AttentionResult::Kind::Error);
  auto* message = screen->findChild<QLabel*>(QStringLiteral("attentionErrorText"));
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->text(), QStringLiteral("Couldn't check your clients. Try again."));
  // The figures still show what the stores hold.
  EXPECT_TRUE(screen->findChild<kit::Card*>(QStringLiteral("clientsFigure"))->isVisible());

  // The table gets its name back before Try Again, so the retry reads the full data and again
  // finds the six lines.
  db().execute(QStringLiteral("ALTER TABLE exercise_logs_away RENAME TO exercise_logs"));
  auto* retry = screen->findChild<QPushButton*>(QStringLiteral("attentionRetryButton"));
  ASSERT_NE(retry, nullptr);
  EXPECT_EQ(retry->text(), QStringLiteral("Try Again"));
  QTest::mouseClick(retry, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->attention().kind == clients::AttentionResult::Kind::List; }, 5000));
  EXPECT_EQ(lines(*screen).size(), 6u);
}

TEST_F(DashboardScreenTest, TrainerWithoutNameOrClientsIsGreetedAndAllGood) {
  // A trainer without a name is greeted with "Trainer" in place of a name.
  signIn(std::nullopt);
  client(QStringLiteral("zoe"), QStringLiteral("Zoe Pending"), QStringLiteral("pending"));
  // The store is loaded before the screen opens. Zoe is pending, so she counts as a client but
  // needs no attention and is left out of the clients preview.
  runTask(s.ctx->clients().loadClients(kTrainer));
  auto screen = openDashboard();
  EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("dashboardHeading"))->text(), QStringLiteral("Welcome, Trainer"));
  EXPECT_EQ(screen->attention().kind, clients::AttentionResult::Kind::AllGood);
  EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("attentionAllGoodText"))->text(),
            QStringLiteral("All your clients are on track."));
  EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("noClientsText"))->text(),
            QStringLiteral("You don't have any clients yet"));
  EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("noRoutinesText"))->text(), QStringLiteral("No routines yet"));
}

TEST_F(DashboardScreenTest, ANewlyActiveRelationIsPickedUpWithoutReopening) {
  signIn();
  auto screen = openDashboard();
  EXPECT_EQ(screen->attention().kind, clients::AttentionResult::Kind::AllGood);
  // The relation is added after the dashboard is open. Reloading the client store is enough for
  // attention to switch from AllGood to a list.
  client(QStringLiteral("nina"), QStringLiteral("Nina Nuova"));
  runTask(s.ctx->clients().loadClients(kTrainer));
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->attention().kind == clients::AttentionResult::Kind::List; }, 5000));
  EXPECT_EQ(lines(*screen), (std::vector<Line>{{QStringLiteral("Nina Nuova"), {QStringLiteral("No active routine")}}}));
}

TEST_F(DashboardScreenTest, AStartUpDashboardComputesItsListOnlyOnceItHasBeenPainted) {
  seedAccount();
  signIn();
  // Both screens get the same stores and differ only in whether attention waits for the first
  // paint.
  const auto deps = [&](bool afterPaint) {
    clients::DashboardDeps d{s.ctx->auth(),     s.ctx->clients(),    s.ctx->routines(), s.ctx->database(),
                             s.ctx->settings(), s.ctx->translator(), s.ctx->clock()};
    d.attentionAfterFirstPaint = afterPaint;
    return d;
  };
  using Kind = clients::AttentionResult::Kind;
  // Returning to the dashboard: the list is ready before anything is painted, so no
  // placeholder lines flash.
  DashboardScreen again(deps(false));
  ASSERT_TRUE(QTest::qWaitFor([&] { return again.attention().kind == Kind::List; }, 5000));

  DashboardScreen atStart(deps(true));
  // Still hidden 50 ms later, so with the flag on it stays Loading and shows the placeholder.
  QTest::qWait(50);
  EXPECT_EQ(atStart.attention().kind, Kind::Loading);
  EXPECT_NE(atStart.findChild<QWidget*>(QStringLiteral("attentionPlaceholder")), nullptr);
  atStart.resize(1000, 700);
  atStart.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return atStart.attention().kind == Kind::List; }, 5000));
  EXPECT_EQ(lines(atStart).size(), 6u);
}

// At start-up the first frame is drawn from counts and the latest lines; the stores read their
// whole lists only once it is painted, and what shows does not change when they land.
TEST_F(DashboardScreenTest, AStartUpDashboardReadsTheWholeListsOnlyAfterItsFirstPaint) {
  seedAccount();
  signIn();
  // Collects the figure values and the row names from the three cards, in widget order, to compare
  // screens.
  const auto shown = [](const QWidget& screen) {
    QStringList out;
    for (const char* card : {"overviewFigures", "myClientsCard", "latestRoutinesCard"}) {
      const auto* parent = screen.findChild<QWidget*>(QString::fromLatin1(card));
      for (const QLabel* label : parent->findChildren<QLabel*>()) {
        if (label->objectName() == u"figureValue" || label->objectName() == u"rowName") out.append(label->text());
      }
    }
    return out;
  };
  clients::DashboardDeps deps{s.ctx->auth(),     s.ctx->clients(),    s.ctx->routines(), s.ctx->database(),
                              s.ctx->settings(), s.ctx->translator(), s.ctx->clock()};
  deps.attentionAfterFirstPaint = true;
  deps.storesAfterFirstPaint = true;
  DashboardScreen atStart(deps);
  QTest::qWait(50);
  // Before any paint both stores are still empty, yet the figures read 9, 6 and 4 and the preview
  // names are shown.
  EXPECT_TRUE(s.ctx->clients().state().clients.empty());
  EXPECT_TRUE(s.ctx->routines().state().routines.isEmpty());
  const QStringList first = shown(atStart);
  EXPECT_EQ(first.mid(0, 3), (QStringList{QStringLiteral("9"), QStringLiteral("6"), QStringLiteral("4")}));
  EXPECT_TRUE(first.contains(QStringLiteral("Ana Ruiz")));
  EXPECT_TRUE(first.contains(QStringLiteral("Routine r-bruno")));

  atStart.resize(1000, 700);
  atStart.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return atStart.attention().kind == clients::AttentionResult::Kind::List; }, 5000));
  QCoreApplication::processEvents();
  // After the paint the stores hold all 9 relations and all 6 routines. What is shown stays the
  // same, and it matches a dashboard built from the full lists.
  EXPECT_EQ(s.ctx->clients().state().clients.size(), 9u);
  EXPECT_EQ(s.ctx->routines().state().routines.size(), 6);
  EXPECT_EQ(shown(atStart), first);
  EXPECT_EQ(lines(atStart).size(), 6u);
  EXPECT_EQ(shown(*openDashboard()), first) << "a dashboard built from the whole lists";
}

TEST_F(DashboardScreenTest, ALongListShowsItsFirstLinesAtOnceAndTheRestInOrderWithoutRepeats) {
  signIn();
  // Sixty clients with no routine, so every one has a line.
  for (int i = 0; i < 60; ++i) {
    // Padded to two digits (7 becomes "07"), so name order matches number order from c00 to c59.
    const QString id = QStringLiteral("c%1").arg(i, 2, 10, QLatin1Char('0'));
    client(id, QStringLiteral("Client ") + id);  // no routine: every one needs attention
  }
  auto screen = std::make_unique<DashboardScreen>(clients::DashboardDeps{
      s.ctx->auth(), s.ctx->clients(), s.ctx->routines(), s.ctx->database(), s.ctx->settings(),
      s.ctx->translator(), s.ctx->clock()});
  // Counts finished renders of the attention list; cleared before the language change so only the
  // next render is awaited.
  QSignalSpy rendered(screen.get(), &DashboardScreen::attentionRendered);
  screen->resize(1000, 700);
  screen->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->attention().kind == clients::AttentionResult::Kind::List; }, 5000));
  // Only a screenful is on show; the rest scrolls inside the card.
  const auto built = [&] { return test::visibleRows(attentionList(*screen)); };
  // At least 8 rows are on show at once, and fewer than all 60.
  EXPECT_GE(built(), 8);
  EXPECT_LT(built(), 60);

  // A new render while lines are still being added starts over instead of adding to them.
  s.ctx->translator().setLanguage(QStringLiteral("es"));
  rendered.clear();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !rendered.isEmpty(); }, 5000));
  // A short wait after the render signal lets the last rows settle before they are read.
  QTest::qWait(20);
  const std::vector<Line> shown = lines(*screen);
  ASSERT_EQ(shown.size(), 60u);
  for (int i = 0; i < 60; ++i)
    EXPECT_EQ(shown[std::size_t(i)].name, QStringLiteral("Client c%1").arg(i, 2, 10, QLatin1Char('0')));
  s.ctx->translator().setLanguage(QStringLiteral("en"));
}

// Pictures of the frame with the dashboard, and with the inbox panel open, in both
// schemes and every language, to /tmp/shots for checking by eye.
TEST_F(DashboardScreenTest, PicturesInBothSchemesAndEveryLanguage) {
  seedAccount();
  signIn();
  const qint64 nowMs = s.clock->nowMs();
  // Puts one inbox item into the store for the trainer, timed minutesAgo back from the pinned
  // clock.
  const auto notify = [&](const char* id, const char* type, QJsonObject payload, qint64 minutesAgo) {
    runTask(s.ctx->inbox().receive(kTrainer, QString::fromLatin1(type), payload, [] { return true; },
                                   QString::fromLatin1(id), nowMs - minutesAgo * 60'000));
  };
  // Times 3 days, 20 hours, 95 minutes and 4 minutes back give the panel a range of relative times
  // to show.
  notify("n1", "client_inactive",
         QJsonObject{{QStringLiteral("clientName"), QStringLiteral("Carla Conti")}, {QStringLiteral("days"), 9}}, 3 * 24 * 60);
  notify("n2", "weekly_training_report",
         QJsonObject{{QStringLiteral("completedWorkouts"), 14}, {QStringLiteral("activeClients"), 5}}, 20 * 60);
  notify("n3", "client_completed_workout",
         QJsonObject{{QStringLiteral("clientName"), QStringLiteral("Bruno Neri")},
                     {QStringLiteral("routineName"), QStringLiteral("Push Pull Legs")},
                     {QStringLiteral("dayName"), QStringLiteral("Push")},
                     {QStringLiteral("weekday"), 1}},
         95);
  notify("n4", "client_hard_rating",
         QJsonObject{{QStringLiteral("clientName"), QStringLiteral("Elena Sala")},
                     {QStringLiteral("exerciseName"), QStringLiteral("Back squat")}},
         4);
  // One item is marked read, so the pictures show read and unread items side by side.
  runTask(s.ctx->inbox().markRead(kTrainer, QStringLiteral("n2")));

  QWidget window;
  window.resize(1200, 800);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  // The frame hosts the dashboard, and the inbox panel is parented to the same window, so both are
  // in each grab.
  auto* frame = new shell::Frame(shell::FrameDeps{s.ctx->auth(), s.ctx->syncStatus(), s.ctx->appearance(),
                                                  s.ctx->inbox(), s.ctx->connectivity(), s.ctx->translator(),
                                                  s.ctx->clock(), {}},
                                 &window);
  layout->addWidget(frame);
  auto* screen = new DashboardScreen(clients::DashboardDeps{s.ctx->auth(), s.ctx->clients(), s.ctx->routines(),
                                                            s.ctx->database(), s.ctx->settings(), s.ctx->translator(),
                                                            s.ctx->clock()});
  frame->setContent(screen);
  auto* inbox = new notifications::InboxPanel(s.ctx->inbox(), s.ctx->translator(), s.ctx->clock(), &window);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The pictures start only once the attention lines exist.
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->attention().kind == clients::AttentionResult::Kind::List; }, 5000));

  QDir().mkpath(QStringLiteral("/tmp/shots"));
  // 2 schemes × 3 languages give 6 combinations, each saving a dashboard picture and an inbox
  // picture.
  for (const bool dark : {false, true}) {
    // The appearance store and the application theme are both switched, so the frame and every
    // other widget use the same scheme.
    s.ctx->appearance().setTheme(dark ? desktop::ThemeMode::Dark : desktop::ThemeMode::Light);
    kit::Theme(dark).apply(*qApp);
    for (const char* language : {"en", "es", "it"}) {
      s.ctx->translator().setLanguage(QString::fromLatin1(language));
      const QString name = (dark ? QStringLiteral("dark-") : QStringLiteral("light-")) + QString::fromLatin1(language);
      QTest::qWait(50);  // let the new lines show and the skeleton pulse settle
      EXPECT_TRUE(window.grab().save(QStringLiteral("/tmp/shots/dashboard-") + name + QStringLiteral(".png")));
      // The inbox picture is taken only when the panel is fully open (reveal 1.0). The panel is
      // fully closed (reveal 0.0) before the next language, so the next dashboard picture does not
      // include it.
      inbox->open();
      EXPECT_TRUE(QTest::qWaitFor([&] { return inbox->reveal() >= 1.0; }, 2000));
      EXPECT_TRUE(window.grab().save(QStringLiteral("/tmp/shots/inbox-") + name + QStringLiteral(".png")));
      inbox->close();
      EXPECT_TRUE(QTest::qWaitFor([&] { return inbox->reveal() <= 0.0; }, 2000));
    }
  }
  // The language is set back to English after the loop.
  s.ctx->translator().setLanguage(QStringLiteral("en"));
}

}  // namespace
