// The nutrition card's states against the local backend: sharing checked locally first,
// no nutritionist, the visible plans with and without the name, failures, and runs that
// a newer one overtook.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include "BackendHttp.h"
#include "FaultSwitches.h"
#include "LocalBackendProcess.h"
#include "clients/CrossNutritionView.h"
#include "core/PgCluster.h"
#include "core/PgConnection.h"
#include "lib/backend/MemoryCredentialStore.h"
#include "lib/backend/SupabaseClient.h"
#include "lib/db/Database.h"
#include "lib/db/LocalDatabase.h"
#include "lib/util/Clock.h"
#include "support/LocalRows.h"
#include "support/RunTask.h"

using namespace novaro;
using novaro::clients::CrossNutritionView;
using novaro::clients::MealPlan;
using novaro::clients::NutritionViewState;
using novaro::test::BackendHttp;
using novaro::test::FaultSwitches;
using novaro::test::LocalBackendProcess;
using novaro::test::runTask;
using Kind = NutritionViewState::Kind;

namespace {

// Every account made by createAccount gets this password, and SetUp signs the trainer in with it,
// so the two must stay equal or the sign-in fails.
const QString kPassword = QStringLiteral("secret-pass");

// Filled by collect while it is the installed Qt message handler; it is a global because
// qInstallMessageHandler takes a plain function pointer that cannot carry state, and each test
// that reads it clears it first.
QStringList g_messages;
// Stores each message as "category|message", using an empty category when the context has none, so
// a test can filter on a prefix such as "CrossNutritionView|".
void collect(QtMsgType, const QMessageLogContext& context, const QString& message) {
  g_messages.append(QString(QString::fromUtf8(context.category ? context.category : "") + QStringLiteral("|") + message));
}

// The local database of the signed-in trainer, with its relations as the pull leaves them.
class LocalMirror {
 public:
  // The constructor body runs after both members exist, and folder is declared before database, so
  // the folder is created first and its path is valid when the database file opens inside it;
  // members are destroyed in reverse order, so the database closes before the folder is removed.
  explicit LocalMirror(const Clock& clock) : database(folder.path() + QStringLiteral("/corvia.db"), clock) {
    database.initializeDatabase();
  }
  // Inserts one relation row as the pull would leave it; the id joins trainer, client and service,
  // so ("t1", "c-pending", "training") gets the id "t1c-pendingtraining", and the same pair with
  // another service is a separate row.
  void relation(const QString& trainer, const QString& client, const char* status, bool share,
                const char* service = "training") {
    test::insert(database.getDb(), test::RelationRow{.id = trainer + client + QString::fromLatin1(service),
                                                     .professionalId = trainer,
                                                     .clientId = client,
                                                     .status = QString::fromLatin1(status),
                                                     .serviceType = QString::fromLatin1(service),
                                                     .shareCrossData = share});
  }
  // Must stay declared above database for the construction and destruction order described at the
  // constructor.
  QTemporaryDir folder;
  db::LocalDatabase database;
};

// Each client fails exactly one condition of the local sharing check, and the view must answer
// sharing_disabled for all of them without reaching the backend.
TEST(CrossNutritionLocalCheckTest, NoSharingMeansNoBackendCall) {
  // Nothing listens here: any call would end in the error state.
  ManualClock clock{QDateTime::currentMSecsSinceEpoch()};
  // A null credential store means this client holds no session, and port 1 on loopback refuses
  // connections, so only a result decided locally can be sharing_disabled.
  backend::SupabaseClient unreachable(backend::BackendConfig{QUrl(QStringLiteral("http://127.0.0.1:1")), QStringLiteral("key")},
                                      clock, nullptr);
  // One local relation row of trainer t1: the client id, its status, its share flag and its
  // service type.
  struct Case {
    const char* client;
    const char* status;
    bool share;
    const char* service;
  };
  // In order: a pending row, an inactive row, an active row with sharing off, and an active shared
  // row whose service is nutrition instead of training.
  const Case cases[] = {{"c-pending", "pending", true, "training"},
                        {"c-inactive", "inactive", true, "training"},
                        {"c-private", "active", false, "training"},
                        {"c-nutrition-only", "active", true, "nutrition"}};
  LocalMirror mirror(clock);
  const QString trainer = QStringLiteral("t1");
  for (const Case& c : cases) mirror.relation(trainer, QString::fromLatin1(c.client), c.status, c.share, c.service);
  // An active, shared training row that belongs to another trainer, so it must not count for t1.
  mirror.relation(QStringLiteral("t2"), QStringLiteral("c-elsewhere"), "active", true);

  CrossNutritionView view(mirror.database, unreachable);
  // Besides the four table clients this checks c-elsewhere, whose only row is t2's, and c-none,
  // which has no row at all.
  for (const char* client : {"c-pending", "c-inactive", "c-private", "c-nutrition-only", "c-elsewhere", "c-none"}) {
    const auto state = runTask(view.load(trainer, QString::fromLatin1(client)));
    ASSERT_TRUE(state.has_value()) << client;
    EXPECT_EQ(state->name(), QStringLiteral("sharing_disabled")) << client;
  }
  // Without a signed-in trainer the card keeps loading.
  const auto waiting = runTask(view.load(QString(), QStringLiteral("c-pending")));
  ASSERT_TRUE(waiting.has_value());
  // Only the kind is checked here, not the name that the other cases compare.
  EXPECT_EQ(waiting->kind, Kind::Loading);
}

// Each test gets a fresh local backend started with --faults, three accounts (trainer, client,
// nutritionist), a client signed in as the trainer, and an active shared training relation between
// trainer and client both in the local mirror and on the server; tests then add the nutrition
// relation and meal plans they need.
class CrossNutritionViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LocalBackendProcess::Options options;
    options.extraArgs << QStringLiteral("--faults");
    backend = std::make_unique<LocalBackendProcess>(options);
    // A backend that cannot run here is reported as unavailable and the test is skipped; any other
    // start failure fails the test.
    if (!backend->start()) {
      if (backend->unavailable()) GTEST_SKIP() << backend->error().toStdString();
      FAIL() << backend->error().toStdString();
    }
    // Each account's role and display name go in the sign-up metadata; the returned user ids are
    // what the relation and meal plan rows refer to.
    trainer = createAccount(QStringLiteral("coach@example.org"), QStringLiteral("trainer"), QStringLiteral("Coach"));
    client = createAccount(QStringLiteral("client@example.org"), QStringLiteral("client"), QStringLiteral("Cleo"));
    nutritionist = createAccount(QStringLiteral("diet@example.org"), QStringLiteral("nutritionist"), QStringLiteral("Nora Diet"));
    api = std::make_unique<backend::SupabaseClient>(
        backend::BackendConfig{QUrl(backend->url()), QString::fromLatin1(backend->anonKey())}, clock, &credentials);
    // Sign-in goes through the same client the views use, so their requests run as the trainer;
    // the result of the task is not checked.
    runTask(api->auth().signInWithPassword(QStringLiteral("coach@example.org"), kPassword));
    mirror = std::make_unique<LocalMirror>(clock);
    // The local row lets the view pass its local sharing check; the server row is what the backend
    // itself consults.
    mirror->relation(trainer, client, "active", true);
    serverRelation(trainer, client, "training", true);
  }

  // Signs up through /auth/v1/signup with the anon key and returns user.id from the reply; on a
  // non-200 reply the expectation fails but the function still returns, giving an empty id.
  QString createAccount(const QString& email, const QString& role, const QString& name) {
    BackendHttp http(backend->url());
    const auto reply = http.postJson(
        QStringLiteral("/auth/v1/signup"),
        {{QStringLiteral("email"), email},
         {QStringLiteral("password"), kPassword},
         {QStringLiteral("data"), QJsonObject{{QStringLiteral("full_name"), name}, {QStringLiteral("role"), role}}}},
        BackendHttp::keyHeaders(backend->anonKey()));
    EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
    return reply.json().value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();
  }

  // Opened on first use and then reused for the rest of the test; the host comes from the
  // NOVARO_TEST_PGHOST environment variable.
  local::PgConnection& pg() {
    if (!m_pg) {
      m_pg = std::make_unique<local::PgConnection>(
          local::conninfoFor(qEnvironmentVariable("NOVARO_TEST_PGHOST"), backend->database()));
    }
    return *m_pg;
  }

  // Writes directly into the server table, bypassing the API, as an accepted active relation with
  // accepted_at set to now.
  void serverRelation(const QString& professional, const QString& who, const char* service, bool share) {
    pg().exec(QStringLiteral("insert into public.professional_clients (professional_id, client_id, service_type, status,"
                             " share_cross_data, accepted_at) values ($1, $2, $3, 'active', $4, now())"),
              {professional, who, QString::fromLatin1(service), share});
  }

  // Adds a plan for the fixture client owned by the nutritionist; carbs are always 250 and fat is
  // never set, so the view must report fat as absent, and a null QVariant for calories or protein
  // stores no value.
  void mealPlan(const char* name, bool active, const QVariant& calories, const QVariant& protein) {
    pg().exec(QStringLiteral("insert into public.meal_plans (client_id, professional_id, name, is_active,"
                             " target_calories, target_protein, target_carbs) values ($1, $2, $3, $4, $5, $6, 250)"),
              {client, nutritionist, QString::fromLatin1(name), active, calories, protein});
  }

  // Builds a new switch client with the service key for every call; fail and delay must answer 201
  // before a test relies on them.
  FaultSwitches faults() { return FaultSwitches(backend->url(), backend->serviceKey()); }

  std::unique_ptr<LocalBackendProcess> backend;
  // Declared after backend, so the connection is destroyed before the backend object.
  std::unique_ptr<local::PgConnection> m_pg;
  // Declared before api and mirror, which are built with it in SetUp.
  ManualClock clock{QDateTime::currentMSecsSinceEpoch()};
  backend::MemoryCredentialStore credentials;
  std::unique_ptr<backend::SupabaseClient> api;
  std::unique_ptr<LocalMirror> mirror;
  QString trainer, client, nutritionist;
};

// Only the trainer's training relation exists, so there is no nutritionist to show.
TEST_F(CrossNutritionViewTest, WithoutANutritionistTheCardSaysSo) {
  CrossNutritionView view(mirror->database, *api);
  const auto state = runTask(view.load(trainer, client));
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->name(), QStringLiteral("no_professional"));
}

// Cut is inserted first and is inactive, yet Bulk, the active plan, must come first; carbs come
// from mealPlan's fixed 250 and fat is unset.
TEST_F(CrossNutritionViewTest, VisiblePlansActiveFirstWithTheNutritionistsName) {
  serverRelation(nutritionist, client, "nutrition", true);
  mealPlan("Cut", false, 1800, QVariant());
  mealPlan("Bulk", true, 3000, 180);

  CrossNutritionView view(mirror->database, *api);
  const auto state = runTask(view.load(trainer, client));
  ASSERT_TRUE(state.has_value());
  ASSERT_EQ(state->name(), QStringLiteral("visible"));
  EXPECT_EQ(state->nutritionistName, QStringLiteral("Nora Diet"));
  ASSERT_EQ(state->mealPlans.size(), 2u);
  EXPECT_EQ(state->mealPlans[0].name, QStringLiteral("Bulk"));
  EXPECT_TRUE(state->mealPlans[0].isActive);
  EXPECT_EQ(state->mealPlans[0].targetCalories, 3000);
  EXPECT_EQ(state->mealPlans[0].targetProtein, 180);
  EXPECT_EQ(state->mealPlans[0].targetCarbs, 250);
  EXPECT_EQ(state->mealPlans[0].targetFat, std::nullopt);
  EXPECT_EQ(state->mealPlans[1].name, QStringLiteral("Cut"));
  EXPECT_FALSE(state->mealPlans[1].isActive);
  EXPECT_EQ(state->mealPlans[1].targetProtein, std::nullopt);
}

// The local row still says the client shares, so the local check passes; only the server's answer
// can produce no_professional here, rather than sharing_disabled or error.
TEST_F(CrossNutritionViewTest, TheBackendHidesTheNutritionistOnceTheClientStopsSharing) {
  serverRelation(nutritionist, client, "nutrition", true);
  mealPlan("Bulk", true, 3000, 180);
  // The client turned sharing off; the local mirror has not pulled that yet.
  pg().exec(QStringLiteral("update public.professional_clients set share_cross_data = false"
                           " where professional_id = $1 and client_id = $2"),
            {trainer, client});
  CrossNutritionView view(mirror->database, *api);
  const auto state = runTask(view.load(trainer, client));
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->name(), QStringLiteral("no_professional"));
}

// The name lookup RPC answers 500, yet the state stays visible, with no name and with the one
// plan.
TEST_F(CrossNutritionViewTest, AFailedNameLookupStillShowsThePlans) {
  serverRelation(nutritionist, client, "nutrition", true);
  mealPlan("Bulk", true, 3000, 180);
  ASSERT_EQ(faults().fail("POST", QStringLiteral("/rest/v1/rpc/cross_professional_name"), 500), 201);

  CrossNutritionView view(mirror->database, *api);
  const auto state = runTask(view.load(trainer, client));
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->name(), QStringLiteral("visible"));
  EXPECT_EQ(state->nutritionistName, std::nullopt);
  EXPECT_EQ(state->mealPlans.size(), 1u);
}

// Each case makes one GET answer 503, and the load must end in the error state and log exactly one
// failure line under the CrossNutritionView category.
TEST_F(CrossNutritionViewTest, BackendFailuresGiveTheErrorStateAndALogLine) {
  serverRelation(nutritionist, client, "nutrition", true);
  struct Case {
    const char* method;
    const char* path;
  };
  const Case cases[] = {{"GET", "/rest/v1/professional_clients"}, {"GET", "/rest/v1/meal_plans"}};
  CrossNutritionView view(mirror->database, *api);
  for (const Case& c : cases) {
    ASSERT_EQ(faults().fail(c.method, QString::fromLatin1(c.path), 503), 201);
    // Cleared before each load so the count covers this case only.
    g_messages.clear();
    // Installed only around the load and then restored, so lines logged elsewhere in the test are
    // not counted.
    const auto previous = qInstallMessageHandler(collect);
    const auto state = runTask(view.load(trainer, client));
    qInstallMessageHandler(previous);
    ASSERT_TRUE(state.has_value()) << c.path;
    EXPECT_EQ(state->name(), QStringLiteral("error")) << c.path;
    EXPECT_EQ(g_messages.filter(QStringLiteral("CrossNutritionView|failed to load nutrition data:")).size(), 1)
        << g_messages.join(u'\n').toStdString();
  }
  // Offline: nothing answers at all.
  backend->stop();
  // With the backend stopped no request gets an answer; only the kind is checked here, not the
  // log.
  const auto offline = runTask(view.load(trainer, client));
  ASSERT_TRUE(offline.has_value());
  EXPECT_EQ(offline->kind, Kind::Error);
}

// Delaying professional_clients by 500 keeps the first load open while a second load on the same
// view is started and run to the end.
TEST_F(CrossNutritionViewTest, AnOvertakenRunIsDiscarded) {
  serverRelation(nutritionist, client, "nutrition", true);
  ASSERT_EQ(faults().delay("GET", QStringLiteral("/rest/v1/professional_clients"), 500), 201);

  CrossNutritionView view(mirror->database, *api);
  // This task is only created here, not run, before the second load begins.
  auto first = view.load(trainer, client);
  const auto second = runTask(view.load(trainer, client));
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->kind, Kind::Visible);
  // Run after the newer load has finished, the first load must give no state at all.
  EXPECT_EQ(runTask(std::move(first)), std::nullopt);

  // A view that goes away mid-run leaves its run harmless.
  ASSERT_EQ(faults().delay("GET", QStringLiteral("/rest/v1/professional_clients"), 300), 201);
  // The view is destroyed after its load started but before that load is run; the test requires
  // the pending task to yield nullopt.
  auto orphan = std::make_unique<CrossNutritionView>(mirror->database, *api);
  auto pending = orphan->load(trainer, client);
  orphan.reset();
  EXPECT_EQ(runTask(std::move(pending)), std::nullopt);
}

}  // namespace
