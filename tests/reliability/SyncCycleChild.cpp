// The program the fault harness kills: it opens the mirror on a data folder and runs the
// real routine store and sync engine against the backend, editing and syncing in a loop
// until it is killed. Each edit is announced on stdout before it is written ("intent")
// and after it was committed ("done"), so the harness knows which edits may stand.
//   sync_cycle_child <backend url> <anon key> <data folder> <email> <password> <seed>
// With a seventh argument, `kill-filling=<table>`, it runs one sync and kills itself (SIGKILL)
// as soon as that table has rows pulled and has not landed yet: mid-way through its fill.
#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <csignal>
#include <cstdio>
#include <random>

#include "RunTask.h"
#include "lib/backend/MemoryCredentialStore.h"
#include "lib/backend/SupabaseClient.h"
#include "lib/db/Database.h"
#include "lib/db/LocalDatabase.h"
#include "lib/sync/PullProgress.h"
#include "lib/sync/SupabaseSyncBackend.h"
#include "lib/sync/SyncService.h"
#include "lib/util/Clock.h"
#include "lib/util/Errors.h"
#include "lib/util/ManualConnectivity.h"
#include "routines/RoutineStore.h"

namespace {

void say(const QString& line) {
  std::fprintf(stdout, "%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

QStringList aliveIds(novaro::db::Database& database, const QString& table) {
  QStringList ids;
  for (const auto& row : database.select(
           QStringLiteral("SELECT id FROM %1 WHERE deleted_at IS NULL ORDER BY id").arg(table)))
    ids.append(row.at(0).toString());
  return ids;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace novaro;
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 7 && args.size() != 8) {
    std::fprintf(stderr,
                 "usage: sync_cycle_child <url> <anon key> <folder> <email> <password> <seed> [kill-filling=TABLE]\n");
    return 2;
  }
  const QString url = args.at(1);
  const QString folder = args.at(3);
  std::mt19937 random(args.at(6).toUInt());

  SystemClock clock;
  ManualConnectivity connectivity(true);
  backend::MemoryCredentialStore credentials;
  backend::SupabaseClient client(backend::BackendConfig{QUrl(url), args.at(2)}, clock, &credentials, nullptr,
                                 backend::ClientOptions{});
  try {
    test::runTask(client.auth().signInWithPassword(args.at(4), args.at(5)));
  } catch (const std::exception& error) {
    say(QStringLiteral("failed sign-in: ") + errorMessage(error));
    return 3;
  }

  db::LocalDatabase database(QDir(folder).filePath(QStringLiteral("corvia.db")), clock);
  database.initializeDatabase();
  sync::SyncEngineSettings settings{600'000, 3'000, 600'000, 6'000};
  settings.networkRetryDelaysMs.clear();
  sync::SupabaseSyncBackend syncBackend(client);
  sync::SyncService service(
      syncBackend, [&database]() -> db::Database& { return database.getDb(); }, connectivity, clock, settings);
  service.initialize();
  routines::RoutineStore store(database, service, client, clock);
  say(QStringLiteral("ready"));

  if (args.size() == 8) {
    const QString table = args.at(7).section(QLatin1Char('='), 1);
    service.pullHandler().progress().setListener([table](const QList<sync::TableProgress>& tables, const QString&) {
      for (const sync::TableProgress& progress : tables)
        if (progress.table == table && progress.pulled > 0 && !progress.landed) std::raise(SIGKILL);
    });
    test::runTask(service.sync());
    say(QStringLiteral("synced without being killed"));
    return 4;
  }

  for (int round = 0; round < 1000; ++round) {
    const QStringList routines = aliveIds(database.getDb(), QStringLiteral("routines"));
    const QStringList days = aliveIds(database.getDb(), QStringLiteral("routine_days"));
    const unsigned roll = random() % 10;
    try {
      if (roll < 4 && !routines.isEmpty()) {
        const QString id = routines.at(static_cast<qsizetype>(random() % routines.size()));
        const QString name = QStringLiteral("Killed %1.%2").arg(args.at(6)).arg(round);
        say(QStringLiteral("intent rename routines/%1 %2").arg(id, name));
        test::runTask(store.updateRoutine(id, routines::RoutinePatch{name, std::nullopt, std::nullopt, std::nullopt}));
        say(QStringLiteral("done rename routines/%1 %2").arg(id, name));
      } else if (roll < 8 && !days.isEmpty()) {
        const QString id = days.at(static_cast<qsizetype>(random() % days.size()));
        const QString name = QStringLiteral("Killed day %1.%2").arg(args.at(6)).arg(round);
        say(QStringLiteral("intent rename routine_days/%1 %2").arg(id, name));
        test::runTask(store.updateDay(id, routines::DayPatch{name, {}, {}}));
        say(QStringLiteral("done rename routine_days/%1 %2").arg(id, name));
      } else if (roll == 8 && days.size() > 1) {
        const QString id = days.at(static_cast<qsizetype>(random() % days.size()));
        say(QStringLiteral("intent delete routine_days/%1").arg(id));
        test::runTask(store.deleteDay(id));
        say(QStringLiteral("done delete routine_days/%1").arg(id));
      }
      test::runTask(service.sync());
      say(QStringLiteral("synced"));
    } catch (const std::exception& error) {
      say(QStringLiteral("failed ") + errorMessage(error));
    }
  }
  return 0;
}
