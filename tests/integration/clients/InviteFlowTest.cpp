// Invitations against the local backend: link invites (create, list, e-mail, re-address,
// renew, delete) through the link-invite store, direct invitations with their local mirror,
// reminders and cancellation, and the offline, busy and reset rules.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include "BackendHttp.h"
#include "FaultSwitches.h"
#include "LocalBackendProcess.h"
#include "accounts/AuthStore.h"
#include "clients/ClientStore.h"
#include "clients/InvitationStore.h"
#include "clients/InviteActions.h"
#include "clients/InviteLinkStore.h"
#include "clients/store_resets.h"
#include "core/PgCluster.h"
#include "core/PgConnection.h"
#include "lib/backend/MemoryCredentialStore.h"
#include "lib/backend/SupabaseClient.h"
#include "lib/db/Database.h"
#include "lib/db/LocalDatabase.h"
#include "lib/sync/SyncBackend.h"
#include "lib/sync/SyncService.h"
#include "lib/util/Clock.h"
#include "lib/util/Errors.h"
#include "lib/util/KeyValueStore.h"
#include "lib/util/ManualConnectivity.h"
#include "notifications/InboxStore.h"
#include "support/LocalRows.h"
#include "support/QuietSyncBackend.h"
#include "support/RunTask.h"

using novaro::test::QuietSyncBackend;
using namespace novaro;
using namespace novaro::clients;
using novaro::test::BackendHttp;
using novaro::test::uniqueEmail;
using novaro::test::LocalBackendProcess;
using novaro::test::runTask;
using Code = InviteErrorCode;

namespace {

// Shared by the trainer sign-up and every client account created through raw HTTP.
const QString kPassword = QStringLiteral("s3cret-pass");

// Runs a task on its own; done/result are read once it finished.
template <typename T>
struct Pending {
  bool done = false;
  T result{};
};

// Awaits the task and records its result in the shared Pending. The returned task is not awaited
// by the test, which instead polls done with QTest::qWaitFor; holding pending by shared_ptr keeps
// it alive for the coroutine even if the test's own handle goes.
template <typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<Pending<T>> pending) {
  pending->result = co_await task;
  pending->done = true;
}

// The same as drive for tasks without a result, flagging completion through the shared bool.
inline QCoro::Task<void> driveVoid(QCoro::Task<void> task, std::shared_ptr<bool> done) {
  co_await task;
  *done = true;
}

class InviteFlowTest : public ::testing::Test {
 protected:
  // One backend process serves the whole suite; the --faults argument is what lets FaultSwitches
  // delay single routes in the tests below.
  static void SetUpTestSuite() {
    LocalBackendProcess::Options options;
    options.extraArgs << QStringLiteral("--faults");
    // Owned through the static pointer and deleted in TearDownTestSuite.
    backend = new LocalBackendProcess(options);
    backend->start();
  }
  static void TearDownTestSuite() {
    delete backend;
    backend = nullptr;
  }

  // Skips when the backend cannot run at all but fails when it started with an error. The manual
  // clock is set to wall time so cooldowns computed by the server can be compared with
  // clock.nowMs(); the clock is never advanced afterwards.
  void SetUp() override {
    if (backend->unavailable()) GTEST_SKIP() << backend->error().toStdString();
    ASSERT_TRUE(backend->error().isEmpty()) << backend->error().toStdString();
    clock.setMs(QDateTime::currentMSecsSinceEpoch());
    client = std::make_unique<backend::SupabaseClient>(
        backend::BackendConfig{QUrl(backend->url()), QString::fromLatin1(backend->anonKey())}, clock, &credentials);
    database = std::make_unique<db::LocalDatabase>(folder.path() + QStringLiteral("/corvia.db"), clock);
    ASSERT_TRUE(database->initializeDatabase());
    syncService = std::make_unique<sync::SyncService>(
        syncBackend, [this]() -> db::Database& { return database->getDb(); }, connectivity, clock);
    // InviteActions is given a fixed "es-ES" locale, which is why the e-mail test looks for
    // Spanish text.
    actions = std::make_unique<InviteActions>(*client, connectivity, clock, [] { return QStringLiteral("es-ES"); });
    // The link store works through the actions object, the invitation store through the client,
    // the local database and sync service, and the client store reads only the local database.
    links = std::make_unique<InviteLinkStore>(*actions, clock);
    invitations = std::make_unique<InvitationStore>(*client, *database, *syncService, clock);
    clients = std::make_unique<ClientStore>(*database);
    // Signing up last leaves the client signed in as the trainer for every test.
    trainerId = signUpTrainer();
  }

  void TearDown() override {
    // Clears any route delays a test switched on so they cannot slow or skew the next test;
    // skipped when no backend ran.
    if (backend && !backend->unavailable()) test::FaultSwitches(backend->url(), backend->serviceKey()).clear();
  }

  QString signUpTrainer() {
    QJsonObject data;
    data.insert(QStringLiteral("full_name"), QStringLiteral("Tess Trainer"));
    data.insert(QStringLiteral("role"), QStringLiteral("trainer"));
    const auto result = runTask(client->auth().signUp(uniqueEmail("trainer"), kPassword, data));
    // Throws because every later call needs a signed-in trainer and an id to compare against.
    if (!result.session) throw std::runtime_error("sign-up returned no session");
    return result.session->user.id;
  }

  // A client account made by someone else; this program stays signed in as the trainer.
  QString createClientAccount(const QString& email, const QString& name = QStringLiteral("Carla Client")) {
    // Signs up through raw HTTP with the anon key instead of through the client, so the client's
    // own session stays the trainer's.
    BackendHttp http(backend->url());
    const auto reply = http.postJson(
        QStringLiteral("/auth/v1/signup"),
        {{QStringLiteral("email"), email},
         {QStringLiteral("password"), kPassword},
         {QStringLiteral("data"),
          QJsonObject{{QStringLiteral("full_name"), name}, {QStringLiteral("role"), QStringLiteral("client")}}}},
        BackendHttp::keyHeaders(backend->anonKey()));
    // A failed sign-up is recorded but the method still returns, yielding an empty id when the
    // reply lacks a user.
    EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
    return reply.json().value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();
  }

  // A direct database connection used to change rows behind the stores' backs: expiring, claiming
  // or deleting invites and shifting relation times.
  std::unique_ptr<local::PgConnection> pg() {
    return std::make_unique<local::PgConnection>(
        local::conninfoFor(qEnvironmentVariable("NOVARO_TEST_PGHOST"), backend->database()));
  }

  // Looks the id up in the link store's current list; the pointer is only valid until the store's
  // state next changes.
  const OpenInvite* listed(const QString& id) const {
    for (const auto& invite : links->state().openInvites)
      if (invite.id == id) return &invite;
    return nullptr;
  }

  // Reads the first column of the first row, so the query must always return a row, as a COUNT
  // does.
  qint64 localCount(const QString& sql, const QVariantList& params) {
    return database->getDb().select(sql, params).front().at(0).toLongLong();
  }

  static LocalBackendProcess* backend;
  QTemporaryDir folder;
  ManualClock clock;
  backend::MemoryCredentialStore credentials;
  ManualConnectivity connectivity{true};
  QuietSyncBackend syncBackend;
  std::unique_ptr<backend::SupabaseClient> client;
  std::unique_ptr<db::LocalDatabase> database;
  std::unique_ptr<sync::SyncService> syncService;
  std::unique_ptr<InviteActions> actions;
  std::unique_ptr<InviteLinkStore> links;
  std::unique_ptr<InvitationStore> invitations;
  std::unique_ptr<ClientStore> clients;
  QString trainerId;
};

LocalBackendProcess* InviteFlowTest::backend = nullptr;

// The address is padded with spaces and upper-cased; the listed invite carries it lower-cased and
// trimmed, the link URL ends with the token, and the send count starts at 0.
TEST_F(InviteFlowTest, ALinkInviteIsCreatedListedEmailedReaddressedAndDeleted) {
  const QString email = uniqueEmail("Newbie");
  const auto created = runTask(links->createInvite(QStringLiteral("  ") + email.toUpper() + QStringLiteral(" ")));
  ASSERT_TRUE(created.ok) << created.message.key.toStdString();
  ASSERT_TRUE(created.invite.has_value());
  const QString id = created.invite->inviteId;
  EXPECT_FALSE(created.invite->token.isEmpty());
  EXPECT_TRUE(created.invite->url.endsWith(created.invite->token));
  ASSERT_NE(listed(id), nullptr);
  EXPECT_EQ(listed(id)->email, email.toLower());
  EXPECT_EQ(listed(id)->sendCount, 0);
  EXPECT_EQ(links->state().links.value(id), created.invite->url);

  // The server's list agrees.
  runTask(links->loadOpenInvites());
  // After a reload the server's list holds just this invite, with the default service type and no
  // sent time.
  EXPECT_FALSE(links->state().loadFailed);
  EXPECT_FALSE(links->state().isLoading);
  ASSERT_EQ(links->state().openInvites.size(), 1u);
  EXPECT_EQ(links->state().openInvites[0].email, email.toLower());
  EXPECT_EQ(links->state().openInvites[0].serviceType, QStringLiteral("training"));
  EXPECT_FALSE(links->state().openInvites[0].sentAt.has_value());

  // E-mailed: the mail lands in the outbox in the interface language, the row counts it.
  const auto sent = runTask(links->sendEmail(id));
  // A first send succeeds, names the delivery channel, masks the recipient with asterisks in the
  // message parameters and bumps the row's send count.
  ASSERT_TRUE(sent.ok) << sent.message.key.toStdString();
  EXPECT_EQ(sent.delivery, QStringLiteral("resend"));
  EXPECT_EQ(sent.message.key, QStringLiteral("invites.sent"));
  EXPECT_TRUE(sent.message.params.value(QStringLiteral("recipient")).toString().contains(QStringLiteral("***")));
  // 300'000 ms is a 300 second cooldown counted from clock.nowMs(), which has not moved since
  // SetUp.
  EXPECT_EQ(sent.cooldownUntil, clock.nowMs() + 300'000);
  EXPECT_EQ(links->state().cooldownUntil.value(id), clock.nowMs() + 300'000);
  EXPECT_EQ(listed(id)->sendCount, 1);
  EXPECT_TRUE(listed(id)->sentAt.has_value());
  const QStringList mails = QDir(backend->outboxDir()).entryList(QDir::Files);
  // Outbox files are matched by the invite id in plain uuid form; exactly one mail must name it.
  ASSERT_EQ(mails.filter(QUuid::fromString(id).toString(QUuid::WithoutBraces)).size(), 1);
  QFile mail(QDir(backend->outboxDir()).filePath(mails.filter(QUuid::fromString(id).toString(QUuid::WithoutBraces)).first()));
  ASSERT_TRUE(mail.open(QIODevice::ReadOnly));
  // The mail is written in the interface language set for InviteActions in SetUp.
  EXPECT_TRUE(QString::fromUtf8(mail.readAll()).contains(QStringLiteral("invitación")));

  // A second mail at once is throttled by the server with its wait.
  const auto again = runTask(links->sendEmail(id));
  // The immediate second send is refused as SendThrottled with the server's remaining wait.
  EXPECT_FALSE(again.ok);
  ASSERT_EQ(again.code(), Code::SendThrottled);
  ASSERT_TRUE(again.error->retryAfterSeconds.has_value());
  // The wait lies in (200, 300] seconds: the 300 second cooldown less whatever time passed since
  // the first send.
  EXPECT_GT(*again.error->retryAfterSeconds, 200);
  EXPECT_LE(*again.error->retryAfterSeconds, 300);
  EXPECT_EQ(again.message.key, QStringLiteral("invites.errors.sendCooldownIn"));
  // The local cooldown end is now plus the wait in milliseconds, so a wait of 299 seconds gives
  // nowMs + 299000.
  EXPECT_EQ(again.cooldownUntil, clock.nowMs() + *again.error->retryAfterSeconds * 1000);
  // The refused send did not count.
  EXPECT_EQ(listed(id)->sendCount, 1);

  // A new address: fresh link, count and cooldown start over.
  const QString other = uniqueEmail("fixed");
  // The new address is trimmed; the invite keeps its id but gets a different link, and its send
  // count, sent time and cooldown are all cleared.
  const auto moved = runTask(links->updateInviteEmail(id, QStringLiteral(" ") + other + QStringLiteral(" ")));
  ASSERT_TRUE(moved.ok) << moved.message.key.toStdString();
  EXPECT_EQ(moved.invite->inviteId, id);
  EXPECT_NE(moved.invite->url, created.invite->url);
  EXPECT_EQ(listed(id)->email, other.toLower());
  EXPECT_EQ(listed(id)->sendCount, 0);
  EXPECT_FALSE(listed(id)->sentAt.has_value());
  EXPECT_FALSE(links->state().cooldownUntil.contains(id));
  EXPECT_EQ(links->state().links.value(id), moved.invite->url);

  // Deleting removes both the listed row and its cached link, leaves no id marked busy, and a
  // reload confirms the server holds nothing.
  const auto removed = runTask(links->deleteInvite(id));
  ASSERT_TRUE(removed.ok) << inviteErrorCodeName(*removed.code()).toStdString();
  EXPECT_EQ(removed.inviteId, id);
  EXPECT_EQ(listed(id), nullptr);
  EXPECT_FALSE(links->state().links.contains(id));
  EXPECT_TRUE(links->state().busy.isEmpty());
  runTask(links->loadOpenInvites());
  EXPECT_TRUE(links->state().openInvites.empty());
}

// The address already belongs to a client account, so creating an invite is refused as
// AccountExists with no cooldown and nothing listed.
TEST_F(InviteFlowTest, RefusalsOfTheBackendAreClassified) {
  const QString taken = uniqueEmail("taken");
  createClientAccount(taken);
  const auto exists = runTask(links->createInvite(taken));
  EXPECT_EQ(exists.code(), Code::AccountExists);
  EXPECT_EQ(exists.message.key, QStringLiteral("invites.errors.accountExists"));
  EXPECT_FALSE(exists.cooldownUntil.has_value());
  EXPECT_TRUE(links->state().openInvites.empty());

  // Text without an address shape is refused as InvalidEmail.
  const auto invalid = runTask(links->createInvite(QStringLiteral("not an address")));
  EXPECT_EQ(invalid.code(), Code::InvalidEmail);
  EXPECT_EQ(invalid.message.key, QStringLiteral("invites.errors.invalidEmail"));

  // A random uuid matches nothing: invite actions report InviteNotFound, while resendRelation
  // reports InvitationNotFound because it addresses a client relation, not a link invite.
  const QString unknownId = QUuid::createUuid().toString(QUuid::WithoutBraces);
  EXPECT_EQ(runTask(actions->remove(unknownId)).code(), Code::InviteNotFound);
  EXPECT_EQ(runTask(actions->sendEmail(unknownId)).code(), Code::InviteNotFound);
  EXPECT_EQ(runTask(actions->resendRelation(unknownId)).code(), Code::InvitationNotFound);

  // Two open invites may not share an address.
  const QString first = uniqueEmail("one");
  const QString second = uniqueEmail("two");
  // Moving the first invite onto the second one's address is refused as InviteAlreadyExists and
  // leaves the first invite listed under its old address.
  const auto a = runTask(links->createInvite(first));
  ASSERT_TRUE(a.ok);
  ASSERT_TRUE(runTask(links->createInvite(second)).ok);
  const auto clash = runTask(links->updateInviteEmail(a.invite->inviteId, second));
  EXPECT_EQ(clash.code(), Code::InviteAlreadyExists);
  EXPECT_NE(listed(a.invite->inviteId), nullptr);  // still there
  EXPECT_EQ(listed(a.invite->inviteId)->email, first.toLower());
}

// Three invites are created through the store, then changed directly in the database so the
// store's list is stale.
TEST_F(InviteFlowTest, AnInviteThatVanishedOrWasUsedLeavesTheListWhenAnEditMeetsIt) {
  const auto gone = runTask(links->createInvite(uniqueEmail("gone")));
  const auto used = runTask(links->createInvite(uniqueEmail("used")));
  const auto deleting = runTask(links->createInvite(uniqueEmail("deleting")));
  ASSERT_TRUE(gone.ok && used.ok && deleting.ok);
  auto db = pg();
  db->exec(QStringLiteral("delete from public.professional_invites where id = $1::uuid"), {gone.invite->inviteId});
  db->exec(QStringLiteral("update public.professional_invites set claimed_at = now() where id = $1::uuid"),
           {used.invite->inviteId});
  db->exec(QStringLiteral("delete from public.professional_invites where id = $1::uuid"), {deleting.invite->inviteId});

  // Editing a deleted invite fails as InviteNotFound and also drops it from the list.
  const auto edited = runTask(links->updateInviteEmail(gone.invite->inviteId, uniqueEmail("x")));
  EXPECT_EQ(edited.code(), Code::InviteNotFound);
  EXPECT_EQ(listed(gone.invite->inviteId), nullptr);
  // An invite already claimed fails as InviteAlreadyUsed and is dropped from the list as well.
  const auto editedUsed = runTask(links->updateInviteEmail(used.invite->inviteId, uniqueEmail("y")));
  EXPECT_EQ(editedUsed.code(), Code::InviteAlreadyUsed);
  EXPECT_EQ(listed(used.invite->inviteId), nullptr);
  // Deleting one that is already gone still removes the row, as a success would.
  const auto deleted = runTask(links->deleteInvite(deleting.invite->inviteId));
  // The delete reports InviteNotFound, yet the row leaves the list and none of the three remains.
  EXPECT_EQ(deleted.code(), Code::InviteNotFound);
  EXPECT_EQ(listed(deleting.invite->inviteId), nullptr);
  EXPECT_TRUE(links->state().openInvites.empty());
}

TEST_F(InviteFlowTest, AnExpiredInviteIsRenewedUnderANewIdThatReplacesItsRow) {
  const QString email = uniqueEmail("late");
  const auto created = runTask(links->createInvite(email));
  ASSERT_TRUE(created.ok);
  const QString oldId = created.invite->inviteId;
  // Moves the expiry a day into the past and creation 15 days back; a reload still lists the
  // expired invite.
  pg()->exec(QStringLiteral("update public.professional_invites set expires_at = now() - interval '1 day', "
                            "created_at = now() - interval '15 days' where id = $1::uuid"),
             {oldId});
  runTask(links->loadOpenInvites());
  ASSERT_NE(listed(oldId), nullptr);

  // Sending mail for an expired invite is refused as InviteExpired.
  EXPECT_EQ(runTask(links->sendEmail(oldId)).code(), Code::InviteExpired);

  // Asking for the link of the expired invite creates a new invite under a new id; the new row
  // takes the old one's place, its link is cached and no id is left busy.
  const auto renewed = runTask(links->getLink({oldId, email}));
  ASSERT_TRUE(renewed.ok) << renewed.message.key.toStdString();
  const QString newId = renewed.invite->inviteId;
  EXPECT_NE(newId, oldId);
  EXPECT_EQ(listed(oldId), nullptr);
  ASSERT_EQ(links->state().openInvites.size(), 1u);
  EXPECT_EQ(links->state().openInvites[0].id, newId);
  EXPECT_EQ(links->state().links.value(newId), renewed.invite->url);
  EXPECT_TRUE(links->state().busy.isEmpty());

  // Asking for the link of a live invite returns that same invite.
  const auto same = runTask(links->getLink({newId, email}));
  // A live invite is returned unchanged, and the list does not grow.
  ASSERT_TRUE(same.ok);
  EXPECT_EQ(same.invite->inviteId, newId);
  EXPECT_EQ(links->state().openInvites.size(), 1u);
}

TEST_F(InviteFlowTest, AnInviteEmailedFiveTimesReachesTheSendLimit) {
  auto db = pg();
  // A zero cooldown lets five sends run back to back; the setting goes back to 300 right after the
  // sixth send, ahead of the checks.
  db->exec(QStringLiteral("update private.settings set value = '0' where key = 'invite_send_cooldown_seconds'"));
  const auto created = runTask(links->createInvite(uniqueEmail("often")));
  ASSERT_TRUE(created.ok);
  const QString id = created.invite->inviteId;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(runTask(links->sendEmail(id)).ok) << i;
  const auto sixth = runTask(links->sendEmail(id));
  db->exec(QStringLiteral("update private.settings set value = '300' where key = 'invite_send_cooldown_seconds'"));
  // The sixth send hits the send limit, which offers no cooldown, and the count stays at five.
  EXPECT_EQ(sixth.code(), Code::InviteSendLimit);
  EXPECT_EQ(sixth.message.key, QStringLiteral("invites.errors.sendLimit"));
  EXPECT_FALSE(sixth.cooldownUntil.has_value());
  EXPECT_EQ(listed(id)->sendCount, 5);
}

TEST_F(InviteFlowTest, OfflineEveryActionFailsAtOnceWithoutCallingTheBackend) {
  const auto created = runTask(links->createInvite(uniqueEmail("before")));
  ASSERT_TRUE(created.ok);
  const QString id = created.invite->inviteId;
  // With the connectivity source offline, every action below is expected to fail before any
  // request is made.
  connectivity.setOnline(false);

  // Each action is run once and kept with its name; every result must be a Network failure with
  // the network message and no cooldown.
  const std::vector<std::pair<const char*, InviteActionResult>> results{
      {"create", runTask(links->createInvite(uniqueEmail("offline")))},
      {"getLink", runTask(links->getLink({id, QStringLiteral("x@example.org")}))},
      {"update", runTask(links->updateInviteEmail(id, uniqueEmail("y")))},
      {"delete", runTask(links->deleteInvite(id))},
      {"send", runTask(links->sendEmail(id))},
      {"resend", runTask(links->resendRelation(id))},
      {"list", runTask(actions->listOpen())},
  };
  for (const auto& [name, result] : results) {
    EXPECT_FALSE(result.ok) << name;
    EXPECT_EQ(result.code(), Code::Network) << name;
    EXPECT_EQ(result.message.key, QStringLiteral("invites.errors.network")) << name;
    EXPECT_FALSE(result.cooldownUntil.has_value()) << name;
  }
  // The invite created while online is still listed and nothing is left busy.
  ASSERT_EQ(links->state().openInvites.size(), 1u);  // nothing lost
  EXPECT_TRUE(links->state().busy.isEmpty());
  // An offline reload marks the load as failed but keeps the list it had.
  runTask(links->loadOpenInvites());
  EXPECT_TRUE(links->state().loadFailed);
  EXPECT_EQ(links->state().openInvites.size(), 1u);

  connectivity.setOnline(true);
  runTask(links->loadOpenInvites());
  EXPECT_FALSE(links->state().loadFailed);
  // Back online, the server holds exactly one invite for the trainer, showing the offline create
  // never reached it.
  const auto rows = pg()->exec(QStringLiteral("select count(*) from public.professional_invites where professional_id = $1::uuid"),
                               {trainerId});
  EXPECT_EQ(rows.text(0, 0), QStringLiteral("1"));
}

TEST_F(InviteFlowTest, ASecondOperationOnABusyIdIsRefusedAtOnce) {
  const auto created = runTask(links->createInvite(uniqueEmail("busy")));
  ASSERT_TRUE(created.ok);
  const QString id = created.invite->inviteId;
  test::FaultSwitches faults(backend->url(), backend->serviceKey());
  // Holds the mail-sending function back for 800 ms so the first send stays in flight while the
  // other calls run.
  faults.delay("POST", QStringLiteral("/functions/v1/send-professional-invite"), 800);

  auto first = std::make_shared<Pending<InviteActionResult>>();
  // drive returns once the send suspends on its request, by which time the id is already marked
  // busy.
  drive(links->sendEmail(id), first);
  EXPECT_TRUE(links->state().busy.contains(id));
  // Delete, re-address, get-link and a second send on the busy id are each refused at once as
  // Unknown with the generic message and no cooldown.
  const std::vector<InviteActionResult> refused{
      runTask(links->deleteInvite(id)), runTask(links->updateInviteEmail(id, uniqueEmail("z"))),
      runTask(links->getLink({id, QStringLiteral("busy@example.org")})), runTask(links->sendEmail(id))};
  for (const auto& result : refused) {
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.code(), Code::Unknown);
    EXPECT_EQ(result.message.key, QStringLiteral("invites.errors.generic"));
    EXPECT_FALSE(result.cooldownUntil.has_value());
  }
  // Waits up to 20 s for the delayed send, which must succeed and release the id.
  ASSERT_TRUE(QTest::qWaitFor([&] { return first->done; }, 20000));
  EXPECT_TRUE(first->result.ok);
  EXPECT_FALSE(links->state().busy.contains(id));
  EXPECT_NE(listed(id), nullptr);  // the refused delete never ran
}

TEST_F(InviteFlowTest, AResetMakesAnswersInFlightBeIgnored) {
  test::FaultSwitches faults(backend->url(), backend->serviceKey());
  // Both the create procedure and the list request are delayed by 600 ms so each is still pending
  // when reset runs.
  faults.delay("POST", QStringLiteral("/rest/v1/rpc/create_professional_invite"), 600);
  faults.delay("GET", QStringLiteral("/rest/v1/professional_invites"), 600);

  auto creating = std::make_shared<Pending<InviteActionResult>>();
  drive(links->createInvite(uniqueEmail("late")), creating);
  auto loaded = std::make_shared<bool>(false);
  driveVoid(links->loadOpenInvites(), loaded);
  EXPECT_TRUE(links->state().isLoading);
  // The reset clears the loading flag at once, while both requests are still in flight.
  links->reset();
  EXPECT_FALSE(links->state().isLoading);

  // When the delayed answers arrive, the create's caller still gets its ok result, but neither
  // answer is written into the reset state.
  ASSERT_TRUE(QTest::qWaitFor([&] { return creating->done && *loaded; }, 20000));
  EXPECT_TRUE(creating->result.ok);  // the caller still gets its answer
  EXPECT_TRUE(links->state().openInvites.empty());
  EXPECT_TRUE(links->state().links.isEmpty());
  EXPECT_FALSE(links->state().isLoading);
  EXPECT_FALSE(links->state().loadFailed);
}

TEST_F(InviteFlowTest, ALoadThatStartedBeforeACreateKeepsTheNewInvite) {
  test::FaultSwitches faults(backend->url(), backend->serviceKey());
  // The fault endpoint answers 201 when it accepts a delay; 1500 ms keeps the load pending across
  // the create below.
  ASSERT_EQ(faults.delay("GET", QStringLiteral("/rest/v1/professional_invites"), 1500), 201);
  auto loaded = std::make_shared<bool>(false);
  driveVoid(links->loadOpenInvites(), loaded);

  const auto created = runTask(links->createInvite(uniqueEmail("during")));
  ASSERT_TRUE(created.ok);
  // If the load already finished, the ordering this test depends on did not happen, so it stops
  // here.
  ASSERT_FALSE(*loaded) << "the load answered before the create; the delay is too short";
  // Make the load's answer one that lacks the new invite, as an answer read before the create would.
  pg()->exec(QStringLiteral("delete from public.professional_invites where id = $1::uuid"), {created.invite->inviteId});

  // The load's answer lacks the invite, yet the invite created after the load began must stay
  // listed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return *loaded; }, 20000));
  EXPECT_FALSE(links->state().loadFailed);
  ASSERT_EQ(links->state().openInvites.size(), 1u);
  EXPECT_EQ(links->state().openInvites[0].id, created.invite->inviteId);

  // A later load that started after the create takes the server's word.
  runTask(links->loadOpenInvites());
  // A load started after the create replaces the list with the server's, which now has no invite.
  EXPECT_TRUE(links->state().openInvites.empty());
}

TEST_F(InviteFlowTest, ADirectInvitationIsMirroredLocallyAndListedAsPending) {
  const QString email = uniqueEmail("Carla");
  const QString clientId = createClientAccount(email, QStringLiteral("Carla Client"));
  // The invitation is written on the server and mirrored into the local database; the store ends
  // not loading, with no error and one pending entry.
  runTask(invitations->inviteClient(trainerId, email));
  EXPECT_FALSE(invitations->state().isLoading);
  EXPECT_FALSE(invitations->state().error.has_value());
  ASSERT_EQ(invitations->state().pendingInvitations.size(), 1u);
  const PendingInvitation pending = invitations->state().pendingInvitations[0];
  EXPECT_EQ(pending.clientId, clientId);
  EXPECT_EQ(pending.professionalId, trainerId);
  EXPECT_EQ(pending.status, QStringLiteral("pending"));
  EXPECT_EQ(pending.clientEmail, email.toLower());
  EXPECT_FALSE(pending.clientName.has_value());  // the stub has no name until the pull

  // The server's relation id is the same id used for the local entry.
  const auto server = pg()->exec(QStringLiteral("select id from public.professional_clients where client_id = $1::uuid"),
                                 {clientId});
  ASSERT_EQ(server.rows(), 1);
  EXPECT_EQ(pending.id, server.text(0, 0));
  // The local row counts as synced: nothing pending, a sync time set, and the cross-data sharing
  // flag on.
  EXPECT_EQ(localCount(QStringLiteral("SELECT COUNT(*) FROM professional_clients WHERE id = ? AND pending_sync = 0 "
                                      "AND synced_at IS NOT NULL AND share_cross_data = 1"),
                       {pending.id}),
            1);

  // The client store reads the relation back from the local database with its status, service type
  // and the client's profile.
  runTask(clients->loadClients(trainerId));
  ASSERT_EQ(clients->state().clients.size(), 1u);
  const ClientRelation& relation = clients->state().clients[0];
  EXPECT_EQ(relation.status, QStringLiteral("pending"));
  EXPECT_EQ(relation.serviceType, QStringLiteral("training"));
  ASSERT_TRUE(relation.profile.has_value());
  EXPECT_EQ(relation.profile->role, QStringLiteral("client"));
  // The local invite time is whole seconds from the manual clock, so a clock at 12 345 ms would
  // give an ISO time for 12 000 ms.
  EXPECT_EQ(relation.invitedAt, isoFromMs(clock.nowSeconds() * 1000));
  EXPECT_FALSE(relation.acceptedAt.has_value());

  // Inviting the same client again is refused as the server said it, and recorded for the screen.
  try {
    runTask(invitations->inviteClient(trainerId, email));
    FAIL() << "a second invitation went through";
  } catch (const BackendError& error) {
    EXPECT_TRUE(error.message().contains(QStringLiteral("CLIENT_ALREADY_INVITED")));
  }
  EXPECT_TRUE(invitations->state().error.has_value());
  EXPECT_FALSE(invitations->state().isLoading);
  EXPECT_EQ(invitations->state().pendingInvitations.size(), 1u);

  try {
    // An address without an account is refused with its own marker in the message.
    runTask(invitations->inviteClient(trainerId, uniqueEmail("nobody")));
    FAIL() << "an address without an account was invited";
  } catch (const BackendError& error) {
    EXPECT_TRUE(error.message().contains(QStringLiteral("CLIENT_NOT_FOUND")));
  }
}

TEST_F(InviteFlowTest, AFormerClientInvitedAgainReusesTheLocalRelation) {
  const QString email = uniqueEmail("former");
  const QString clientId = createClientAccount(email);
  runTask(invitations->inviteClient(trainerId, email));
  const QString relationId = invitations->state().pendingInvitations.at(0).id;
  // Ended a day ago: a relation ended sooner waits out the re-invitation cooldown.
  pg()->exec(QStringLiteral("update public.professional_clients set status = 'inactive', "
                            "invited_at = now() - interval '25 hours' where id = $1::uuid"),
             {relationId});
  // The local mirror is also marked inactive with invited_at 1000, so a refresh of that time can
  // be seen after the re-invitation.
  database->getDb().execute(
      QStringLiteral("UPDATE professional_clients SET status = 'inactive', invited_at = 1000 WHERE id = ?"), {relationId});
  // A locally known name is planted on the client's profile to check that it survives the
  // re-invitation.
  database->getDb().execute(QStringLiteral("UPDATE profiles SET full_name = 'Known Name' WHERE id = ?"), {clientId});

  runTask(invitations->inviteClient(trainerId, email));
  // Exactly one local relation remains for the client, under the old id, with the known name and
  // an invited_at later than 1000.
  EXPECT_EQ(localCount(QStringLiteral("SELECT COUNT(*) FROM professional_clients WHERE client_id = ?"), {clientId}), 1);
  ASSERT_EQ(invitations->state().pendingInvitations.size(), 1u);
  EXPECT_EQ(invitations->state().pendingInvitations[0].id, relationId);
  EXPECT_EQ(invitations->state().pendingInvitations[0].clientName, QStringLiteral("Known Name"));  // kept
  EXPECT_GT(database->getDb()
                .select(QStringLiteral("SELECT invited_at FROM professional_clients WHERE id = ?"), {relationId})
                .front()
                .at(0)
                .toLongLong(),
            1000);
}

TEST_F(InviteFlowTest, RemindersAreThrottledByTheServerAndMirroredWhenSent) {
  const QString email = uniqueEmail("remind");
  createClientAccount(email);
  runTask(invitations->inviteClient(trainerId, email));
  const QString relationId = invitations->state().pendingInvitations.at(0).id;

  // A reminder right after the invitation is refused as ResendTooSoon; the wait is just under 24
  // hours, shown as "24 h", and the link store records a cooldown ending now plus that wait.
  const auto tooSoon = runTask(links->resendRelation(relationId));
  EXPECT_EQ(tooSoon.code(), Code::ResendTooSoon);
  ASSERT_TRUE(tooSoon.error->retryAfterSeconds.has_value());
  EXPECT_GT(*tooSoon.error->retryAfterSeconds, 86000);
  EXPECT_EQ(tooSoon.message.key, QStringLiteral("invites.errors.resendTooSoonIn"));
  EXPECT_EQ(tooSoon.message.params.value(QStringLiteral("time")).toString(), QStringLiteral("24 h"));
  EXPECT_EQ(links->state().cooldownUntil.value(relationId), clock.nowMs() + *tooSoon.error->retryAfterSeconds * 1000);

  // Moving the invite time 25 hours back puts the relation past the reminder wait.
  pg()->exec(QStringLiteral("update public.professional_clients set invited_at = now() - interval '25 hours' "
                            "where id = $1::uuid"),
             {relationId});
  // The reminder goes through with the server's new invite time; the cooldown ends 86'400'000 ms,
  // that is 24 hours, after that time.
  const auto sent = runTask(links->resendRelation(relationId));
  ASSERT_TRUE(sent.ok) << sent.message.key.toStdString();
  EXPECT_EQ(sent.message.key, QStringLiteral("invites.resent"));
  const auto invitedAt = parseIsoMs(sent.invitedAt);
  ASSERT_TRUE(invitedAt.has_value()) << sent.invitedAt.toStdString();
  EXPECT_EQ(sent.cooldownUntil, *invitedAt + 86'400'000);
  EXPECT_EQ(links->state().cooldownUntil.value(relationId), *invitedAt + 86'400'000);

  // The local invite time is reset to 1000 so the effect of applyResentInvitation can be seen.
  database->getDb().execute(QStringLiteral("UPDATE professional_clients SET invited_at = 1000 WHERE id = ?"), {relationId});
  // The server time is applied truncated to whole seconds: *invitedAt / 1000 * 1000 turns 5 678
  // into 5 000.
  invitations->applyResentInvitation(relationId, sent.invitedAt, trainerId);
  EXPECT_EQ(invitations->state().pendingInvitations.at(0).invitedAt, isoFromMs(*invitedAt / 1000 * 1000));
  // An unreadable time changes nothing locally.
  invitations->applyResentInvitation(relationId, QStringLiteral("soon"), trainerId);
  EXPECT_EQ(invitations->state().pendingInvitations.at(0).invitedAt, isoFromMs(*invitedAt / 1000 * 1000));
}

TEST_F(InviteFlowTest, CancellingRemovesAPendingInvitationButNotAnAcceptedOne) {
  const QString first = uniqueEmail("cancel");
  const QString second = uniqueEmail("accepted");
  createClientAccount(first);
  createClientAccount(second);
  runTask(invitations->inviteClient(trainerId, first));
  runTask(invitations->inviteClient(trainerId, second));
  ASSERT_EQ(invitations->state().pendingInvitations.size(), 2u);
  QString cancelId, acceptedId;
  // Sorts the two pending entries by e-mail into the one to cancel and the one to accept.
  for (const auto& pending : invitations->state().pendingInvitations)
    (pending.clientEmail == first.toLower() ? cancelId : acceptedId) = pending.id;

  // A stale dead letter of the row goes with it.
  test::insert(database->getDb(), test::DeadLetterRow{.tableName = QStringLiteral("professional_clients"),
                                                      .rowId = cancelId,
                                                      .attempts = 5,
                                                      .lastError = QStringLiteral("refused"),
                                                      .deadAt = 1});
  // Cancelling a pending invitation removes the local row, its dead letter and the server row; a
  // second cancel of the same id reports NotPending.
  EXPECT_EQ(runTask(invitations->cancelInvitation(cancelId, trainerId)), CancelOutcome::Cancelled);
  EXPECT_EQ(localCount(QStringLiteral("SELECT COUNT(*) FROM professional_clients WHERE id = ?"), {cancelId}), 0);
  EXPECT_EQ(localCount(QStringLiteral("SELECT COUNT(*) FROM sync_dead_letters WHERE row_id = ?"), {cancelId}), 0);
  ASSERT_EQ(invitations->state().pendingInvitations.size(), 1u);
  EXPECT_EQ(pg()->exec(QStringLiteral("select count(*) from public.professional_clients where id = $1::uuid"), {cancelId})
                .text(0, 0),
            QStringLiteral("0"));
  EXPECT_EQ(runTask(invitations->cancelInvitation(cancelId, trainerId)), CancelOutcome::NotPending);

  // The client accepted meanwhile: nothing changes anywhere.
  pg()->exec(QStringLiteral("update public.professional_clients set status = 'active', accepted_at = now() "
                            "where id = $1::uuid"),
             {acceptedId});
  // Once the client accepted on the server, cancel reports NotPending, the local row stays and the
  // server status remains active.
  EXPECT_EQ(runTask(invitations->cancelInvitation(acceptedId, trainerId)), CancelOutcome::NotPending);
  EXPECT_EQ(localCount(QStringLiteral("SELECT COUNT(*) FROM professional_clients WHERE id = ?"), {acceptedId}), 1);
  EXPECT_EQ(pg()->exec(QStringLiteral("select status from public.professional_clients where id = $1::uuid"), {acceptedId})
                .text(0, 0),
            QStringLiteral("active"));
}

TEST_F(InviteFlowTest, SignOutResetsEveryClientStore) {
  // Settings and inbox exist only so an AuthStore can be built over the same client, database and
  // sync service.
  KeyValueStore settings(folder.path() + QStringLiteral("/local-storage.json"));
  notifications::InboxStore inbox([this]() -> db::Database& { return database->getDb(); }, clock);
  accounts::AuthStore auth(*client, *database, *syncService, inbox, settings, connectivity, clock);
  // Registers the three client stores to be reset when the auth store signs out.
  registerStoreResets(auth, *clients, *invitations, *links);

  const auto created = runTask(links->createInvite(uniqueEmail("reset")));
  ASSERT_TRUE(created.ok);
  const QString email = uniqueEmail("resetclient");
  createClientAccount(email);
  runTask(invitations->inviteClient(trainerId, email));
  runTask(clients->loadClients(trainerId));
  ASSERT_FALSE(clients->state().clients.empty());
  ASSERT_FALSE(links->state().openInvites.empty());

  // Signing out empties open invites, cached links, pending invitations and the client list.
  runTask(auth.signOut());
  EXPECT_TRUE(links->state().openInvites.empty());
  EXPECT_TRUE(links->state().links.isEmpty());
  EXPECT_TRUE(invitations->state().pendingInvitations.empty());
  EXPECT_TRUE(clients->state().clients.empty());
}

}  // namespace
