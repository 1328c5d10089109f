/*
 * Runs randomized soak scenarios of the routine store and sync engine against a local backend and
 * reports where the end state breaks the rules. generateSteps turns a seed into a weighted
 * sequence of edits, syncs, writes by another device, injected faults, restarts and kills. run
 * plays these steps against a fresh account and mirror while a Model records what each step asked
 * for and which outcomes stay unknown. It then heals the faults, syncs until two clean cycles and
 * compares the server, the mirror and the model. shrink drops steps for as long as the first
 * violation's kind still shows.
 */
#include "SyncFaultHarness.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <algorithm>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QUuid>
#include <optional>
#include <random>

#include "BackendHttp.h"
#include "FaultSwitches.h"
#include "LocalBackendProcess.h"
#include "lib/backend/MemoryCredentialStore.h"
#include "lib/backend/SupabaseClient.h"
#include "lib/db/Database.h"
#include "lib/db/LocalDatabase.h"
#include "lib/sync/SupabaseSyncBackend.h"
#include "lib/sync/SyncService.h"
#include "lib/util/Clock.h"
#include "lib/util/Errors.h"
#include "lib/util/Detached.h"
#include "lib/util/Logging.h"
#include "lib/util/ManualConnectivity.h"
#include "i18n/Catalogues.h"
#include "i18n/FixedTranslator.h"
#include "notifications/InboxStore.h"
#include "notifications/LiveChannel.h"
#include "notifications/Notifier.h"
#include "notifications/ToastPresenter.h"
#include "routines/RoutineStore.h"
#include "support/RunTask.h"

namespace reliability {

using novaro::test::runTask;
using Kind = Step::Kind;

namespace {

// Short, so that an answer held past it costs little; a normal cycle ends well within it.
constexpr int kCycleTimeoutMs = 6'000;

// The desktop notifier of the live channel: granted, nothing shown.
class RecordingNotifier final : public novaro::notifications::Notifier {
 public:
  // Reports permission as already decided and granted, so the live channel never has to ask.
  std::optional<novaro::notifications::NotificationPermission> decidedPermission() const override {
    return novaro::notifications::NotificationPermission::Granted;
  }
  QCoro::Task<bool> isPermissionGranted() override { co_return true; }
  QCoro::Task<novaro::notifications::NotificationPermission> requestPermission() override {
    co_return novaro::notifications::NotificationPermission::Granted;
  }
  // Drops every notification.
  void show(const QString&, const QString&) override {}
};

struct Endpoint {
  const char* method;
  const char* path;
};
// Where faults are injected: pushes, the pull's routine read, the structure save, the user lookup.
const Endpoint kEndpoints[] = {{"POST", "/rest/v1/routines"},
                               {"POST", "/rest/v1/routine_days"},
                               {"GET", "/rest/v1/routines"},
                               {"POST", "/rest/v1/rpc/update_routine_with_days"},
                               {"GET", "/auth/v1/user"},
                               {"DELETE", "/rest/v1/routine_days"}};
// The number of entries in kEndpoints. A step's extra modulo this count picks the target, e.g.
// extra 13 gives 13 % 6 = 1, which is POST /rest/v1/routine_days.
constexpr unsigned kEndpointCount = sizeof(kEndpoints) / sizeof(kEndpoints[0]);

// Readable step names for describe; the trailing return covers a value outside the listed kinds.
const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::CreateRoutine: return "create routine";
    case Kind::RenameRoutine: return "rename routine";
    case Kind::DeleteRoutine: return "delete routine";
    case Kind::AddDay: return "add day";
    case Kind::RenameDay: return "rename day";
    case Kind::DeleteDay: return "delete day";
    case Kind::SaveStructure: return "save structure";
    case Kind::Sync: return "sync";
    case Kind::OtherDeviceRenamesRoutine: return "other device renames routine";
    case Kind::OtherDeviceDeletesDay: return "other device deletes day";
    case Kind::OtherDeviceDeletesRoutine: return "other device deletes routine";
    case Kind::FaultStatus: return "fault: 503";
    case Kind::FaultDropResponse: return "fault: drop response after apply";
    case Kind::GoOffline: return "offline";
    case Kind::GoOnline: return "online";
    case Kind::FaultStorage: return "fault: SQLite call fails";
    case Kind::FaultExpiredSession: return "fault: session expired";
    case Kind::FaultDropSockets: return "fault: live socket dropped";
    case Kind::FaultHang: return "fault: answer past the time-out";
    case Kind::Restart: return "restart";
    case Kind::Kill: return "kill mid-cycle";
  }
  return "?";
}

// A name together with the index of the step that gave it, so two edits can be ordered; -1 means
// unset.
struct Intent {
  QString value;
  int step = -1;
};

// What the run asked for, to judge the end state by.
struct Model {
  // Every routine id created in the run, in order, deleted ones included; pick filters out the
  // gone ones.
  QStringList routines;
  QStringList days;
  // Maps a day id to its routine id, so a routine delete can take its days along and checks can
  // skip days whose routine is gone.
  QHash<QString, QString> dayRoutine;
  QSet<QString> deletedHere;
  QSet<QString> deletedThere;
  QSet<QString> uncertain;  // a structure save or a delete whose outcome is unknown touched it
  QHash<QString, QSet<QString>> refusedNames;  // "table/id" → names of renames that reported a failure
  QHash<QString, Intent> localName;   // "table/id" → last name given on this device
  QHash<QString, Intent> remoteName;  // … on the other device

  bool gone(const QString& id) const { return deletedHere.contains(id) || deletedThere.contains(id); }
  // Chooses among the ids that are not gone, wrapping pick by the number still alive; with three
  // alive and pick 7 it takes index 1. It returns an empty string when none is alive, and each
  // step reads that as nothing to do.
  QString pick(const QStringList& ids, unsigned pick) const {
    QStringList alive;
    for (const QString& id : ids)
      if (!gone(id)) alive.append(id);
    return alive.isEmpty() ? QString() : alive.at(static_cast<qsizetype>(pick % alive.size()));
  }
  // Adds the routine, and every day that dayRoutine maps to it, to the given set.
  void deleteRoutine(QSet<QString>& into, const QString& routineId) {
    into.insert(routineId);
    for (auto it = dayRoutine.cbegin(); it != dayRoutine.cend(); ++it)
      if (it.value() == routineId) into.insert(it.key());
  }
};

// When a killed run dies: mostly at a random point after it is up (its edits and cycles),
// sometimes while it starts (opening and migrating the mirror).
struct KillDelay {
  // When afterReady is false, the delay counts from the process start instead of from its ready
  // line.
  bool afterReady = true;
  int ms = 0;
};
// When extra is divisible by 5, the kill comes 0–399 ms after the start; otherwise it comes 0–1499
// ms after ready. For example, extra 10 with pick 1234 gives 34 ms after start, and extra 7 with
// pick 1234 gives 1234 ms after ready.
KillDelay killDelay(const Step& step) {
  if (step.extra % 5 == 0) return KillDelay{false, static_cast<int>(step.pick % 400)};
  return KillDelay{true, static_cast<int>(step.pick % 1500)};
}
QString killDelayText(const Step& step) {
  const KillDelay delay = killDelay(step);
  return QStringLiteral("%1 ms after %2").arg(delay.ms).arg(delay.afterReady ? QStringLiteral("ready") : QStringLiteral("start"));
}

// Builds a name from the prefix, the step index and extra modulo 100, e.g. ("Day", 12, 345) gives
// "Day 12.45". Since it depends only on these inputs, the catch block can rebuild a failed
// rename's name.
QString newName(const char* prefix, int step, unsigned extra) {
  return QStringLiteral("%1 %2.%3").arg(QLatin1String(prefix)).arg(step).arg(extra % 100);
}

}  // namespace

// Fault steps show the endpoint they target, kill steps show their delay, and all other steps show
// their pick value.
QString describe(const Step& step) {
  QString text = QString::fromLatin1(kindName(step.kind));
  if (step.kind == Kind::FaultStatus || step.kind == Kind::FaultDropResponse || step.kind == Kind::FaultHang) {
    const Endpoint& e = kEndpoints[step.extra % kEndpointCount];
    return text + QStringLiteral(" on %1 %2").arg(QLatin1String(e.method), QLatin1String(e.path));
  }
  if (step.kind == Kind::Kill) return text + QStringLiteral(" (%1)").arg(killDelayText(step));
  return text + QStringLiteral(" #%1").arg(step.pick);
}

// The first step always creates a routine so that later steps have something to pick; the rest are
// drawn by weight from one stream seeded with the seed.
std::vector<Step> generateSteps(unsigned seed, int count) {
  std::mt19937 random(seed);
  // Weighted: local edits most, then syncs, the other device and faults.
  const std::vector<std::pair<Kind, int>> weights{
      {Kind::CreateRoutine, 6}, {Kind::RenameRoutine, 6}, {Kind::DeleteRoutine, 2}, {Kind::AddDay, 8},
      {Kind::RenameDay, 6},     {Kind::DeleteDay, 3},     {Kind::SaveStructure, 4}, {Kind::Sync, 8},
      {Kind::OtherDeviceRenamesRoutine, 3}, {Kind::OtherDeviceDeletesDay, 3}, {Kind::OtherDeviceDeletesRoutine, 1},
      {Kind::FaultStatus, 3},   {Kind::FaultDropResponse, 3}, {Kind::GoOffline, 1}, {Kind::GoOnline, 2},
      {Kind::FaultStorage, 2},  {Kind::FaultExpiredSession, 1}, {Kind::FaultDropSockets, 1}, {Kind::FaultHang, 1},
      {Kind::Restart, 2}};
  int total = 0;
  for (const auto& [kind, weight] : weights) total += weight;
  std::vector<Step> steps;
  steps.push_back(Step{Kind::CreateRoutine, 0, 0});
  for (int i = 1; i < count; ++i) {
    // The roll falls in [0, total) and walks down the weights. With total 66, roll 13 passes
    // CreateRoutine (6) and RenameRoutine (6), leaving 1 < 2, so it picks DeleteRoutine. Every
    // roll below the total lands on some weight, so the Sync default is never used.
    int roll = static_cast<int>(random() % static_cast<unsigned>(total));
    Kind kind = Kind::Sync;
    for (const auto& [candidate, weight] : weights) {
      if (roll < weight) {
        kind = candidate;
        break;
      }
      roll -= weight;
    }
    // pick and extra are two further draws, so each generated step takes three numbers from the
    // stream.
    steps.push_back(Step{kind, static_cast<unsigned>(random()), static_cast<unsigned>(random())});
  }
  // Kills come from a stream of their own, so a seed keeps the rest of its sequence.
  std::mt19937 kills(seed ^ 0x9e3779b9u);
  // After each step there is a one-in-sixteen chance of a kill, drawn from the separate stream; a
  // kill takes two more draws from that stream for its pick and extra.
  std::vector<Step> withKills;
  for (const Step& step : steps) {
    withKills.push_back(step);
    if (kills() % 16 == 0)
      withKills.push_back(Step{Kind::Kill, static_cast<unsigned>(kills()), static_cast<unsigned>(kills())});
  }
  return withKills;
}

Harness::Harness(novaro::test::LocalBackendProcess& backend) : m_backend(backend) {}

QStringList Harness::runKilledProgram(const Step& step, const QString& folder, const QString& email,
                                      const QString& password) {
  QProcess child;
  child.setProcessChannelMode(QProcess::SeparateChannels);
  // Only stdout is collected; stderr goes nowhere.
  child.setStandardErrorFile(QProcess::nullDevice());
  // A soak may run copies of the programs while the tree is rebuilt.
  child.start(qEnvironmentVariable("NOVARO_SYNC_CYCLE_CHILD", QStringLiteral(NOVARO_SYNC_CYCLE_CHILD)),
              {m_backend.url(), QString::fromLatin1(m_backend.anonKey()), folder, email, password,
               QString::number(step.pick)});
  // A child that does not start within ten seconds yields no lines, so the model learns nothing
  // from that step.
  if (!child.waitForStarted(10'000)) return {};
  const KillDelay delay = killDelay(step);
  QStringList lines;
  // Takes only whole lines; an unfinished last line waits for the final readAll.
  const auto readLines = [&] {
    while (child.canReadLine()) lines.append(QString::fromUtf8(child.readLine()).trimmed());
  };
  QElapsedTimer clock;
  clock.start();
  // Waits up to 20 s for the ready line, then restarts the clock so the delay counts from ready.
  // If the child exits or the wait runs out, the delay still counts from that moment.
  if (delay.afterReady) {
    while (!lines.contains(QLatin1String("ready")) && child.state() == QProcess::Running && clock.elapsed() < 20'000) {
      child.waitForReadyRead(50);
      readLines();
    }
    clock.restart();
  }
  // Keeps reading stdout through the delay so announced lines are gathered as they arrive; each
  // wait lasts at least 1 ms.
  while (child.state() == QProcess::Running && clock.elapsed() < delay.ms) {
    child.waitForReadyRead(std::max<int>(1, static_cast<int>(delay.ms - clock.elapsed())));
    readLines();
  }
  child.kill();  // SIGKILL: no cleanup of any kind
  child.waitForFinished(10'000);
  readLines();
  // Text left without a line break after the kill is kept as one last line.
  const QByteArray rest = child.readAll();
  if (!rest.isEmpty()) lines.append(QString::fromUtf8(rest).trimmed());
  return lines;
}

RunResult Harness::run(const std::vector<Step>& steps) {
  using namespace novaro;
  RunResult result;
  QTemporaryDir folder;
  // A manual clock starting at the wall time, so the expired-session step can move it two hours
  // ahead.
  ManualClock clock(QDateTime::currentMSecsSinceEpoch());
  ManualConnectivity connectivity(true);
  backend::MemoryCredentialStore credentials;
  backend::ClientOptions clientOptions;
  // A short reconnect backoff lets the live channel rejoin soon after a dropped socket.
  clientOptions.realtime.backoffMs = {20, 50, 100};
  backend::SupabaseClient client(backend::BackendConfig{QUrl(m_backend.url()), QString::fromLatin1(m_backend.anonKey())},
                                 clock, &credentials, nullptr, clientOptions);
  // Each run signs up its own trainer, so runs on the shared backend never see each other's rows.
  const QString email = QStringLiteral("soak-%1@example.org").arg(QUuid::createUuid().toString(QUuid::Id128));
  const QString password = QStringLiteral("soak-pass-1");
  const auto signedUp = runTask(client.auth().signUp(
      email, password,
      QJsonObject{{QStringLiteral("full_name"), QStringLiteral("Soak")}, {QStringLiteral("role"), QStringLiteral("trainer")}}));
  // Without a session no step can run, so the run ends with this as its only violation.
  if (!signedUp.session) {
    result.violations << QStringLiteral("setup: no session");
    return result;
  }
  const QString trainerId = signedUp.session->user.id;
  test::FaultSwitches faults(m_backend.url(), m_backend.serviceKey());
  // Clears switches that an earlier run may have left armed on the shared backend.
  faults.clear();

  // One run of the program on the data folder; a restart replaces it.
  sync::SyncEngineSettings settings{600'000, 3'000, 600'000, kCycleTimeoutMs};
  settings.networkRetryDelaysMs.clear();
  const QString mirrorPath = folder.filePath(QStringLiteral("corvia.db"));
  sync::SupabaseSyncBackend syncBackend(client);
  std::unique_ptr<db::LocalDatabase> database;
  std::unique_ptr<sync::SyncService> service;
  std::unique_ptr<routines::RoutineStore> store;
  // The service and the inbox reach the mirror through this function, so they follow each restart.
  // Between a stop and the next start it throws instead of handing out a destroyed database.
  const auto databaseNow = [&database]() -> db::Database& {
    if (!database) throw Error(QStringLiteral("the program is restarting"));
    return database->getDb();
  };
  // Opens and initializes the mirror first, then builds the service and the store over it, since
  // each needs the one before it.
  const auto startProgram = [&] {
    database = std::make_unique<db::LocalDatabase>(mirrorPath, clock);
    database->initializeDatabase();
    service = std::make_unique<sync::SyncService>(syncBackend, databaseNow, connectivity, clock, settings);
    service->initialize();
    store = std::make_unique<routines::RoutineStore>(*database, *service, client, clock);
  };
  const auto stopProgram = [&] {
    // What the engine still runs (a stage past its time-out) ends first: nothing of a
    // stopped program may write to the next one's mirror.
    service->stop();
    runTask(service->engine().holdSync());
    // Destroys in the reverse order of startProgram: the store holds the database and the service,
    // and the service reaches the database.
    store.reset();
    service.reset();
    database.reset();
  };
  startProgram();

  // The live channel, as in the program: a (re)join starts a cycle.
  RecordingNotifier notifier;
  notifications::InboxStore inbox(databaseNow, clock);
  notifications::ToastPresenter toasts(notifier);
  auto catalogues = std::make_shared<i18n::Catalogues>();
  notifications::LiveChannel live(client, inbox, toasts,
                                  [catalogues] { return i18n::FixedTranslator(catalogues, QStringLiteral("en")); }, clock);
  // A join or rejoin starts a detached cycle only while service exists and the engine reports
  // isRunning; a failure of that cycle is only logged.
  QObject::connect(&live, &notifications::LiveChannel::subscribed, &live, [&service] {
    if (service && service->engine().getState().isRunning)
      util::startDetached(service->engine().syncIfConnected(), log::sync(), "sync after rejoin failed:");
  });
  // Joins the channel as the trainer; each stop is preceded by setUser(nullopt) so the channel
  // leaves first.
  live.setUser(trainerId);
  // Set on the first expired-session step. Later such steps do nothing, and the heal phase signs
  // in again only when this is set.
  bool sessionExpired = false;

  test::BackendHttp http(m_backend.url());
  // The other device's call; a fault switch may take its answer after it took effect, so
  // `known` says whether the outcome is known at all.
  struct CallOutcome {
    bool known = false;
    qsizetype rows = 0;
  };
  // A service-key call standing in for the other device. On a 2xx reply, rows is the number of
  // rows returned, which is zero when the id filter matched nothing.
  auto serviceCall = [&](const QByteArray& method, const QString& path, const QJsonObject& body) -> CallOutcome {
    auto headers = test::BackendHttp::keyHeaders(m_backend.serviceKey());
    headers.emplaceBack("Content-Type", "application/json");
    headers.emplaceBack("Prefer", "return=representation");
    const QByteArray payload = body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
    const auto reply = http.send(method, QStringLiteral("/rest/v1/") + path, payload, headers);
    const bool known = reply.status >= 200 && reply.status < 300;
    return CallOutcome{known, known ? reply.jsonArray().size() : 0};
  };

  Model model;
  for (int i = 0; i < static_cast<int>(steps.size()); ++i) {
    const Step& step = steps[static_cast<size_t>(i)];
    // Both are chosen with the same pick value from different lists, and either may be empty.
    const QString routine = model.pick(model.routines, step.pick);
    const QString day = model.pick(model.days, step.pick);
    try {
      switch (step.kind) {
        case Kind::CreateRoutine: {
          const QString name = newName("Routine", i, step.extra);
          const QString id = runTask(store->createRoutine(trainerId, std::nullopt, name));
          model.routines.append(id);
          model.localName.insert(QStringLiteral("routines/") + id, {name, i});
          break;
        }
        case Kind::RenameRoutine: {
          if (routine.isEmpty()) break;
          const QString name = newName("Renamed", i, step.extra);
          runTask(store->updateRoutine(routine, routines::RoutinePatch{name, std::nullopt, std::nullopt, std::nullopt}));
          model.localName.insert(QStringLiteral("routines/") + routine, {name, i});
          break;
        }
        case Kind::DeleteRoutine:
          if (routine.isEmpty()) break;
          runTask(store->deleteRoutine(routine));
          model.deleteRoutine(model.deletedHere, routine);
          break;
        case Kind::AddDay: {
          if (routine.isEmpty()) break;
          const QString name = newName("Day", i, step.extra);
          const QString id = runTask(store->addDay(routine, name, i));
          model.days.append(id);
          model.dayRoutine.insert(id, routine);
          model.localName.insert(QStringLiteral("routine_days/") + id, {name, i});
          break;
        }
        case Kind::RenameDay: {
          if (day.isEmpty()) break;
          const QString name = newName("Day renamed", i, step.extra);
          runTask(store->updateDay(day, routines::DayPatch{name, {}, {}}));
          model.localName.insert(QStringLiteral("routine_days/") + day, {name, i});
          break;
        }
        case Kind::DeleteDay:
          if (day.isEmpty()) break;
          runTask(store->deleteDay(day));
          model.deletedHere.insert(day);
          break;
        case Kind::SaveStructure: {
          if (routine.isEmpty()) break;
          runTask(store->loadRoutineDetail(routine));
          // Removes the first day when there are at least two, renames the new first day and
          // appends a fresh day with a new UUID. For example, days [a, b, c] become [b renamed, c,
          // new] with a removed.
          QList<routines::RoutineDay> days = store->state().currentRoutine->routineDays;
          QStringList removed;
          if (days.size() >= 2) removed.append(days.takeFirst().id);
          QList<std::pair<QString, QString>> named;
          if (!days.isEmpty()) {
            days[0].dayName = newName("Saved day", i, step.extra);
            named.append({days[0].id, days[0].dayName});
          }
          routines::RoutineDay added;
          added.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
          added.dayName = newName("New day", i, step.extra);
          days.append(added);
          named.append({added.id, added.dayName});
          const QString name = newName("Saved", i, step.extra);
          QString failure;
          try {
            runTask(store->saveRoutineStructure(
                routine, routines::RoutinePatch{name, std::nullopt, std::nullopt, std::nullopt}, days));
          } catch (const std::exception& error) {
            failure = errorMessage(error);
          }
          // These two failures are treated as refusals before anything took effect, so the model
          // records nothing for the save.
          if (failure == QLatin1String("OFFLINE") || failure == QLatin1String("ROUTINE_NOT_SYNCED")) break;
          if (!failure.isEmpty()) {
            // Unknown outcome: either tree may stand.
            model.uncertain.insert(routine);
            for (const routines::RoutineDay& d : std::as_const(days)) model.uncertain.insert(d.id);
            for (const QString& id : std::as_const(removed)) model.uncertain.insert(id);
            break;
          }
          // On success, the routine and each named day take their new names as this device's
          // latest, and each removed day counts as deleted here.
          model.localName.insert(QStringLiteral("routines/") + routine, {name, i});
          for (const QString& id : std::as_const(removed)) model.deletedHere.insert(id);
          // The saved tree is the newest word on every day it holds, even one deleted elsewhere.
          for (const routines::RoutineDay& d : std::as_const(days)) model.deletedThere.remove(d.id);
          // Days the model has not seen yet, such as the added one, join days and dayRoutine under
          // this routine.
          for (const auto& [id, dayName] : named) {
            if (!model.dayRoutine.contains(id)) {
              model.days.append(id);
              model.dayRoutine.insert(id, routine);
            }
            model.localName.insert(QStringLiteral("routine_days/") + id, {dayName, i});
          }
          break;
        }
        case Kind::Sync:
          runTask(service->sync());
          break;
        case Kind::OtherDeviceRenamesRoutine: {
          if (routine.isEmpty()) break;
          const QString name = newName("Elsewhere", i, step.extra);
          const CallOutcome outcome =
              serviceCall("PATCH", QStringLiteral("routines?id=eq.") + routine, {{QStringLiteral("name"), name}});
          // Unknown: it may have happened, so it may win over the edits here before it.
          if (!outcome.known || outcome.rows > 0) model.remoteName.insert(QStringLiteral("routines/") + routine, {name, i});
          break;
        }
        case Kind::OtherDeviceDeletesDay: {
          if (day.isEmpty()) break;
          const CallOutcome outcome = serviceCall("DELETE", QStringLiteral("routine_days?id=eq.") + day, {});
          // An unknown outcome makes the day uncertain; a known delete of zero rows changes
          // nothing in the model.
          if (!outcome.known) model.uncertain.insert(day);
          else if (outcome.rows > 0) model.deletedThere.insert(day);
          break;
        }
        case Kind::OtherDeviceDeletesRoutine: {
          if (routine.isEmpty()) break;
          const CallOutcome outcome = serviceCall("DELETE", QStringLiteral("routines?id=eq.") + routine, {});
          if (!outcome.known) model.deleteRoutine(model.uncertain, routine);
          else if (outcome.rows > 0) model.deleteRoutine(model.deletedThere, routine);
          break;
        }
        case Kind::FaultStatus: {
          // Arms a 503 with a message body on the endpoint that extra picks.
          const Endpoint& e = kEndpoints[step.extra % kEndpointCount];
          faults.fail(e.method, QString::fromLatin1(e.path), 503,
                      QJsonObject{{QStringLiteral("message"), QStringLiteral("unavailable")}}, 1);
          ++result.faults[QStringLiteral("status 503")];
          break;
        }
        case Kind::FaultDropResponse: {
          const Endpoint& e = kEndpoints[step.extra % kEndpointCount];
          faults.dropResponse(e.method, QString::fromLatin1(e.path), 1);
          ++result.faults[QStringLiteral("drop response")];
          break;
        }
        case Kind::GoOffline:
          connectivity.setOnline(false);
          ++result.faults[QStringLiteral("offline")];
          break;
        case Kind::GoOnline:
          connectivity.setOnline(true);
          break;
        case Kind::FaultStorage:
          // Arms a failure of a SQLite call, numbered 1 to 40 from extra; the heal phase passes 0
          // to disarm it.
          database->getDb().failNthCall(1 + static_cast<int>(step.extra % 40));
          ++result.faults[QStringLiteral("sqlite call failure")];
          break;
        case Kind::FaultExpiredSession:
          if (sessionExpired) break;
          // Refreshing is refused from now on; the access token runs out on this device.
          faults.expireSession(trainerId);
          // Two hours ahead on the manual clock: 2 × 3,600,000 ms.
          clock.advanceMs(2 * 3'600'000);
          sessionExpired = true;
          ++result.faults[QStringLiteral("expired session")];
          break;
        case Kind::FaultDropSockets:
          faults.dropWebSockets();
          ++result.faults[QStringLiteral("dropped live socket")];
          break;
        case Kind::FaultHang: {
          const Endpoint& e = kEndpoints[step.extra % kEndpointCount];
          // Holds an answer 1.5 s past the cycle time-out, that is 7,500 ms.
          faults.delay(e.method, QString::fromLatin1(e.path), kCycleTimeoutMs + 1'500, 1);
          ++result.faults[QStringLiteral("hang")];
          break;
        }
        case Kind::Kill: {
          // Leaves the live channel before stopping, so no rejoin starts a cycle on the program
          // that is being torn down.
          live.setUser(std::nullopt);
          stopProgram();
          const QStringList lines = runKilledProgram(step, folder.path(), email, password);
          // What the killed run says it did: a committed edit is one of the user's edits;
          // one announced but not confirmed may or may not have been written.
          for (const QString& line : lines) {
            // The lines look like "intent rename routines/<id> <name>" or "done delete
            // routine_days/<id>". words[2] is the table/id key, and a rename's name is the rest of
            // the line with its spaces kept.
            const QStringList words = line.split(QLatin1Char(' '));
            if (words.size() < 3) continue;
            const QString key = words.at(2);
            const QString id = key.section(QLatin1Char('/'), 1);
            if (words.at(1) == QLatin1String("rename") && words.size() >= 4) {
              const QString name = words.mid(3).join(QLatin1Char(' '));
              // An announced rename may have been committed, so its name is accepted later as a
              // possible outcome; a confirmed one becomes this device's latest name, stamped with
              // the kill step.
              if (words.at(0) == QLatin1String("intent")) model.refusedNames[key].insert(name);
              else if (words.at(0) == QLatin1String("done")) model.localName.insert(key, {name, i});
            } else if (words.at(1) == QLatin1String("delete")) {
              // An announced delete leaves the row uncertain, and a confirmed one counts as
              // deleted here.
              if (words.at(0) == QLatin1String("intent")) model.uncertain.insert(id);
              else if (words.at(0) == QLatin1String("done")) model.deletedHere.insert(id);
            }
          }
          // The file as the kill left it (the program's open would move a damaged one aside).
          {
            db::Database killed(mirrorPath);
            const auto check = killed.select(QStringLiteral("PRAGMA integrity_check"));
            // An empty result gives an empty verdict, which is reported as a violation as well.
            const QString verdict = check.empty() ? QString() : check.front().at(0).toString();
            if (verdict != QLatin1String("ok"))
              result.violations << QStringLiteral("integrity_check after a kill: ") + verdict;
          }
          // Starts the in-process program again on the folder the child left behind.
          startProgram();
          live.setUser(trainerId);
          ++result.faults[QStringLiteral("kill")];
          break;
        }
        case Kind::Restart: {
          live.setUser(std::nullopt);
          stopProgram();
          startProgram();
          live.setUser(trainerId);
          ++result.faults[QStringLiteral("restart")];
          // This check runs after the restarted program has opened the mirror.
          const auto check = database->getDb().select(QStringLiteral("PRAGMA integrity_check"));
          const QString verdict = check.empty() ? QString() : check.front().at(0).toString();
          if (verdict != QLatin1String("ok"))
            result.violations << QStringLiteral("integrity_check after a restart: ") + verdict;
          break;
        }
      }
    } catch (const std::exception&) {
      // A refused operation records nothing for it, but one that failed part-way (a storage
      // failure after its row was written) may still have taken effect.
      switch (step.kind) {
        case Kind::RenameRoutine:
          // The rename's name is rebuilt from the step index and extra and kept as an accepted
          // outcome, in case the rename took effect before the failure.
          if (!routine.isEmpty())
            model.refusedNames[QStringLiteral("routines/") + routine].insert(newName("Renamed", i, step.extra));
          break;
        case Kind::RenameDay:
          if (!day.isEmpty())
            model.refusedNames[QStringLiteral("routine_days/") + day].insert(newName("Day renamed", i, step.extra));
          break;
        case Kind::DeleteRoutine:
          // A failed delete leaves the routine and its days uncertain, which exempts them from the
          // check that deleted rows stay deleted.
          if (!routine.isEmpty()) model.deleteRoutine(model.uncertain, routine);
          break;
        case Kind::DeleteDay:
          if (!day.isEmpty()) model.uncertain.insert(day);
          break;
        default:
          break;
      }
    }
  }

  // Heal, then let everything settle: the user signs in again after an expired session, and
  // cycles run until two in a row end without an error.
  faults.clear();
  connectivity.setOnline(true);
  // Zero disarms the storage fault.
  database->getDb().failNthCall(0);
  if (sessionExpired) {
    try {
      runTask(client.auth().signInWithPassword(email, password));
    } catch (const std::exception& error) {
      result.violations << QStringLiteral("setup: signing in again failed: ") + errorMessage(error);
    }
  }
  int clean = 0;
  // Runs at most eight cycles and stops after two clean ones in a row. Any cycle that ends with
  // lastError resets the count, so the sequence error, clean, clean stops after three rounds.
  for (int round = 0; round < 8 && clean < 2; ++round) {
    try {
      runTask(service->sync());
    } catch (...) {
    }
    // Exceptions from the cycle are ignored; only the engine's recorded lastError decides whether
    // the cycle was clean.
    clean = service->engine().getState().lastError ? 0 : clean + 1;
  }

  db::Database& local = database->getDb();
  const QString integrity = local.select(QStringLiteral("PRAGMA integrity_check")).front().at(0).toString();
  if (integrity != QLatin1String("ok")) result.violations << QStringLiteral("integrity_check: ") + integrity;

  // The server's tree of the trainer.
  auto headers = test::BackendHttp::keyHeaders(m_backend.serviceKey());
  // One embedded query returns each of the trainer's routines with the ids and names of its days.
  const QJsonArray serverRoutines =
      http.send("GET",
                QStringLiteral("/rest/v1/routines?select=id,name,routine_days(id,day_name)&trainer_id=eq.") + trainerId,
                {}, headers)
          .jsonArray();
  QHash<QString, QString> serverNames;  // "table/id" → name
  for (const QJsonValue& value : serverRoutines) {
    const QJsonObject r = value.toObject();
    serverNames.insert(QStringLiteral("routines/") + r.value(QStringLiteral("id")).toString(),
                       r.value(QStringLiteral("name")).toString());
    for (const QJsonValue& d : r.value(QStringLiteral("routine_days")).toArray())
      serverNames.insert(QStringLiteral("routine_days/") + d.toObject().value(QStringLiteral("id")).toString(),
                         d.toObject().value(QStringLiteral("day_name")).toString());
  }
  // pending means pending_sync is 1, tombstone means deleted_at is set, and parked means a dead
  // letter for the row has a dead_at time.
  struct LocalRow {
    QString name;
    bool pending = false;
    bool tombstone = false;
    bool parked = false;
  };
  QHash<QString, LocalRow> localRows;
  // The same query runs for both tables, with the table and its name column filled in.
  for (const auto& [table, column] : {std::pair{QStringLiteral("routines"), QStringLiteral("name")},
                                      std::pair{QStringLiteral("routine_days"), QStringLiteral("day_name")}}) {
    for (const db::Row& row : local.select(
             QStringLiteral("SELECT t.id, t.%2, t.pending_sync, t.deleted_at, "
                            "EXISTS (SELECT 1 FROM sync_dead_letters d WHERE d.table_name = '%1' AND d.row_id = t.id "
                            "AND d.dead_at IS NOT NULL) FROM %1 t")
                 .arg(table, column))) {
      localRows.insert(table + QLatin1Char('/') + row.at(0).toString(),
                       LocalRow{row.at(1).toString(), row.at(2).toLongLong() == 1, row.at(3).isValid(),
                                row.at(4).toLongLong() == 1});
    }
  }

  // Nothing deleted comes back.
  for (const QString& id : model.deletedHere + model.deletedThere) {
    if (model.uncertain.contains(id)) continue;
    for (const QString& table : {QStringLiteral("routines/"), QStringLiteral("routine_days/")})
      if (serverNames.contains(table + id)) result.violations << QStringLiteral("deleted row is back on the server: ") + table + id;
  }
  // The mirror equals the server for every row without a pending change.
  for (auto it = serverNames.cbegin(); it != serverNames.cend(); ++it) {
    const auto here = localRows.constFind(it.key());
    if (here == localRows.cend()) {
      result.violations << QStringLiteral("server row missing here: ") + it.key();
    } else if (!here->pending && here->name != it.value()) {
      result.violations << QStringLiteral("mirror differs from the server: %1 (%2 here, %3 there)")
                               .arg(it.key(), here->name, it.value());
    }
  }
  // In the other direction, each local row with no pending change, tombstones included, must exist
  // on the server.
  for (auto it = localRows.cbegin(); it != localRows.cend(); ++it)
    if (!it->pending && !serverNames.contains(it.key()))
      result.violations << QStringLiteral("clean row here that the server does not have: ") + it.key();
  // Every edit made here is on the server, still pending, or shown as refused.
  for (auto it = model.localName.cbegin(); it != model.localName.cend(); ++it) {
    // Skips edits on gone or uncertain rows, edits on days whose routine is gone or uncertain, and
    // edits the other device overwrote at a later step.
    const QString id = it.key().section(QLatin1Char('/'), 1);
    if (model.gone(id) || model.uncertain.contains(id)) continue;
    const QString routineId = model.dayRoutine.value(id);
    if (!routineId.isEmpty() && (model.gone(routineId) || model.uncertain.contains(routineId))) continue;
    const auto elsewhere = model.remoteName.constFind(it.key());
    if (elsewhere != model.remoteName.cend() && elsewhere->step > it->step) continue;  // a later edit elsewhere may win
    // The last edit, or a later one that reported a failure but took effect.
    QSet<QString> accepted = model.refusedNames.value(it.key());
    accepted.insert(it->value);
    // Passes when the server holds an accepted name. Otherwise the local row must still be pending
    // or parked with an accepted name, or the edit counts as lost.
    if (accepted.contains(serverNames.value(it.key()))) continue;
    const auto here = localRows.constFind(it.key());
    if (here != localRows.cend() && (here->pending || here->parked) && accepted.contains(here->name)) continue;
    result.violations << QStringLiteral("edit silently lost: %1 = %2 (server: %3)")
                             .arg(it.key(), it->value, serverNames.value(it.key(), QStringLiteral("none")));
  }
  live.setUser(std::nullopt);
  stopProgram();
  return result;
}

// Runs once to learn the first violation's kind, then keeps trying to drop single steps, from the
// last down to index 1. A removal is kept whenever a violation of that kind still shows. Each try
// costs one unit of budget and one full run, and step 0, the first routine creation, is never
// dropped.
std::vector<Step> Harness::shrink(std::vector<Step> steps, int budget) {
  // Keeps to the kind of the first violation (its text up to the colon).
  const QStringList first = run(steps).violations;
  if (first.isEmpty()) return steps;
  // For example, "edit silently lost: routines/x = ..." gives the kind "edit silently lost".
  const QString kind = first.front().section(QLatin1Char(':'), 0, 0);
  const auto stillFails = [&](const std::vector<Step>& candidate) {
    for (const QString& violation : run(candidate).violations)
      if (violation.startsWith(kind)) return true;
    return false;
  };
  bool progress = true;
  while (progress && budget > 0) {
    progress = false;
    // i-- > 1 visits the indices from size-1 down to 1, so erasing at i leaves the smaller indices
    // still to be visited valid.
    for (size_t i = steps.size(); i-- > 1 && budget > 0;) {
      std::vector<Step> candidate = steps;
      candidate.erase(candidate.begin() + static_cast<std::ptrdiff_t>(i));
      --budget;
      if (stillFails(candidate)) {
        steps = std::move(candidate);
        progress = true;
      }
    }
  }
  return steps;
}

}  // namespace reliability
