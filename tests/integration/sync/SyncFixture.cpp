/*
 * Gives each sync integration test a fresh mirror database and a newly signed-up trainer, all
 * against one backend process that the whole suite shares and that starts with its fault switches
 * on. InterjectingBackend wraps the real sync adapter. It counts calls, runs a test's hook before
 * an upsert, update or routine read goes out, and counts finished calls from a guard's destructor.
 * A test calls buildService after SetUp to stack the adapter, the interjecting wrapper and the
 * sync service on the trainer's client, and TearDown stops the service and then destroys them from
 * the top down. serviceRequest and makeActiveClient write fixture rows with the service key rather
 * than as the signed-in user.
 */
#include "SyncFixture.h"

#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QEventLoop>
#include <QJsonDocument>
#include <QTimer>
#include <QUuid>

#include "BackendHttp.h"
#include "SyncTestDatabase.h"
#include "lib/backend/BackendConfig.h"
#include "lib/util/Errors.h"

namespace synctest {

using novaro::test::BackendHttp;
using novaro::test::LocalBackendProcess;

// Created once per suite in SetUpTestSuite and shared by every test of the suite; it is null
// before that and again after TearDownTestSuite.
LocalBackendProcess* SyncFixture::s_backend = nullptr;

QCoro::Task<std::optional<QString>> InterjectingBackend::currentUserId() {
  ++userLookups;
  co_return co_await m_inner.currentUserId();
}

QCoro::Task<void> InterjectingBackend::upsert(QString table, QJsonArray rows, QString onConflict) {
  ++upserts;
  if (beforeUpsert) beforeUpsert(table, rows);
  // A zero or negative delay skips the timer and the call goes out at once; awaiting the
  // single-shot timer through QCoro suspends the coroutine without blocking the event loop.
  if (upsertDelayMs > 0) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(upsertDelayMs);
    co_await timer;
  }
  // The guard is built only after the hook and the delay, so upsertsFinished counts only calls
  // that reached the inner backend. Its destructor runs when the coroutine frame ends, whether the
  // inner call returned or threw, so upserts minus upsertsFinished is the number of pushes still
  // in flight or held back.
  struct Finished {
    int& count;
    ~Finished() { ++count; }
  } finished{upsertsFinished};
  co_await m_inner.upsert(table, rows, onConflict);
}

// Wraps the single row in a one-row array so the same beforeUpsert hook and the same counters see
// it as an upsert; unlike upsert, it is never delayed.
QCoro::Task<bool> InterjectingBackend::updateById(QString table, QString id, QJsonObject row) {
  ++upserts;
  QJsonArray rows;
  rows.append(row);
  if (beforeUpsert) beforeUpsert(table, rows);
  struct Finished {
    int& count;
    ~Finished() { ++count; }
  } finished{upsertsFinished};
  co_return co_await m_inner.updateById(table, id, row);
}

// The hook runs before the read leaves, and routineReadsFinished rises once the inner read ends,
// whether by return or by exception.
QCoro::Task<QJsonArray> InterjectingBackend::fetchRoutineTrees(QString trainerId) {
  if (beforeRoutineRead) beforeRoutineRead();
  struct Finished {
    int& count;
    ~Finished() { ++count; }
  } finished{routineReadsFinished};
  co_return co_await m_inner.fetchRoutineTrees(trainerId);
}

// The --faults argument starts the backend with its fault switches; the result of start is not
// read here, because SetUp checks unavailable() and error() before each test.
void SyncFixture::SetUpTestSuite() {
  LocalBackendProcess::Options options;
  options.extraArgs << QStringLiteral("--faults");
  s_backend = new LocalBackendProcess(options);
  s_backend->start();
}

void SyncFixture::TearDownTestSuite() {
  delete s_backend;
  s_backend = nullptr;
}

void SyncFixture::SetUp() {
  // An unavailable backend skips each test instead of failing it; any other start error fails the
  // test at the assertion below.
  if (s_backend->unavailable()) GTEST_SKIP() << s_backend->error().toStdString();
  ASSERT_TRUE(s_backend->error().isEmpty()) << s_backend->error().toStdString();
  // The manual clock starts at the current wall time and stays there until a test moves it.
  clock.setMs(QDateTime::currentMSecsSinceEpoch());
  database = novaro::sync::test::makeSyncDatabase();
  trainer = signUp(QStringLiteral("trainer"));
  // The suite needs a backend that lets a signed-in user use the table API.
  try {
    // A probe read of the trainer's own profile row; a BackendError from it skips the test rather
    // than failing it.
    novaro::test::runTask(trainer.client->from(QStringLiteral("profiles")).select().eq(QStringLiteral("id"), trainer.id).execute());
  } catch (const novaro::BackendError& error) {
    GTEST_SKIP() << "the backend refuses the signed-in user's table reads: " << error.message().toStdString();
  }
}

void SyncFixture::TearDown() {
  // The service is stopped before it is destroyed, and destroyed before backend and remote,
  // because it holds a reference to the interjecting backend, which in turn holds one to remote.
  if (service) service->stop();
  service.reset();
  backend.reset();
  remote.reset();
}

Account SyncFixture::signUp(const QString& role) {
  Account account;
  // A random UUID keeps each address unique among tests that share the backend, e.g.
  // trainer-<uuid>@example.com.
  account.email = QStringLiteral("%1-%2@example.com").arg(role, QUuid::createUuid().toString(QUuid::WithoutBraces));
  account.credentials = std::make_unique<novaro::backend::MemoryCredentialStore>();
  novaro::backend::BackendConfig config;
  config.url = QUrl(s_backend->url());
  config.anonKey = QString::fromLatin1(s_backend->anonKey());
  account.client = std::make_unique<novaro::backend::SupabaseClient>(config, clock, account.credentials.get());
  const auto result = novaro::test::runTask(account.client->auth().signUp(
      account.email, QStringLiteral("correct horse 42"),
      QJsonObject{{QStringLiteral("role"), role}, {QStringLiteral("full_name"), QString(role + QStringLiteral(" person"))}}));
  // A sign-up that returns no user leaves id empty; the EXPECT below records that without stopping
  // the test.
  if (result.user) account.id = result.user->id;
  EXPECT_TRUE(result.session.has_value()) << "no session after sign-up";
  EXPECT_FALSE(account.id.isEmpty());
  // Signs in with the same password after the sign-up, so the client holds a password session; an
  // exception here leaves the fixture and fails the test.
  novaro::test::runTask(account.client->auth().signInWithPassword(account.email, QStringLiteral("correct horse 42")));
  return account;
}

// The request is sent with the service key. Prefer return=representation makes the table API
// answer with the affected rows, which are returned as a JSON array. A body that is neither an
// object nor an array, such as the default, sends an empty payload.
QJsonArray SyncFixture::serviceRequest(const QByteArray& method, const QString& pathAndQuery, const QJsonValue& body) {
  BackendHttp http(s_backend->url());
  auto headers = BackendHttp::keyHeaders(s_backend->serviceKey());
  headers.emplaceBack("Content-Type", "application/json");
  headers.emplaceBack("Prefer", "return=representation");
  QByteArray payload;
  if (body.isObject()) payload = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
  if (body.isArray()) payload = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
  const auto reply = http.send(method, QStringLiteral("/rest/v1/") + pathAndQuery, payload, headers);
  // A status outside 200–299 is recorded as a failure, but the reply is still parsed and returned.
  EXPECT_GE(reply.status, 200) << reply.body.toStdString();
  EXPECT_LT(reply.status, 300) << method.toStdString() << " " << pathAndQuery.toStdString() << " " << reply.body.toStdString();
  return reply.jsonArray();
}

void SyncFixture::makeActiveClient(const QString& trainerId, const QString& clientId) {
  // Inserts an active link from the trainer to the client, with a fixed acceptance time, through
  // the service key.
  serviceRequest("POST", QStringLiteral("professional_clients"),
                 QJsonObject{{QStringLiteral("professional_id"), trainerId},
                             {QStringLiteral("client_id"), clientId},
                             {QStringLiteral("status"), QStringLiteral("active")},
                             {QStringLiteral("accepted_at"), QStringLiteral("2025-01-01T00:00:00Z")}});
}

void SyncFixture::buildService(novaro::sync::SyncEngineSettings settings) {
  // Built on the trainer's client, so each sync runs as the trainer. This must be called before
  // runSync, which dereferences service.
  remote = std::make_unique<novaro::sync::SupabaseSyncBackend>(*trainer.client);
  backend = std::make_unique<InterjectingBackend>(*remote);
  // The database is passed as a function, so the service reads the fixture's current database each
  // time it needs one.
  service = std::make_unique<novaro::sync::SyncService>(
      *backend, [this]() -> novaro::db::Database& { return *database; }, connectivity, clock, settings);
}

void SyncFixture::runSync() { novaro::test::runTask(service->sync()); }

// Returns the first column of the query's first result as an integer; text returns the same value
// as a string.
qint64 SyncFixture::scalar(const QString& sql, const QVariantList& params) {
  return novaro::sync::test::scalar(*database, sql, params).toLongLong();
}

QString SyncFixture::text(const QString& sql, const QVariantList& params) {
  return novaro::sync::test::scalar(*database, sql, params).toString();
}

}  // namespace synctest
