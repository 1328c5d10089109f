// The client detail over a real local mirror (the backend is unreachable, so anything that
// would call it shows): the adherence line and week strip on a Thursday, the hard ratings
// recorded as seen, the date filter with only a "to" date, both exports read back, assigning
// and activating with and without a gym, sharing off without a backend call, and the
// not-found state.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QScrollArea>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <ctime>

#include "support/ui/ShellFixture.h"
#include "accounts/AuthStore.h"
#include "clients/ClientDetailScreen.h"
#include "clients/DayStrip.h"
#include "clients/ProgressCard.h"
#include "clients/seen_hard_ratings.h"
#include "i18n/Translator.h"
#include "kit/Button.h"
#include "kit/ChartWidget.h"
#include "kit/DataTable.h"
#include "kit/EmptyState.h"
#include "kit/Theme.h"
#include "kit/Toasts.h"
#include "lib/db/Database.h"
#include "lib/db/LocalDatabase.h"
#include "lib/util/KeyValueStore.h"
#include "routines/RoutineStore.h"
#include "support/LocalRows.h"
#include "support/RunTask.h"

using namespace novaro;
using novaro::clients::ClientDetailScreen;
using novaro::test::runTask;

namespace {

const QString kTrainer = QStringLiteral("trainer-1");

qint64 at(int day, int hour, int minute = 0) {
  return QDateTime(QDate(2026, 6, day), QTime(hour, minute)).toSecsSinceEpoch();
}

class ClientDetailScreenTest : public ::testing::Test {
 protected:
  // The clock is pinned to Thursday 18 June 2026 at noon, so the week strip, the adherence line
  // and the "tomorrow" log all resolve against one fixed day. The trainer profile is inserted and
  // loaded into auth before any screen opens, and the temporary downloads folder must exist
  // because every export writes into it.
  void SetUp() override {
    // Thursday at noon.
    s.clock->set(QDateTime(QDate(2026, 6, 18), QTime(12, 0)));
    ASSERT_TRUE(s.ctx->database().initializeDatabase());
    kit::Theme::light().apply(*qApp);
    profile(kTrainer, QStringLiteral("trainer"), QStringLiteral("Marta Rossi"));
    runTask(s.ctx->auth().loadProfile(kTrainer));
    ASSERT_TRUE(downloads.isValid());
  }

  // Raw access to the local mirror, used to seed rows and to read back what the screen wrote.
  db::Database& db() { return s.ctx->database().getDb(); }

  void profile(const QString& id, const QString& role, const std::optional<QString>& name) {
    test::insert(db(), test::ProfileRow{.id = id, .fullName = name, .role = role});
  }
  // Adds a client profile and a relation to kTrainer; share sets the cross-data flag the nutrition
  // section checks, and gym feeds the assign rule exercised in
  // AssignThenActivateFollowsTheGymRule.
  void client(const QString& id, const QString& name, bool share = true, const std::optional<QString>& gym = {}) {
    profile(id, QStringLiteral("client"), name);
    test::insert(db(), test::RelationRow{
                           .professionalId = kTrainer, .clientId = id, .shareCrossData = share, .gymId = gym});
  }
  // A null clientId leaves the routine unassigned, which is how the assign test gets a backlog
  // entry. Day rows get ids "<id>-d0", "<id>-d1" and so on, with order 0..days-1; an active
  // routine with 3 days makes the weekly target 3 in "2/3 sessions".
  void routine(const QString& id, const std::optional<QString>& clientId, bool active, int days = 0) {
    test::insert(db(), test::RoutineRow{.id = id,
                                        .trainerId = kTrainer,
                                        .clientId = clientId,
                                        .name = QStringLiteral("Routine ") + id,
                                        .isActive = active});
    for (int d = 0; d < days; ++d)
      test::insert(db(), test::DayRow{.id = id + QStringLiteral("-d") + QString::number(d),
                                      .routineId = id,
                                      .dayName = QStringLiteral("Day"),
                                      .order = d});
  }
  // Each log records 3 sets of "10" reps, which the logs table shows as "3x10" above any per-set
  // lines.
  void log(const QString& id, const QString& clientId, qint64 when, const char* difficulty = "medium",
           const std::optional<QString>& notes = std::nullopt) {
    test::insert(db(), test::ExerciseLogRow{.id = id,
                                            .clientId = clientId,
                                            .completedAt = when,
                                            .difficultyLevel = QString::fromLatin1(difficulty),
                                            .actualSets = 3,
                                            .actualReps = QStringLiteral("10"),
                                            .notes = notes});
  }

  // Each call builds a new host, and assigning the unique_ptr destroys the previous host together
  // with its screen, so one test can open several clients in turn. Toasts and the export modals
  // are looked up on the host rather than on the screen.
  ClientDetailScreen* open(const QString& clientId) {
    host = std::make_unique<QWidget>();
    host->resize(1200, 900);
    new kit::Toasts(host.get());
    auto* layout = new QVBoxLayout(host.get());
    clients::ClientDetailDeps deps{s.ctx->auth(), s.ctx->clients(), s.ctx->routines(), s.ctx->exerciseLogs(),
                                   s.ctx->database(), s.ctx->backend(), s.ctx->settings(), s.ctx->translator(),
                                   s.ctx->clock()};
    // Recorders replace opening a window and launching a file, so the tests can assert the
    // requested id or path; openPath reports success by returning true.
    deps.openInNewWindow = [this](const QString& id) { windowsAsked << id; };
    deps.openPath = [this](const QString& path) {
      opened << path;
      return true;
    };
    // Exports are saved here, which lets the tests check returned paths with startsWith.
    deps.downloadFolder = downloads.path();
    screen = new ClientDetailScreen(deps, clientId, host.get());
    layout->addWidget(screen);
    host->show();
    return screen;
  }

  // Waits for the first load of the client's logs.
  void waitForLogs() {
    // Fails the test if the first load takes more than 5 s; the following processEvents lets
    // queued widget updates land before labels and tables are read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->logsLoadedOnce(); }, 5000));
    QCoreApplication::processEvents();
  }

  // Holds the clock, the local database and the stores that every deps struct is built from.
  test::ShellContext s;
  QTemporaryDir downloads;
  std::unique_ptr<QWidget> host;
  ClientDetailScreen* screen = nullptr;
  QStringList windowsAsked;
  QStringList opened;
};

// June 15 is Monday and June 14 is Sunday, so the 7-day strip runs from Friday 12 to Thursday 18.
// The June 2 hard log falls outside that window.
TEST_F(ClientDetailScreenTest, AdherenceLineStripAndTheHardRatingsSeen) {
  client(QStringLiteral("ana"), QStringLiteral("Ana Ruiz"));
  routine(QStringLiteral("r-ana"), QStringLiteral("ana"), true, 3);
  log(QStringLiteral("mon-am"), QStringLiteral("ana"), at(15, 9), "hard");
  log(QStringLiteral("mon-pm"), QStringLiteral("ana"), at(15, 18), "hard");
  log(QStringLiteral("wed"), QStringLiteral("ana"), at(17, 7));
  log(QStringLiteral("last-sun"), QStringLiteral("ana"), at(14, 10), "easy");
  log(QStringLiteral("old-hard"), QStringLiteral("ana"), at(2, 10), "hard");
  // Seen before: one that aged out and one still recent.
  s.ctx->settings().setValue(clients::seenHardRatingsKey(kTrainer),
                             QStringLiteral(R"({"ana":["old-hard","mon-am"],"bo":["x"]})"));
  // Opened only after the seen list is stored, so the screen reads it on its first load.
  open(QStringLiteral("ana"));
  waitForLogs();

  // Monday's two logs and Wednesday's log give 2 sessions, because Sunday belongs to the previous
  // week; the 3 comes from the routine's three days. Wednesday is the latest log, one day before
  // Thursday, and the two Monday hard logs are counted even though mon-am was already seen.
  EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("clientNameLabel"))->text(), QStringLiteral("Ana Ruiz"));
  EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("adherenceLineLabel"))->text(),
            QStringLiteral("This week 2/3 sessions · last workout 1d ago · <b>2 hard-rated lifts</b>"));
  const auto* strip = screen->findChild<clients::DayStrip*>(QStringLiteral("dayStrip"));
  ASSERT_EQ(strip->days().size(), 7u);
  QStringList names;
  // Cells come oldest first, so the last one is today; two hard logs on Monday make that cell
  // "hard session", while Sunday's easy log counts only as trained.
  for (auto* cell : strip->findChildren<QWidget*>(QStringLiteral("dayStripCell"))) names << cell->accessibleName();
  EXPECT_EQ(names, (QStringList{"Fri: no workout", "Sat: no workout", "Sun: trained", "Mon: hard session",
                                "Tue: no workout", "Wed: trained", "Thu: no workout"}));
  EXPECT_TRUE(strip->days().back().isToday);

  // Exactly the current recent hard ratings; other clients' lists untouched.
  const auto seen = clients::loadSeenHardRatings(s.ctx->settings(), kTrainer);
  const QStringList anaSeen = seen.value(QStringLiteral("ana"));
  EXPECT_EQ(QSet<QString>(anaSeen.begin(), anaSeen.end()), (QSet<QString>{"mon-am", "mon-pm"}));
  EXPECT_EQ(seen.value(QStringLiteral("bo")), QStringList{QStringLiteral("x")});

  // The click only reaches the recorder, which must see exactly one request carrying the client
  // id.
  QTest::mouseClick(screen->findChild<kit::Button*>(QStringLiteral("openInNewWindowButton")), Qt::LeftButton);
  EXPECT_EQ(windowsAsked, QStringList{QStringLiteral("ana")});
}

TEST_F(ClientDetailScreenTest, ProgressCardBetweenAdherenceAndRoutinesFromTheLocalLogs) {
  client(QStringLiteral("ana"), QStringLiteral("Ana Ruiz"));
  routine(QStringLiteral("r-ana"), QStringLiteral("ana"), true, 3);
  log(QStringLiteral("mon"), QStringLiteral("ana"), at(15, 9));
  log(QStringLiteral("wed"), QStringLiteral("ana"), at(17, 7));
  // June 19 is after the pinned Thursday, so this log must not count toward this week.
  log(QStringLiteral("fri"), QStringLiteral("ana"), at(19, 9));  // tomorrow
  open(QStringLiteral("ana"));
  waitForLogs();

  clients::ProgressCard* card = screen->progressCard();
  QLayout* page = card->parentWidget()->layout();
  // The layout indexes prove the order adherence card, progress card, routines card within one
  // page layout.
  EXPECT_EQ(page->indexOf(card), page->indexOf(screen->findChild<QWidget*>(QStringLiteral("adherenceCard"))) + 1);
  EXPECT_EQ(page->indexOf(screen->findChild<QWidget*>(QStringLiteral("routinesCard"))), page->indexOf(card) + 1);

  // This week's sessions against the active routine's three days; tomorrow's log left out.
  ASSERT_TRUE(QTest::qWaitFor([&] { return card->consistencyChart()->data().series.size() == 2; }, 5000));
  // Series 0 ends at this week's 2 sessions (Monday and Wednesday), and series 1 ends at the
  // routine's 3 days.
  EXPECT_DOUBLE_EQ(card->consistencyChart()->data().series[0].points.back().y, 2);
  EXPECT_DOUBLE_EQ(card->consistencyChart()->data().series[1].points.back().y, 3);

  // The saved image is offered as the exports are.
  const QString path = card->saveImage();
  EXPECT_TRUE(path.startsWith(downloads.path()));
  EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("progress-Ana Ruiz"))) << path.toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return host->findChild<QWidget*>(QStringLiteral("exportSavedModal")) != nullptr; },
                              2000));
}

TEST_F(ClientDetailScreenTest, DateFilterWithOnlyAToDateAndBothExportsReadBack) {
  client(QStringLiteral("ana"), QStringLiteral("Ana Ruiz"));
  // This log is one minute before midnight on the 10th and carries padded notes; the next log is
  // one minute after midnight on the 11th. Together they pin the inclusive end of a "to"-only
  // filter.
  log(QStringLiteral("d10"), QStringLiteral("ana"), at(10, 23, 59), "hard", QStringLiteral("  Knee felt =odd  "));
  log(QStringLiteral("d11"), QStringLiteral("ana"), at(11, 0, 1));
  log(QStringLiteral("d05"), QStringLiteral("ana"), at(5, 8));
  // Two set logs for d10, the second without a weight, feed the per-set lines of the sets column.
  test::insert(db(), test::SetLogRow{.id = QStringLiteral("s1"), .clientId = QStringLiteral("ana"),
                                     .exerciseLogId = QStringLiteral("d10"), .setNumber = 1, .actualReps = 10,
                                     .actualWeight = QStringLiteral("40 kg")});
  test::insert(db(), test::SetLogRow{.id = QStringLiteral("s2"), .clientId = QStringLiteral("ana"),
                                     .exerciseLogId = QStringLiteral("d10"), .setNumber = 2, .actualReps = 8});
  open(QStringLiteral("ana"));
  waitForLogs();
  // Logs are listed newest first.
  EXPECT_EQ(screen->logsTable()->displayedKeys(), (QStringList{"d11", "d10", "d05"}));

  // With no "from" date, a "to" date of the 10th keeps d10 (23:59) and d05 but drops d11 (00:01 on
  // the 11th).
  screen->setDateFilter(std::nullopt, QDate(2026, 6, 10));
  EXPECT_EQ(screen->logsTable()->displayedKeys(), (QStringList{"d10", "d05"}));
  auto* model = screen->logsTable()->view()->model();
  // Column 3 shows the planned "3x10", then one line per set; a set without a weight shows only
  // its reps.
  EXPECT_EQ(model->index(0, 3).data(Qt::AccessibleTextRole).toString(),
            QStringLiteral("3x10\nSet 1: 10 × 40 kg\nSet 2: 8"));
  // Notes are trimmed and prefixed in column 5, and a log without notes shows "—". Column 2 shows
  // "—" because no exercise is linked to these logs.
  EXPECT_EQ(model->index(0, 5).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Notes: Knee felt =odd"));
  EXPECT_EQ(model->index(1, 5).data(Qt::AccessibleTextRole).toString(), QStringLiteral("—"));
  EXPECT_EQ(model->index(0, 2).data(Qt::AccessibleTextRole).toString(), QStringLiteral("—"));  // exercise unknown

  // The CSV takes the client's name and reads back as a header plus one line per filtered log; its
  // set cell uses the compact "10×40 kg" form rather than the table's spaced "10 × 40 kg".
  const QString csvPath = screen->exportCsv();
  EXPECT_EQ(QFileInfo(csvPath).fileName(), QStringLiteral("logs-Ana Ruiz.csv"));
  QFile csv(csvPath);
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(csv.readAll()).split(u'\n');
  ASSERT_EQ(lines.size(), 3);  // header and the two filtered logs
  EXPECT_TRUE(lines[1].contains(QStringLiteral("10×40 kg"))) << lines[1].toStdString();
  // The saved file is offered; opening it goes through the opener.
  auto* openFile = host->findChild<kit::Button*>(QStringLiteral("openFileButton"));
  ASSERT_NE(openFile, nullptr);
  QTest::mouseClick(openFile, Qt::LeftButton);
  EXPECT_EQ(opened, QStringList{QFileInfo(csvPath).absoluteFilePath()});

  const QString xlsxPath = screen->exportXlsx();
  EXPECT_EQ(QFileInfo(xlsxPath).fileName(), QStringLiteral("logs-Ana Ruiz.xlsx"));
  // Needs an unzip binary on PATH; -p prints one archive member to stdout. The same QProcess is
  // restarted for the second member once the first run has finished.
  QProcess unzip;
  unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), xlsxPath, QStringLiteral("xl/workbook.xml")});
  ASSERT_TRUE(unzip.waitForFinished(30000));
  // The workbook names its sheet after the client, and sheet1 holds 3 rows: the header and the two
  // filtered logs.
  EXPECT_TRUE(unzip.readAllStandardOutput().contains("name=\"Ana Ruiz\""));
  unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), xlsxPath, QStringLiteral("xl/worksheets/sheet1.xml")});
  ASSERT_TRUE(unzip.waitForFinished(30000));
  EXPECT_EQ(unzip.readAllStandardOutput().count("<row "), 3);
}

TEST_F(ClientDetailScreenTest, AClientTheStoreHoldsShowsAtOnceAndIsReloadedOncePainted) {
  client(QStringLiteral("ana"), QStringLiteral("Ana Ruiz"));
  // The store is loaded before the rename, so it still holds the old name when the screen opens.
  runTask(s.ctx->clients().loadClients(kTrainer));
  // Renamed in the mirror after the store read it.
  db().execute(QStringLiteral("UPDATE profiles SET full_name = 'Ana Ruiz Vidal' WHERE id = 'ana'"));
  open(QStringLiteral("ana"));
  auto* name = screen->findChild<QLabel*>(QStringLiteral("clientNameLabel"));
  // Right after open, before any event loop turn, the screen already shows the store's copy and
  // counts its logs as loaded; the wait then sees the reload bring in the mirror's new name.
  EXPECT_EQ(name->text(), QStringLiteral("Ana Ruiz"));
  EXPECT_TRUE(screen->logsLoadedOnce());
  ASSERT_TRUE(QTest::qWaitFor([&] { return name->text() == QStringLiteral("Ana Ruiz Vidal"); }, 5000));
}

TEST_F(ClientDetailScreenTest, AWindowAsNarrowAsADetachedOneKeepsEveryCardWholeInEachLanguage) {
  client(QStringLiteral("ana"), QStringLiteral("Ana Ruiz"));
  routine(QStringLiteral("r-ana"), QStringLiteral("ana"), true, 3);
  routine(QStringLiteral("backlog"), std::nullopt, false);
  log(QStringLiteral("mon"), QStringLiteral("ana"), at(15, 9), "hard", QStringLiteral("Knee fine"));
  log(QStringLiteral("wed"), QStringLiteral("ana"), at(17, 7));
  open(QStringLiteral("ana"));
  waitForLogs();
  // What a 1100-pixel client window leaves the screen beside the navigation.
  host->resize(800, 900);
  auto* scroll = screen->findChild<QScrollArea*>(QStringLiteral("clientDetailScroll"));
  ASSERT_NE(scroll, nullptr);
  // For each language the scroll content's minimum width must fit the viewport, so no card is
  // wider than what is shown.
  for (const char* language : {"en", "es", "it"}) {
    s.ctx->translator().setLanguage(QString::fromLatin1(language));
    QCoreApplication::processEvents();
    EXPECT_LE(scroll->widget()->minimumSizeHint().width(), scroll->viewport()->width()) << language;
  }
  s.ctx->translator().setLanguage(QStringLiteral("en"));
}

TEST_F(ClientDetailScreenTest, TheDateColumnShowsTheLocalDayTheFilterUses) {
  // East of UTC a workout just after local midnight is still the day before in UTC.
  const QByteArray zone = qgetenv("TZ");
  qputenv("TZ", QByteArray("Europe/Madrid"));
  tzset();
  // Restores the previous TZ, or unsets it if none was set, and calls tzset so later tests use the
  // original zone even if an assertion returns early.
  const auto restore = qScopeGuard([zone] {
    if (zone.isNull()) {
      qunsetenv("TZ");
    } else {
      qputenv("TZ", zone);
    }
    tzset();
  });
  client(QStringLiteral("ana"), QStringLiteral("Ana Ruiz"));
  // at() runs after the zone change, so the timestamp is 00:30 Madrid time.
  log(QStringLiteral("late"), QStringLiteral("ana"), at(11, 0, 30));
  open(QStringLiteral("ana"));
  waitForLogs();
  auto* model = screen->logsTable()->view()->model();
  // The date column shows the local day, the 11th, in the system locale's short format.
  EXPECT_EQ(model->index(0, 0).data(Qt::AccessibleTextRole).toString(),
            QLocale::system().toString(QDate(2026, 6, 11), QLocale::ShortFormat));
  // A filter ending on the 10th drops the log and one on the 11th keeps it, so the filter uses the
  // same local day as the column.
  screen->setDateFilter(std::nullopt, QDate(2026, 6, 10));
  EXPECT_TRUE(screen->logsTable()->displayedKeys().isEmpty());
  screen->setDateFilter(QDate(2026, 6, 11), QDate(2026, 6, 11));
  EXPECT_EQ(screen->logsTable()->displayedKeys(), QStringList{QStringLiteral("late")});
}

TEST_F(ClientDetailScreenTest, AssignThenActivateFollowsTheGymRule) {
  struct Case {
    std::optional<QString> gym;
    bool previousStaysActive;
  };
  // Without a gym, activating the assigned routine leaves the current one active; with gym-1 the
  // current one is deactivated. Each case opens its own client, and open() replaces the previous
  // host.
  for (const Case& c : {Case{std::nullopt, true}, Case{QStringLiteral("gym-1"), false}}) {
    const QString id = c.gym ? QStringLiteral("gymmer") : QStringLiteral("solo");
    client(id, QStringLiteral("Client ") + id, true, c.gym);
    routine(QStringLiteral("cur-") + id, id, true, 2);
    routine(QStringLiteral("back-") + id, std::nullopt, false);
    open(id);
    waitForLogs();
    // The picker is filled from the routine store's backlog, so the test waits for the backlog to
    // be non-empty before choosing an entry.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.ctx->routines().state().backlogRoutines.isEmpty(); }, 5000));
    QCoreApplication::processEvents();
    auto* picker = screen->findChild<QComboBox*>(QStringLiteral("assignRoutineComboBox"));
    auto* assign = screen->findChild<kit::Button*>(QStringLiteral("assignButton"));
    // Assign stays disabled until a backlog routine is picked; entries are found by their routine
    // id stored as item data.
    EXPECT_FALSE(assign->isEnabled());
    picker->setCurrentIndex(picker->findData(QString(QStringLiteral("back-") + id)));
    ASSERT_TRUE(assign->isEnabled());
    // The spy is created before the click, and the isEmpty check covers a signal that fires during
    // the click itself, before wait() would start listening.
    QSignalSpy finished(screen, &ClientDetailScreen::routineActionFinished);
    QTest::mouseClick(assign, Qt::LeftButton);
    ASSERT_TRUE(!finished.isEmpty() || finished.wait(5000));
    const auto active = [&](const QString& routineId) {
      return db().select(QStringLiteral("SELECT is_active, client_id FROM routines WHERE id = ?"), {QVariant(routineId)});
    };
    const auto assigned = active(QStringLiteral("back-") + id);
    ASSERT_EQ(assigned.size(), 1u);
    EXPECT_EQ(assigned[0].value(QStringLiteral("is_active")).toInt(), 1) << id.toStdString();
    EXPECT_EQ(assigned[0].value(QStringLiteral("client_id")).toString(), id);
    EXPECT_EQ(active(QStringLiteral("cur-") + id)[0].value(QStringLiteral("is_active")).toInt(),
              c.previousStaysActive ? 1 : 0)
        << id.toStdString();
    // After assigning, the picker is reset to its first entry, and both the current and the
    // assigned routine are listed.
    EXPECT_EQ(picker->currentIndex(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->routinesTable()->displayedKeys().size(), 2);
    if (c.gym) continue;

    // The painted action cell toggles without opening the routine: a click, then Space on it.
    QTableView* view = screen->routinesTable()->view();
    QSignalSpy opened(screen->routinesTable(), &kit::DataTable::rowActivated);
    const auto actionCell = [&](const QString& routineId) {
      // Column 2 of the row for routineId is the painted action cell; its row is looked up again
      // each time because the table can reorder after a toggle.
      return view->model()->index(static_cast<int>(screen->routinesTable()->displayedKeys().indexOf(routineId)), 2);
    };
    const QString back = QStringLiteral("back-") + id;
    ASSERT_TRUE(actionCell(back).isValid());
    EXPECT_EQ(actionCell(back).data().toString(), QStringLiteral("Deactivate Routine"));
    finished.clear();
    // A click on the action cell's centre deactivates the routine, and its label flips to
    // "Activate Routine" once events are processed.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(actionCell(back)).center());
    ASSERT_TRUE(!finished.isEmpty() || finished.wait(5000));
    EXPECT_EQ(active(back)[0].value(QStringLiteral("is_active")).toInt(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(actionCell(back).data().toString(), QStringLiteral("Activate Routine"));
    finished.clear();
    // Space on the focused action cell toggles it back to active; the rowActivated spy staying
    // empty shows that neither the click nor the key opened the routine.
    view->setFocus();
    view->setCurrentIndex(actionCell(back));
    QTest::keyClick(view, Qt::Key_Space);
    ASSERT_TRUE(!finished.isEmpty() || finished.wait(5000));
    EXPECT_EQ(active(back)[0].value(QStringLiteral("is_active")).toInt(), 1);
    EXPECT_TRUE(opened.isEmpty());
  }
}

TEST_F(ClientDetailScreenTest, SharingOffShowsItWithoutCallingTheBackendAndAnUnknownClientIsNotFound) {
  // Sharing is off for this client.
  client(QStringLiteral("ana"), QStringLiteral("Ana Ruiz"), false);
  open(QStringLiteral("ana"));
  // Waits for the nutrition state to leave Loading; with sharing off it must settle on
  // SharingDisabled.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return screen->nutrition().kind != clients::NutritionViewState::Kind::Loading; }, 5000));
  // The backend here is unreachable: any call would have ended in the error state.
  EXPECT_EQ(screen->nutrition().kind, clients::NutritionViewState::Kind::SharingDisabled);
  QCoreApplication::processEvents();
  auto* state = screen->findChild<kit::EmptyState*>(QStringLiteral("nutritionState"));
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->title(), QStringLiteral("Data sharing disabled"));

  // Sharing on: the unreachable backend gives the error state with its retry.
  client(QStringLiteral("bo"), QStringLiteral("Bo Lind"), true);
  open(QStringLiteral("bo"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return screen->nutrition().kind == clients::NutritionViewState::Kind::Error; }, 15000));

  // No profile or relation exists for this id, so the screen shows its not-found state.
  open(QStringLiteral("nobody"));
  auto* notFound = screen->findChild<kit::EmptyState*>(QStringLiteral("clientNotFoundState"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return notFound->isVisible(); }, 5000));
  EXPECT_EQ(notFound->title(), QStringLiteral("Resource not found."));
  QSignalSpy navigate(screen, &ClientDetailScreen::navigate);
  // The action button emits navigate to "/clients" exactly once, already during the click.
  QTest::mouseClick(notFound->actionButton(), Qt::LeftButton);
  ASSERT_EQ(navigate.size(), 1);
  EXPECT_EQ(navigate.at(0).at(0).toString(), QStringLiteral("/clients"));
}

}  // namespace
