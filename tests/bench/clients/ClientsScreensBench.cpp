// The clients screen and the client detail on a large local mirror, painted offscreen:
// 1,000 relations (open to the painted table; one search keystroke to the repainted table)
// and one client with 5,000 logs and 25,000 set logs (open to the painted logs table; the
// XLSX export of all of them; and the open followed by the reload of the stores it runs
// once painted). The mirror is written straight into SQLite.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include "support/ui/ShellFixture.h"
#include "accounts/AuthStore.h"
#include "clients/ClientDetailScreen.h"
#include "clients/ClientStore.h"
#include "clients/ClientsScreen.h"
#include "kit/DataTable.h"
#include "kit/Input.h"
#include "kit/Theme.h"
#include "kit/Toasts.h"
#include "lib/db/Database.h"
#include "lib/db/LocalDatabase.h"
#include "lib/db/Transaction.h"
#include "lib/util/Ids.h"
#include "support/LocalRows.h"

namespace {

using namespace novaro;

// kLogs × kSetsPerLog gives the busy client's 25,000 set logs; the other 999 clients get three
// logs each.
constexpr int kRelations = 1000;
constexpr int kLogs = 5000;
constexpr int kSetsPerLog = 5;
const QString kTrainer = QStringLiteral("trainer-1");
// A fixed id for client 0, so openDetail can open the client that holds the many logs.
const QString kBusyClient = QStringLiteral("busy-client");

// Loads the trainer's profile through the auth store; the Mirror constructor waits on it, so the
// profile is loaded before any screen opens.
QCoro::Task<void> settle(accounts::AuthStore* auth) { co_await auth->loadProfile(kTrainer); }

// Shared fixture: the shell context, its database filled below, and a temporary downloads folder
// for exports.
struct Mirror {
  test::ShellContext s;
  QTemporaryDir downloads;

  Mirror() {
    s.connectivity->setOnline(false);
    if (!s.ctx->database().initializeDatabase()) throw std::runtime_error("database did not open");
    db::Database& db = s.ctx->database().getDb();
    // now is in seconds, the unit the log rows' completed_at uses here.
    const qint64 now = s.clock->nowMs() / 1000;
    // One transaction covers every insert and is committed before the profile load.
    db::Transaction transaction(db);
    auto profile = db.prepare(QStringLiteral(
        "INSERT INTO profiles (id, email, full_name, role, created_at) VALUES (?1, ?2, ?3, ?4, 1)"));
    auto relation = db.prepare(QStringLiteral(
        "INSERT INTO professional_clients (id, professional_id, client_id, status, invited_at) VALUES (?1, ?2, ?3, ?4, 1)"));
    auto log = db.prepare(QStringLiteral(
        "INSERT INTO exercise_logs (id, client_id, completed_at, difficulty_level, actual_sets, actual_reps, notes)"
        " VALUES (?1, ?2, ?3, ?4, 5, '10', ?5)"));
    auto set = db.prepare(QStringLiteral(
        "INSERT INTO exercise_set_logs (id, client_id, exercise_log_id, set_number, actual_reps, actual_weight, logged_at)"
        " VALUES (?1, ?2, ?3, ?4, 10, '40 kg', 1)"));
    test::insert(db, test::ProfileRow{.id = kTrainer,
                                      .email = QStringLiteral("coach@example.org"),
                                      .fullName = QStringLiteral("Coach"),
                                      .role = QStringLiteral("trainer")});
    // Cycling by c % 5 makes three in five relations active, one pending and one inactive; client
    // 0 is forced to active.
    const char* statuses[] = {"active", "active", "active", "pending", "inactive"};
    const char* levels[] = {"easy", "medium", "hard"};
    for (int c = 0; c < kRelations; ++c) {
      const QString clientId = c == 0 ? kBusyClient : generateId();
      profile.bindText(1, clientId);
      profile.bindText(2, QStringLiteral("client%1@example.org").arg(c));
      profile.bindText(3, QStringLiteral("Client %1 Name").arg(c));
      profile.bindText(4, QStringLiteral("client"));
      profile.run();
      profile.reset();
      relation.bindText(1, generateId());
      relation.bindText(2, kTrainer);
      relation.bindText(3, clientId);
      relation.bindText(4, QString::fromLatin1(c == 0 ? "active" : statuses[c % 5]));
      relation.run();
      relation.reset();
      // Every client has a few recent logs; the busy one has the many.
      const int logs = c == 0 ? kLogs : 3;
      for (int l = 0; l < logs; ++l) {
        const QString logId = generateId();
        log.bindText(1, logId);
        log.bindText(2, clientId);
        // Logs sit 7 hours apart, shifted by c % 9 steps per client. Example: c = 4 and l = 2 give
        // now − 6 × 25,200 = now − 151,200 seconds, 42 hours back.
        log.bindInt64(3, now - (l + c % 9) * 3600 * 7);
        log.bindText(4, QString::fromLatin1(levels[l % 3]));
        log.bindText(5, l % 4 == 0 ? QStringLiteral("Felt strong today, knee fine") : QString());
        log.run();
        log.reset();
        // Runs only for client 0, because c == 0 is part of the loop condition: five sets per log.
        for (int n = 1; c == 0 && n <= kSetsPerLog; ++n) {
          set.bindText(1, generateId());
          set.bindText(2, clientId);
          set.bindText(3, logId);
          set.bindInt64(4, n);
          set.run();
          set.reset();
        }
      }
    }
    transaction.commit();
    // Blocks until the profile load finishes, so it is done before any benchmark starts.
    QCoro::waitFor(settle(&s.ctx->auth()));
  }

  // Builds a fresh 1200×800 window holding a toast host and the screen, stores it in owner and
  // returns it; assigning owner destroys any window it held before.
  QWidget* host(QWidget* screen, std::unique_ptr<QWidget>& owner) {
    owner = std::make_unique<QWidget>();
    owner->resize(1200, 800);
    new kit::Toasts(owner.get());
    auto* layout = new QVBoxLayout(owner.get());
    screen->setParent(owner.get());
    layout->addWidget(screen);
    return owner.get();
  }
};

// Built on the first call and kept for the whole process, so every benchmark shares one mirror.
Mirror& mirror() {
  static Mirror instance;
  return instance;
}

// Paints the widget as the window would, now.
void paint(QWidget* widget) { benchmark::DoNotOptimize(widget->grab()); }

clients::ClientsScreen* openClients(std::unique_ptr<QWidget>& owner) {
  Mirror& m = mirror();
  // Resetting the clients store first makes every open load the relations from scratch instead of
  // reusing the last open's state.
  m.s.ctx->clients().reset();
  auto* screen = new clients::ClientsScreen(clients::ClientsScreenDeps{
      m.s.ctx->auth(), m.s.ctx->clients(), m.s.ctx->invitations(), m.s.ctx->inviteLinks(), m.s.ctx->database(),
      m.s.ctx->connectivity(), m.s.ctx->translator(), m.s.ctx->clock()});
  QWidget* window = m.host(screen, owner);
  window->show();
  QSignalSpy computed(screen, &clients::ClientsScreen::adherenceComputed);
  while (m.s.ctx->clients().state().clients.empty() || computed.isEmpty()) QCoreApplication::processEvents();
  paint(window);
  return screen;
}

void BM_ClientsScreenOpenToPaintedTable(benchmark::State& state) {
  mirror();
  for (auto _ : state) {
    std::unique_ptr<QWidget> owner;
    openClients(owner);
    // Teardown is not timed: the window is destroyed and deferred deletes are flushed, so they do
    // not run inside the next timed open.
    state.PauseTiming();
    owner.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ClientsScreenOpenToPaintedTable)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ClientsSearchKeystroke(benchmark::State& state) {
  std::unique_ptr<QWidget> owner;
  clients::ClientsScreen* screen = openClients(owner);
  // Looked up by object name; the keys go to the inner line edit.
  QLineEdit* field = screen->findChild<kit::Input*>(QStringLiteral("clientSearchInput"))->lineEdit();
  screen->table()->cycleSort(0);  // sorted by name, as a trainer would look for someone
  int i = 0;
  for (auto _ : state) {
    // "Client 1", then back: each step filters, sorts and repaints the table.
    QTest::keyClick(field, i % 2 == 0 ? Qt::Key_1 : Qt::Key_Backspace);
    // Each step paints only the table's viewport, not the whole window.
    paint(screen->table()->view()->viewport());
    ++i;
  }
}
BENCHMARK(BM_ClientsSearchKeystroke)->Unit(benchmark::kMillisecond)->MinTime(2.0);

clients::ClientDetailScreen* openDetail(std::unique_ptr<QWidget>& owner) {
  Mirror& m = mirror();
  clients::ClientDetailDeps deps{m.s.ctx->auth(), m.s.ctx->clients(), m.s.ctx->routines(), m.s.ctx->exerciseLogs(),
                                 m.s.ctx->database(), m.s.ctx->backend(), m.s.ctx->settings(),
                                 m.s.ctx->translator(), m.s.ctx->clock()};
  deps.downloadFolder = m.downloads.path();
  auto* screen = new clients::ClientDetailScreen(deps, kBusyClient);
  QWidget* window = m.host(screen, owner);
  window->show();
  while (!screen->logsLoadedOnce()) QCoreApplication::processEvents();
  paint(window);
  return screen;
}

void BM_ClientDetailOpenToPaintedLogs(benchmark::State& state) {
  mirror();
  for (auto _ : state) {
    std::unique_ptr<QWidget> owner;
    openDetail(owner);
    state.PauseTiming();
    owner.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ClientDetailOpenToPaintedLogs)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same open, then the reload of relations and routines that follows the first paint.
void BM_ClientDetailOpenToSettled(benchmark::State& state) {
  Mirror& m = mirror();
  for (auto _ : state) {
    std::unique_ptr<QWidget> owner;
    // Attached before the open, so the changed signals from the open's own reload are counted.
    QSignalSpy reloaded(&m.s.ctx->clients(), &clients::ClientStore::changed);
    openDetail(owner);
    while (reloaded.count() < 2 || m.s.ctx->clients().state().isLoadingClients) QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    paint(owner.get());
    state.PauseTiming();
    owner.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ClientDetailOpenToSettled)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ClientLogsXlsxExport(benchmark::State& state) {
  // The screen is opened once, outside the timing; only exportXlsx runs in the timed loop.
  std::unique_ptr<QWidget> owner;
  clients::ClientDetailScreen* screen = openDetail(owner);
  for (auto _ : state) {
    const QString path = screen->exportXlsx();
    state.PauseTiming();
    // Each export's file is removed off the clock, so files do not pile up in the downloads
    // folder.
    QFile::remove(path);
    state.ResumeTiming();
  }
  // rows reports how many logs the screen holds.
  state.counters["rows"] = static_cast<double>(screen->logs().size());
}
BENCHMARK(BM_ClientLogsXlsxExport)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  // Must be set before QApplication is constructed; the offscreen platform lets the screens show
  // and paint without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // A fixed light theme, so every run paints with the same styles.
  kit::Theme::light().apply(app);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
