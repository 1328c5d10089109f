// The remote procedures: their answers, and the refusals the desktop client classifies by
// name, SQLSTATE and hint.
#include "SqlExpect.h"
#include "SqlFixture.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

using novaro::local::PgError;
using novaro::local::PgResult;
using novaro::testing::Actor;
using novaro::testing::ExpectedError;
using novaro::testing::PgTestDatabase;
using novaro::testing::refusedWith;
using novaro::testing::SqlFixture;

namespace {

class ProcedureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PgTestDatabase::available()) GTEST_SKIP() << PgTestDatabase::skipReason().toStdString();
    f = std::make_unique<SqlFixture>();
    trainer = {QStringLiteral("trainer"),
               f->createUser(QStringLiteral("coach@example.test"), QStringLiteral("Coach"), QStringLiteral("trainer"))};
    other = {QStringLiteral("other"),
             f->createUser(QStringLiteral("other@example.test"), QStringLiteral("Other"), QStringLiteral("trainer"))};
    client = {QStringLiteral("client"), f->createUser(QStringLiteral("Cleo@Example.test"), QStringLiteral("Cleo"),
                                                      QStringLiteral("client"))};
  }

  // Runs the statement as the given actor and returns its result. Tests use it where they expect
  // success, and `refusal` where they expect an error.
  PgResult call(const Actor& who, const QString& sql, const QVariantList& params = {}) {
    return f->execAs(who, sql, params);
  }
  // Returns the error the statement raised as that actor, or an empty optional when it succeeded.
  // This is why `EXPECT_FALSE(refusal(...))` reads as "this must go through".
  std::optional<PgError> refusal(const Actor& who, const QString& sql, const QVariantList& params = {}) {
    return f->errorAs(who, sql, params);
  }
  // A signed-in role whose token carries no subject.
  Actor nobody() const { return {QStringLiteral("nobody"), QStringLiteral("")}; }
  // The procedures that look an address up answer with a JSON array of rows; read them as rows.
  static QString relationRows(const char* call) {
    // `json_to_recordset` turns the JSON array the procedure returns into typed rows, so tests can
    // read `relation_id`, `client_id` and `client_email` by name. The call text is pasted in
    // verbatim, so any `$1` inside it stays a parameter of the outer statement.
    return QStringLiteral("select * from json_to_recordset(%1) as r(relation_id uuid, client_id uuid, client_email text)")
        .arg(QLatin1String(call));
  }
  // Works like `relationRows` but for invite procedures. The multi-argument `arg` puts the call in
  // `%1` and the column list in `%2`. Passing "invite_id" or "token" as `columns` lets a caller
  // read just that value at column 0.
  static QString inviteRows(const char* call, const char* columns = "*") {
    return QStringLiteral("select %2 from json_to_recordset(%1) as r(invite_id uuid, token text, url text, "
                          "expires_at timestamptz)")
        .arg(QLatin1String(call), QLatin1String(columns));
  }

  // Built in SetUp only after the availability check, so it must not be touched when the test was
  // skipped.
  std::unique_ptr<SqlFixture> f;
  // Each Actor pairs a label with the user id that `createUser` returned. `nobody()` instead
  // carries an empty id.
  Actor trainer, other, client;
};

// ---------------------------------------------------------------------------------------
// Sign-up and profile rules

TEST_F(ProcedureTest, SignUpTakesOnlyTrainerOrClientFromTheUsersMetadata) {
  // In each row, `metaRole` is the role handed to `createUser`, and `role` and `confirmed` are the
  // profile values the test expects. Only "trainer" and "client" are kept and confirmed. Any other
  // value, including an empty one, becomes an unconfirmed client.
  struct Row {
    const char* metaRole;
    const char* role;
    const char* confirmed;
  } rows[] = {{"trainer", "trainer", "true"},  {"client", "client", "true"}, {"nutritionist", "client", "false"},
              {"service_role", "client", "false"}, {"", "client", "false"}};
  // Numbers the addresses signup0@, signup1@ and so on, so each row creates a distinct account.
  int n = 0;
  for (const Row& row : rows) {
    const QString id = f->createUser(QStringLiteral("signup%1@example.test").arg(n++), QStringLiteral("  Sam  "),
                                     QString::fromLatin1(row.metaRole));
    // Read through the admin connection rather than as the new user, so the check sees the stored
    // row itself.
    const auto r = f->admin().exec(
        QStringLiteral("select role, role_confirmed::text, full_name, email from profiles where id = $1"), {id});
    // ASSERT ends the test if the profile is missing, so the `text(0, n)` reads below never run on
    // an empty result.
    ASSERT_EQ(r.rows(), 1);
    // Streaming `metaRole` names the failing table row in the test output.
    EXPECT_EQ(r.text(0, 0), QLatin1String(row.role)) << row.metaRole;
    EXPECT_EQ(r.text(0, 1), QLatin1String(row.confirmed)) << row.metaRole;
    EXPECT_EQ(r.text(0, 2), QStringLiteral("Sam"));
  }
}

// A role may be set once, while it is unconfirmed. After that a role change in a push is dropped,
// but the push's other columns still save. The address is never taken from the user and only
// follows auth.users.
TEST_F(ProcedureTest, AUserChoosesItsRoleOnceAndCannotRewriteItsAddress) {
  // A null role in the metadata makes this account an unconfirmed client, per the previous test's
  // table, so it may still choose.
  const Actor fresh{QStringLiteral("fresh"),
                    f->createUser(QStringLiteral("fresh@example.test"), QStringLiteral("Fresh"), QString())};
  // Unconfirmed: becoming a trainer is allowed and confirms the role.
  call(fresh, QStringLiteral("update profiles set role = 'trainer', role_confirmed = true, email = 'x@evil.test' "
                             "where id = $1"),
       {fresh.id});
  // The update asked for trainer, confirmed and a new address. Only the role and the confirmation
  // are expected to stick; the address stays as created.
  auto r = f->admin().exec(QStringLiteral("select role, role_confirmed::text, email from profiles where id = $1"),
                           {fresh.id});
  EXPECT_EQ(r.text(0, 0), QStringLiteral("trainer"));
  EXPECT_EQ(r.text(0, 1), QStringLiteral("true"));
  EXPECT_EQ(r.text(0, 2), QStringLiteral("fresh@example.test"));
  // Confirmed: the role stays, while the other fields of the same push are saved.
  call(fresh, QStringLiteral("update profiles set role = 'nutritionist', role_confirmed = false, "
                             "full_name = 'Renamed' where id = $1"),
       {fresh.id});
  // The row was not refused as a whole: `full_name` changed even though the role and confirmation
  // in the same statement were ignored.
  r = f->admin().exec(QStringLiteral("select role, role_confirmed::text, full_name from profiles where id = $1"),
                      {fresh.id});
  EXPECT_EQ(r.text(0, 0), QStringLiteral("trainer"));
  EXPECT_EQ(r.text(0, 1), QStringLiteral("true"));
  EXPECT_EQ(r.text(0, 2), QStringLiteral("Renamed"));
  // The address follows the account once the auth service changes it.
  f->admin().exec(QStringLiteral("update auth.users set email = 'New@Example.test' where id = $1"), {fresh.id});
  EXPECT_EQ(f->scalar(QStringLiteral("select email from profiles where id = $1"), {fresh.id}),
            QStringLiteral("new@example.test"));
}

// The desktop pushes its whole profile row as an upsert on id, as the table API builds it.
TEST_F(ProcedureTest, ProfilePushUpsertSavesWhatTheUserMayChange) {
  // Sends every column, including a far-past `created_at`, a stale email and the role "client".
  // The expected outcome keeps email, role and `created_at` as stored, and saves `full_name` and
  // `language`.
  const QString upsert = QStringLiteral(
      "insert into profiles (id, email, full_name, role, avatar_url, language, created_at, updated_at) "
      "values ($1, $2, $3, $4, null, 'es', '2001-01-01T00:00:00Z', now()) "
      "on conflict (id) do update set email = excluded.email, full_name = excluded.full_name, role = excluded.role, "
      "avatar_url = excluded.avatar_url, language = excluded.language, created_at = excluded.created_at, "
      "updated_at = excluded.updated_at");
  const QString createdBefore = f->scalar(QStringLiteral("select created_at from profiles where id = $1"), {trainer.id});
  // Parameters fill `$1`..`$4` as id, email, full_name and role. The trainer's role is sent as
  // "client" to check that it does not downgrade.
  call(trainer, upsert, {trainer.id, QStringLiteral("stale@example.test"), QStringLiteral("Coach Carter"),
                         QStringLiteral("client")});
  const auto r = f->admin().exec(
      QStringLiteral("select email, full_name, role, language, created_at from profiles where id = $1"), {trainer.id});
  EXPECT_EQ(r.text(0, 0), QStringLiteral("coach@example.test"));
  EXPECT_EQ(r.text(0, 1), QStringLiteral("Coach Carter"));
  EXPECT_EQ(r.text(0, 2), QStringLiteral("trainer"));
  EXPECT_EQ(r.text(0, 3), QStringLiteral("es"));
  EXPECT_EQ(r.text(0, 4), createdBefore);
  // Someone else's profile id is refused outright.
  EXPECT_TRUE(refusedWith(refusal(other, upsert, {trainer.id, QStringLiteral("x@example.test"), QStringLiteral("x"),
                                                  QStringLiteral("trainer")}),
                          {"42501", "row-level security"}));
}

// The desktop pushes relations as upserts by id; from the professional they are only ever
// invitations, and they cannot change an existing relation.
TEST_F(ProcedureTest, RelationPushIsAnInvitationAtMost) {
  // Mirrors the desktop's relation push. `$4` is the requested status and `$5` the sharing flag,
  // sent as text, which PostgreSQL casts to boolean.
  const QString upsert = QStringLiteral(
      "insert into professional_clients (id, professional_id, client_id, service_type, status, share_cross_data) "
      "values ($1, $2, $3, 'training', $4, $5) "
      "on conflict (id) do update set professional_id = excluded.professional_id, client_id = excluded.client_id, "
      "service_type = excluded.service_type, status = excluded.status, share_cross_data = excluded.share_cross_data");
  // Ids come from the server's `gen_random_uuid`, so the test can supply its own row ids as the
  // desktop does.
  const QString id = f->scalar(QStringLiteral("select gen_random_uuid()"));
  call(trainer, upsert, {id, trainer.id, client.id, QStringLiteral("active"), QStringLiteral("false")});
  // The trainer asked for active with no sharing, yet the row is stored as pending with sharing
  // on. A professional's insert can only open an invitation.
  EXPECT_EQ(f->scalar(QStringLiteral("select status || ' ' || share_cross_data from professional_clients where id = $1"),
                      {id}),
            QStringLiteral("pending true"));
  // Restating the row is fine, and changes nothing of it.
  EXPECT_FALSE(refusal(trainer, upsert, {id, trainer.id, client.id, QStringLiteral("active"), QStringLiteral("true")}));
  // The second push asked for active with sharing true and was not refused, but the status is
  // still pending: restating an existing row is accepted and ignored.
  EXPECT_EQ(f->scalar(QStringLiteral("select status from professional_clients where id = $1"), {id}),
            QStringLiteral("pending"));
  // A direct status update by the professional is refused; only the client may accept.
  EXPECT_TRUE(refusedWith(refusal(trainer, QStringLiteral("update professional_clients set status = 'active' where id = $1"),
                                  {id}),
                          {"42501", "Only the client"}));
  // The client answers.
  call(client, QStringLiteral("update professional_clients set status = 'active' where id = $1"), {id});
  // Once active, the client cannot send the relation back to pending.
  EXPECT_TRUE(refusedWith(refusal(client, QStringLiteral("update professional_clients set status = 'pending' where id = $1"),
                                  {id}),
                          {"42501", "cannot go from active to pending"}));

  // A new id, so each of the following pushes is a fresh insert, not an update of `id`.
  const QString fresh = f->scalar(QStringLiteral("select gen_random_uuid()"));
  // The client naming itself as professional is refused, because only professionals may open
  // relations.
  EXPECT_TRUE(refusedWith(refusal(client, upsert, {fresh, client.id, other.id, QStringLiteral("pending"),
                                                   QStringLiteral("true")}),
                          {"42501", "professionals"}));
  // `other` is a trainer's account, so the trainer gets CLIENT_NOT_FOUND. This is the same answer
  // `invite_client` gives for a trainer's address.
  EXPECT_TRUE(refusedWith(refusal(trainer, upsert, {fresh, trainer.id, other.id, QStringLiteral("pending"),
                                                    QStringLiteral("true")}),
                          {"PT404", "CLIENT_NOT_FOUND"}));
  // A trainer pushing a relation in another professional's name is refused with 42501.
  EXPECT_TRUE(refusedWith(refusal(other, upsert, {fresh, trainer.id, client.id, QStringLiteral("pending"),
                                                  QStringLiteral("true")}),
                          {"42501", ""}));
}

// ---------------------------------------------------------------------------------------
// Direct invitations

TEST_F(ProcedureTest, InviteClientCreatesAPendingRelation) {
  // The named argument is used, and the address carries spaces and capitals. The answer gives the
  // matched client's id and the address in trimmed, lowercase form.
  const auto r = call(trainer, relationRows("invite_client(p_client_email => $1)"),
                      {QStringLiteral("  CLEO@example.TEST ")});
  ASSERT_EQ(r.rows(), 1);
  EXPECT_EQ(r.text(0, QStringLiteral("client_id")), client.id);
  EXPECT_EQ(r.text(0, QStringLiteral("client_email")), QStringLiteral("cleo@example.test"));
  // The relation row is checked as admin: owned by the caller, pending, and with the service type
  // "training".
  const auto rel = f->admin().exec(
      QStringLiteral("select professional_id, client_id, status, service_type from professional_clients where id = $1"),
      {r.text(0, QStringLiteral("relation_id"))});
  ASSERT_EQ(rel.rows(), 1);
  EXPECT_EQ(rel.text(0, 0), trainer.id);
  EXPECT_EQ(rel.text(0, 2), QStringLiteral("pending"));
  EXPECT_EQ(rel.text(0, 3), QStringLiteral("training"));
}

// This first invitation is what makes the "already invited" row below fail with 23505.
TEST_F(ProcedureTest, InviteClientRefusals) {
  call(trainer, relationRows("invite_client($1)"), {QStringLiteral("cleo@example.test")});
  // Each row gives a label, an actor, an address and an expected error. Both a missing account and
  // a trainer's account answer CLIENT_NOT_FOUND, so the two cases cannot be told apart.
  struct Row {
    const char* label;
    Actor who;
    QString email;
    ExpectedError error;
  } rows[] = {
      {"not signed in", nobody(), QStringLiteral("cleo@example.test"), {"PT401", "must be authenticated"}},
      {"malformed address", other, QStringLiteral("cleo@"), {"22023", "INVALID_EMAIL"}},
      {"no such account", other, QStringLiteral("ghost@example.test"), {"PT404", "CLIENT_NOT_FOUND"}},
      {"a trainer's account", other, QStringLiteral("coach@example.test"), {"PT404", "CLIENT_NOT_FOUND"}},
      {"already invited", trainer, QStringLiteral("cleo@example.test"), {"23505", "CLIENT_ALREADY_INVITED"}},
      {"caller is a client", client, QStringLiteral("cleo@example.test"), {"42501", "professionals"}},
  };
  // The label streamed after each check names the row that failed.
  for (const Row& row : rows)
    EXPECT_TRUE(refusedWith(refusal(row.who, QStringLiteral("select * from invite_client($1)"), {row.email}),
                            row.error))
        << row.label;
  // Callable by signed-in users only.
  EXPECT_TRUE(refusedWith(refusal(SqlFixture::anon(), QStringLiteral("select * from invite_client($1)"),
                                  {QStringLiteral("cleo@example.test")}),
                          {"42501", "permission denied"}));
}

// A relation left inactive is reopened rather than duplicated. The same id comes back with status
// pending and `accepted_at` cleared, which shows as "-" through `coalesce`, giving "pending-".
TEST_F(ProcedureTest, InviteClientInvitesAFormerClientAgainUnderTheSameRelation) {
  const QString relation = f->relate(trainer.id, client.id, QStringLiteral("inactive"));
  const auto r = call(trainer, relationRows("invite_client($1)"), {QStringLiteral("cleo@example.test")});
  EXPECT_EQ(r.text(0, QStringLiteral("relation_id")), relation);
  EXPECT_EQ(f->scalar(QStringLiteral("select status || coalesce(accepted_at::text, '-') from professional_clients "
                                     "where id = $1"),
                      {relation}),
            QStringLiteral("pending-"));
}

// Declining and being invited again at once would let a trainer nag a client without end.
TEST_F(ProcedureTest, AnInvitationDeclinedIsSentAgainOnlyAfterTheCooldown) {
  // `sql` is used where a refusal is expected. `invited` wraps the same call in `relationRows`, so
  // `text(0, 0)` is `relation_id`, its first column.
  const QString sql = QStringLiteral("select * from invite_client($1)");
  const QString invited = relationRows("invite_client($1)");
  const QString relation = call(trainer, invited, {QStringLiteral("cleo@example.test")}).text(0, 0);
  // The client declines by setting the relation inactive.
  call(client, QStringLiteral("update professional_clients set status = 'inactive' where id = $1"), {relation});
  // The pattern accepts 86300 to 86499 seconds, i.e. close to the full 24-hour (86400 s) wait.
  // Re-inviting right after a decline is refused for the whole cooldown.
  EXPECT_TRUE(refusedWith(refusal(trainer, sql, {QStringLiteral("cleo@example.test")}),
                          {"PT429", "RESEND_TOO_SOON", "^retry after (86[34][0-9]{2}|86400) seconds$"}));
  // The refused invitation leaves the declined relation as it was.
  EXPECT_EQ(f->scalar(QStringLiteral("select status from professional_clients where id = $1"), {relation}),
            QStringLiteral("inactive"));

  // Moving `invited_at` back 25 hours puts it past the 24-hour cooldown. The next invitation then
  // reuses the same relation.
  f->admin().exec(QStringLiteral("update professional_clients set invited_at = now() - interval '25 hours' "
                                 "where id = $1"),
                  {relation});
  EXPECT_EQ(call(trainer, invited, {QStringLiteral("cleo@example.test")}).text(0, 0), relation);
}

// Inviting tells whether an address has an account: a professional learns it a limited
// number of times an hour, refusals included (they must not roll their count back).
TEST_F(ProcedureTest, AddressLookupsAreLimitedPerProfessional) {
  // The limit is lowered to 3, so three lookups reach it. Each of the next three calls counts: a
  // refused unknown address, a new link invite, and a link refused because the address has an
  // account.
  f->admin().exec(QStringLiteral("update private.settings set value = '3' where key = 'invite_lookup_limit'"));
  const QString invite = QStringLiteral("select * from invite_client($1)");
  const QString link = QStringLiteral("select * from create_professional_invite($1)");
  EXPECT_TRUE(refusedWith(refusal(trainer, invite, {QStringLiteral("ghost@example.test")}), {"PT404", "CLIENT_NOT_FOUND"}));
  call(trainer, inviteRows("create_professional_invite($1)"), {QStringLiteral("open@example.test")});
  EXPECT_TRUE(refusedWith(refusal(trainer, link, {QStringLiteral("cleo@example.test")}), {"23505", "ACCOUNT_EXISTS"}));
  // Three lookup rows are expected, which shows that both refusals were recorded and not rolled
  // back.
  EXPECT_EQ(f->scalar(QStringLiteral("select count(*) from private.invite_lookups where professional_id = $1"),
                      {trainer.id}),
            QStringLiteral("3"));

  // Past the limit: refused with the wait; the link of an invite it already made costs nothing.
  const ExpectedError limited{"PT429", "LOOKUP_LIMIT", "^retry after 3[56]\\d\\d seconds$"};
  // The fourth lookup is refused. The pattern 3[56]\d\d, i.e. 3500–3699 seconds, allows for the
  // time the test takes against the hour until the oldest lookup leaves the window.
  EXPECT_TRUE(refusedWith(refusal(trainer, invite, {QStringLiteral("cleo@example.test")}), limited));
  EXPECT_TRUE(refusedWith(refusal(trainer, link, {QStringLiteral("new@example.test")}), limited));
  EXPECT_EQ(call(trainer, inviteRows("create_professional_invite($1)"), {QStringLiteral("open@example.test")}).rows(), 1);
  // None of these calls created a relation; only invites and lookups were written.
  EXPECT_EQ(f->scalar(QStringLiteral("select count(*) from professional_clients where professional_id = $1"),
                      {trainer.id}),
            QStringLiteral("0"));

  // Each professional has its own count, and lookups age out of the hour.
  EXPECT_TRUE(refusedWith(refusal(other, invite, {QStringLiteral("ghost@example.test")}), {"PT404", "CLIENT_NOT_FOUND"}));
  // Ages every recorded lookup, for both professionals, past the hour. The trainer's count no
  // longer blocks, and inviting Cleo succeeds.
  f->admin().exec(QStringLiteral("update private.invite_lookups set looked_up_at = now() - interval '61 minutes'"));
  EXPECT_EQ(call(trainer, relationRows("invite_client($1)"), {QStringLiteral("cleo@example.test")}).rows(), 1);
}

TEST_F(ProcedureTest, ResendInvitationOnceADay) {
  // The test expects a relation just created as pending to count as freshly invited, hence the
  // immediate refusal below.
  const QString relation = f->relate(trainer.id, client.id, QStringLiteral("pending"));
  const QString sql = QStringLiteral("select * from resend_invitation(p_relation_id => $1)");
  // The pattern 86(39\d|400) allows 86390 to 86400 seconds, close to a full day left.
  EXPECT_TRUE(refusedWith(refusal(trainer, sql, {relation}),
                          {"PT429", "RESEND_TOO_SOON", "^retry after 86(39\\d|400) seconds$"}));

  // With 23 of the 24 hours gone, about one hour (around 3600 s) is left, which is what the next
  // pattern expects.
  f->admin().exec(QStringLiteral("update professional_clients set invited_at = now() - interval '23 hours' "
                                 "where id = $1"),
                  {relation});
  EXPECT_TRUE(refusedWith(refusal(trainer, sql, {relation}), {"PT429", "RESEND_TOO_SOON", "^retry after 36\\d\\d seconds$"}));

  // Past the 24-hour mark the resend succeeds, returns the same relation id, and stamps
  // `invited_at` anew (within the last minute).
  f->admin().exec(QStringLiteral("update professional_clients set invited_at = now() - interval '25 hours' "
                                 "where id = $1"),
                  {relation});
  const auto r = call(trainer, sql, {relation});
  ASSERT_EQ(r.rows(), 1);
  EXPECT_EQ(r.text(0, QStringLiteral("relation_id")), relation);
  EXPECT_EQ(f->scalar(QStringLiteral("select (invited_at > now() - interval '1 minute')::text from "
                                     "professional_clients where id = $1"),
                      {relation}),
            QStringLiteral("true"));

  // Another professional's relation answers "not found" rather than "forbidden". So does an active
  // relation of the caller's own, since only pending invitations can be resent.
  EXPECT_TRUE(refusedWith(refusal(other, sql, {relation}), {"PT404", "INVITATION_NOT_FOUND"}));
  const QString active = f->relate(other.id, client.id, QStringLiteral("active"));
  EXPECT_TRUE(refusedWith(refusal(other, sql, {active}), {"PT404", "INVITATION_NOT_FOUND"}));
}

// ---------------------------------------------------------------------------------------
// Link invites

TEST_F(ProcedureTest, CreateInviteAnswersTheOpenInviteForTheSameAddress) {
  const QString sql = inviteRows("create_professional_invite(p_email => $1, p_service_type => $2)");
  const auto first = call(trainer, sql, {QStringLiteral(" New@Example.test"), QStringLiteral("training")});
  ASSERT_EQ(first.rows(), 1);
  const QString id = first.text(0, QStringLiteral("invite_id"));
  const QString token = first.text(0, QStringLiteral("token"));
  // The token is 64 characters, and the url is the fixed base path followed by that token.
  EXPECT_EQ(token.size(), 64);
  EXPECT_EQ(first.text(0, QStringLiteral("url")), QStringLiteral("https://app.novaro.example/invite/") + token);
  // The interval between creation and expiry prints as "14 days", followed by the normalised
  // address.
  EXPECT_EQ(f->scalar(QStringLiteral("select (expires_at - created_at)::text || ' ' || email from "
                                     "professional_invites where id = $1"),
                      {id}),
            QStringLiteral("14 days new@example.test"));

  // The same address and service answer with the still-open invite, with an unchanged id and
  // token, instead of making a second one.
  const auto again = call(trainer, sql, {QStringLiteral("new@example.test"), QStringLiteral("training")});
  EXPECT_EQ(again.text(0, QStringLiteral("invite_id")), id);
  EXPECT_EQ(again.text(0, QStringLiteral("token")), token);

  // Another service is another invite; an expired invite is replaced by a new one.
  const auto nutrition = call(trainer, sql, {QStringLiteral("new@example.test"), QStringLiteral("nutrition")});
  // The same address under "nutrition" is a separate invite with its own id.
  EXPECT_NE(nutrition.text(0, QStringLiteral("invite_id")), id);
  // Expired one second ago. The next request for "training" makes a new invite with a new token,
  // and the expired row is removed (count 0 for its id).
  f->admin().exec(QStringLiteral("update professional_invites set expires_at = now() - interval '1 second' "
                                 "where id = $1"),
                  {id});
  const auto renewed = call(trainer, sql, {QStringLiteral("new@example.test"), QStringLiteral("training")});
  EXPECT_NE(renewed.text(0, QStringLiteral("invite_id")), id);
  EXPECT_NE(renewed.text(0, QStringLiteral("token")), token);
  EXPECT_EQ(f->scalar(QStringLiteral("select count(*) from professional_invites where id = $1"), {id}),
            QStringLiteral("0"));
}

TEST_F(ProcedureTest, CreateInviteRefusals) {
  // Uses positional arguments: `$1` is the address and `$2` the service type.
  const QString sql = QStringLiteral("select * from create_professional_invite($1, $2)");
  struct Row {
    const char* label;
    Actor who;
    QString email;
    QString service;
    ExpectedError error;
  } rows[] = {
      {"not signed in", nobody(), QStringLiteral("n@example.test"), QStringLiteral("training"),
       {"PT401", "must be authenticated"}},
      {"malformed address", trainer, QStringLiteral("not an address"), QStringLiteral("training"),
       {"22023", "INVALID_EMAIL"}},
      {"unknown service", trainer, QStringLiteral("n@example.test"), QStringLiteral("yoga"),
       {"22023", "INVALID_SERVICE_TYPE"}},
      {"address has an account", trainer, QStringLiteral("CLEO@example.test"), QStringLiteral("training"),
       {"23505", "ACCOUNT_EXISTS"}},
      {"caller is a client", client, QStringLiteral("n@example.test"), QStringLiteral("training"),
       {"42501", "professionals"}},
  };
  // Each row's label is streamed so the failing case is named.
  for (const Row& row : rows)
    EXPECT_TRUE(refusedWith(refusal(row.who, sql, {row.email, row.service}), row.error)) << row.label;
}

TEST_F(ProcedureTest, UpdateAndDeleteInvite) {
  const auto created = call(trainer, inviteRows("create_professional_invite($1)"),
                            {QStringLiteral("first@example.test")});
  const QString id = created.text(0, QStringLiteral("invite_id"));
  call(trainer, inviteRows("create_professional_invite($1)"), {QStringLiteral("taken@example.test")});
  // Pretends three sends happened, so the test can check that an address change resets the sending
  // state.
  f->admin().exec(QStringLiteral("update professional_invites set sent_at = now(), send_count = 3 where id = $1"), {id});

  // `update` is used for refusals. The successful call goes through `inviteRows` so its columns
  // can be read by name.
  const QString update = QStringLiteral("select * from update_professional_invite_email(p_invite_id => $1, p_email => $2)");
  // Changing the address keeps the invite id but issues a new token. The stored row gets the
  // lowercased address, `send_count` 0 and a null `sent_at`.
  const auto updated = call(trainer, inviteRows("update_professional_invite_email(p_invite_id => $1, p_email => $2)"),
                            {id, QStringLiteral("Second@example.test")});
  EXPECT_EQ(updated.text(0, QStringLiteral("invite_id")), id);
  EXPECT_NE(updated.text(0, QStringLiteral("token")), created.text(0, QStringLiteral("token")));
  EXPECT_EQ(f->scalar(QStringLiteral("select email || ' ' || send_count || ' ' || (sent_at is null)::text "
                                     "from professional_invites where id = $1"),
                      {id}),
            QStringLiteral("second@example.test 0 true"));

  // Moving to the address of the trainer's other open invite is refused. So is moving to an
  // address with an account, and so is another professional's attempt, which answers not found.
  EXPECT_TRUE(refusedWith(refusal(trainer, update, {id, QStringLiteral("taken@example.test")}),
                          {"23505", "INVITE_ALREADY_EXISTS"}));
  EXPECT_TRUE(refusedWith(refusal(trainer, update, {id, QStringLiteral("cleo@example.test")}),
                          {"23505", "ACCOUNT_EXISTS"}));
  EXPECT_TRUE(refusedWith(refusal(other, update, {id, QStringLiteral("x@example.test")}),
                          {"PT404", "INVITE_NOT_FOUND"}));

  // A delete by another professional answers not found. The owner's delete returns the id, and a
  // second delete by the owner also answers not found.
  const QString remove = QStringLiteral("select * from delete_professional_invite(p_invite_id => $1)");
  EXPECT_TRUE(refusedWith(refusal(other, remove, {id}), {"PT404", "INVITE_NOT_FOUND"}));
  EXPECT_EQ(call(trainer, remove, {id}).text(0, QStringLiteral("invite_id")), id);
  EXPECT_TRUE(refusedWith(refusal(trainer, remove, {id}), {"PT404", "INVITE_NOT_FOUND"}));

  // A used invite can be neither edited nor deleted.
  const QString used = call(trainer, inviteRows("create_professional_invite($1)", "invite_id"),
                            {QStringLiteral("used@example.test")})
                           .text(0, 0);
  // Setting `claimed_at` marks the invite as used. From then on both edit and delete answer PT409.
  f->admin().exec(QStringLiteral("update professional_invites set claimed_at = now() where id = $1"), {used});
  EXPECT_TRUE(refusedWith(refusal(trainer, update, {used, QStringLiteral("y@example.test")}),
                          {"PT409", "INVITE_ALREADY_USED"}));
  EXPECT_TRUE(refusedWith(refusal(trainer, remove, {used}), {"PT409", "INVITE_ALREADY_USED"}));
}

TEST_F(ProcedureTest, InviteSendingLimitsAndCooldown) {
  // The "invite_id" column list makes `text(0, 0)` the new invite's id.
  const QString id = call(trainer, inviteRows("create_professional_invite($1)", "invite_id"),
                          {QStringLiteral("mail@example.test")})
                         .text(0, 0);
  // A send is two steps: `prepare` checks the limits and returns what the mail needs, and `record`
  // counts the send once it happened.
  const QString prepare = QStringLiteral("select * from prepare_invite_send(p_invite_id => $1)");
  const QString record = QStringLiteral("select * from record_invite_sent(p_invite_id => $1)");

  const auto ready = call(trainer, prepare, {id});
  ASSERT_EQ(ready.rows(), 1);
  EXPECT_EQ(ready.text(0, QStringLiteral("email")), QStringLiteral("mail@example.test"));
  EXPECT_EQ(ready.text(0, QStringLiteral("send_count")), QStringLiteral("0"));
  // `professional_name` is the trainer's full name "Coach" given at creation.
  EXPECT_EQ(ready.text(0, QStringLiteral("professional_name")), QStringLiteral("Coach"));
  EXPECT_TRUE(ready.text(0, QStringLiteral("url")).startsWith(QStringLiteral("https://")));

  // The first `record` raises the count from 0 to 1. Right after, both steps are throttled:
  // 290–300 seconds are left of what the pattern shows as a 300-second wait.
  EXPECT_EQ(call(trainer, record, {id}).text(0, QStringLiteral("send_count")), QStringLiteral("1"));
  for (const QString& sql : {prepare, record})
    EXPECT_TRUE(refusedWith(refusal(trainer, sql, {id}), {"PT429", "SEND_THROTTLED", "^retry after (29\\d|300) seconds$"}));

  // `sent_at` 301 seconds ago is just past that wait. Starting from a count of 4, `record` answers
  // 5.
  f->admin().exec(QStringLiteral("update professional_invites set sent_at = now() - interval '301 seconds', "
                                 "send_count = 4 where id = $1"),
                  {id});
  EXPECT_EQ(call(trainer, record, {id}).text(0, QStringLiteral("send_count")), QStringLiteral("5"));
  // An hour later the throttle is long over, yet with five sends recorded `prepare` refuses with
  // INVITE_SEND_LIMIT.
  f->admin().exec(QStringLiteral("update professional_invites set sent_at = now() - interval '1 hour' where id = $1"),
                  {id});
  EXPECT_TRUE(refusedWith(refusal(trainer, prepare, {id}), {"PT429", "INVITE_SEND_LIMIT"}));

  // With the count reset, `expires_at = now()` already counts as expired.
  f->admin().exec(QStringLiteral("update professional_invites set send_count = 0, expires_at = now() where id = $1"),
                  {id});
  EXPECT_TRUE(refusedWith(refusal(trainer, prepare, {id}), {"PT410", "INVITE_EXPIRED"}));
  // The invite is now both expired and claimed, and the answer is INVITE_ALREADY_USED, so use is
  // checked before expiry. Other professionals get not found, and a caller without a subject gets
  // PT401.
  f->admin().exec(QStringLiteral("update professional_invites set claimed_at = now() where id = $1"), {id});
  EXPECT_TRUE(refusedWith(refusal(trainer, prepare, {id}), {"PT409", "INVITE_ALREADY_USED"}));
  EXPECT_TRUE(refusedWith(refusal(other, prepare, {id}), {"PT404", "INVITE_NOT_FOUND"}));
  EXPECT_TRUE(refusedWith(refusal(nobody(), prepare, {id}), {"PT401", "must be authenticated"}));
}

TEST_F(ProcedureTest, AcceptingALinkInviteStartsAnActiveRelationOnce) {
  const auto invite = call(trainer, inviteRows("create_professional_invite($1)"),
                           {QStringLiteral("joiner@example.test")});
  const QString token = invite.text(0, QStringLiteral("token"));
  const Actor joiner{QStringLiteral("joiner"), f->createUser(QStringLiteral("someone@example.test"),
                                                             QStringLiteral("Joy"), QStringLiteral("client"))};
  const QString accept = QStringLiteral("select * from accept_professional_invite(p_token => $1)");
  // Accepting returns the professional and a relation that starts active with `accepted_at` set,
  // and records the joiner in `claimed_by`.
  const auto r = call(joiner, accept, {token});
  ASSERT_EQ(r.rows(), 1);
  EXPECT_EQ(r.text(0, QStringLiteral("professional_id")), trainer.id);
  EXPECT_EQ(f->scalar(QStringLiteral("select status || ' ' || (accepted_at is not null)::text from "
                                     "professional_clients where id = $1"),
                      {r.text(0, QStringLiteral("relation_id"))}),
            QStringLiteral("active true"));
  EXPECT_EQ(f->scalar(QStringLiteral("select claimed_by from professional_invites where id = $1"),
                      {invite.text(0, QStringLiteral("invite_id"))}),
            joiner.id);

  // A claimed token cannot be used again by anyone, and an unknown token answers not found.
  EXPECT_TRUE(refusedWith(refusal(client, accept, {token}), {"PT409", "INVITE_ALREADY_USED"}));
  EXPECT_TRUE(refusedWith(refusal(client, accept, {QStringLiteral("nope")}), {"PT404", "INVITE_NOT_FOUND"}));
  // The "token" column list makes `text(0, 0)` the token itself.
  const QString late = call(trainer, inviteRows("create_professional_invite($1)", "token"),
                            {QStringLiteral("late@example.test")})
                           .text(0, 0);
  // `expires_at = now()` is enough for acceptance to be refused as expired.
  f->admin().exec(QStringLiteral("update professional_invites set expires_at = now() where token = $1"), {late});
  EXPECT_TRUE(refusedWith(refusal(client, accept, {late}), {"PT410", "INVITE_EXPIRED"}));
}

// ---------------------------------------------------------------------------------------
// Routine structure save

class RoutineSaveTest : public ProcedureTest {
 protected:
  // The base SetUp may skip. `IsSkipped` stops here so the null fixture is not used. Each test
  // then has an active relation, a routine "Draft" without a client, and one existing day "Old"
  // that a structure save is expected to replace.
  void SetUp() override {
    ProcedureTest::SetUp();
    if (IsSkipped()) return;
    relation = f->relate(trainer.id, client.id, QStringLiteral("active"));
    routine = f->scalar(QStringLiteral("insert into routines (trainer_id, name) values ($1, 'Draft') returning id"),
                        {trainer.id});
    oldDay = f->scalar(QStringLiteral("insert into routine_days (routine_id, day_name) values ($1, 'Old') returning id"),
                       {routine});
  }

  // Builds the days payload: one day, one exercise and two sets, under the ids given. The values
  // test normalisation: reps " 8-10 " with spaces, exercise notes " ", and a second set with text
  // reps "AMRAP", an empty weight and null fields.
  static QString days(const QString& dayId, const QString& exerciseId, const QString& setA, const QString& setB) {
    return QStringLiteral(R"([{"id":"%1","dayName":"Push","weekday":1,"order":0,"exercises":[
        {"id":"%2","name":"Bench","youtubeUrl":"","sets":2,"reps":"8-10","weight":"60","restSeconds":90,
         "targetRpe":8,"notes":" ","order":0,"exerciseSets":[
           {"id":"%3","reps":" 8-10 ","weight":"60","targetRpe":8,"restSeconds":90,"setType":"working","notes":null},
           {"id":"%4","reps":"AMRAP","weight":"","targetRpe":null,"restSeconds":null,"setType":"backoff","notes":"last"}]}]}])")
        .arg(dayId, exerciseId, setA, setB);
  }

  // Draws a new id from the server, so the payload can name rows the way the desktop does.
  QString uuid() { return f->scalar(QStringLiteral("select gen_random_uuid()")); }

  // Calls the save as `who` with the current `routine`. It returns the refusal's SQLSTATE, or an
  // empty string on success, which is why successes are asserted against `QString()`.
  QString save(const Actor& who, const QString& patch, const QString& payload) {
    const auto error = refusal(who, QStringLiteral("select update_routine_with_days(p_routine_id => $1, "
                                                   "p_patch => $2::jsonb, p_days => $3::jsonb)"),
                               {routine, patch, payload});
    return error ? error->sqlState : QString();
  }

  // `routine` is reassigned in one test to name a routine that does not exist, so `save` always
  // uses the current value.
  QString relation, routine, oldDay;
};

TEST_F(RoutineSaveTest, ReplacesTheWholeStructureUnderTheIdsSent) {
  const QString day = uuid(), exercise = uuid(), setA = uuid(), setB = uuid();
  // The patch sets the name, client, active flag and progression type. The days payload replaces
  // the "Old" day.
  ASSERT_EQ(save(trainer,
                 QStringLiteral(R"({"name":"Strength","clientId":"%1","isActive":true,"progressionType":"strength"})")
                     .arg(client.id),
                 days(day, exercise, setA, setB)),
            QString());

  // `concat_ws` prints the boolean as "t", so an active routine reads
  // "Strength|<client>|t|strength".
  EXPECT_EQ(f->scalar(QStringLiteral("select concat_ws('|', name, client_id, is_active, progression_type) "
                                     "from routines where id = $1"),
                      {routine}),
            QStringLiteral("Strength|%1|t|strength").arg(client.id));
  // Only the sent day remains; the setup's "Old" day is gone.
  EXPECT_EQ(f->scalar(QStringLiteral("select string_agg(id::text, ',') from routine_days where routine_id = $1"),
                      {routine}),
            day);
  // The blank notes " " are stored as null (hence "t"), and the exercise sits under the sent day
  // at order 0.
  EXPECT_EQ(f->scalar(QStringLiteral("select concat_ws('|', routine_day_id, name, sets, reps, notes is null, \"order\") "
                                     "from exercises where id = $1"),
                      {exercise}),
            QStringLiteral("%1|Bench|2|8-10|t|0").arg(day));
  // Sets are ordered by `set_number`, which follows their position in the array. The first set
  // sent becomes 1 and the second 2.
  const auto sets = f->admin().exec(
      QStringLiteral("select id, set_number, reps, target_reps, coalesce(target_weight, '-'), set_type, "
                     "coalesce(notes, '-') from exercise_sets where exercise_id = $1 order by set_number"),
      {exercise});
  ASSERT_EQ(sets.rows(), 2);
  EXPECT_EQ(sets.text(0, 0), setA);
  // Set A: reps " 8-10 " is trimmed to "8-10", `target_reps` comes out as 8 (the lower bound), and
  // the weight is "60".
  EXPECT_EQ(QStringList({sets.text(0, 1), sets.text(0, 2), sets.text(0, 3), sets.text(0, 4)}),
            QStringList({QStringLiteral("1"), QStringLiteral("8-10"), QStringLiteral("8"), QStringLiteral("60")}));
  // Set B: "AMRAP" gives `target_reps` 0, the empty weight is stored null (shown "-"), and type
  // and notes are kept.
  EXPECT_EQ(QStringList({sets.text(1, 1), sets.text(1, 3), sets.text(1, 4), sets.text(1, 5), sets.text(1, 6)}),
            QStringList({QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("-"), QStringLiteral("backoff"),
                         QStringLiteral("last")}));

  // A client's workout logged against a kept exercise still points at it after a save;
  // one logged against a removed exercise loses the link, as on any delete.
  const QString log = f->scalar(QStringLiteral("insert into exercise_logs (client_id, exercise_id, difficulty_level) "
                                               "values ($1, $2, 'easy') returning id"),
                                {client.id, exercise});
  // Resaving with set B under a new id keeps the day and exercise rows. The log still points at
  // the exercise, which still has two sets, and set B's old id is gone.
  ASSERT_EQ(save(trainer, QStringLiteral(R"({"name":"Renamed"})"), days(day, exercise, setA, uuid())), QString());
  EXPECT_EQ(f->scalar(QStringLiteral("select exercise_id from exercise_logs where id = $1"), {log}), exercise);
  EXPECT_EQ(f->scalar(QStringLiteral("select count(*) from exercise_sets where exercise_id = $1"), {exercise}),
            QStringLiteral("2"));
  EXPECT_EQ(f->scalar(QStringLiteral("select count(*) from exercise_sets where id = $1"), {setB}), QStringLiteral("0"));

  // Saving again with the day removed leaves no day.
  ASSERT_EQ(save(trainer, QStringLiteral("{}"), QStringLiteral("[]")), QString());
  // An empty days list removes both sets and the day. The log survives with a null `exercise_id`.
  EXPECT_EQ(f->scalar(QStringLiteral("select count(*) from exercise_sets where id in ($1, $2)"), {setA, setB}),
            QStringLiteral("0"));
  EXPECT_EQ(f->scalar(QStringLiteral("select count(*) from routine_days where routine_id = $1"), {routine}),
            QStringLiteral("0"));
  EXPECT_TRUE(f->admin().exec(QStringLiteral("select exercise_id from exercise_logs where id = $1"), {log}).isNull(0, 0));
}

TEST_F(RoutineSaveTest, RefusalsChangeNothing) {
  const QString day = uuid(), exercise = uuid(), setA = uuid(), setB = uuid();
  const QString payload = days(day, exercise, setA, setB);
  // A routine and day owned by the other trainer, used to check that a payload cannot adopt or
  // alter them.
  const QString othersRoutine = f->scalar(QStringLiteral("insert into routines (trainer_id, name) values ($1, 'Theirs') "
                                                         "returning id"),
                                          {other.id});
  const QString othersDay = f->scalar(QStringLiteral("insert into routine_days (routine_id, day_name) values ($1, 'Theirs') "
                                                     "returning id"),
                                      {othersRoutine});
  // Expected SQLSTATE per case. Another trainer's routine and a client's call both answer P0002
  // (not found) rather than a permission error. A missing set id is made by blanking set B's id,
  // and an unknown set type comes from replacing "backoff".
  struct Row {
    const char* label;
    Actor who;
    QString patch;
    QString days;
    const char* sqlState;
  } rows[] = {
      {"another trainer's routine", other, QStringLiteral("{}"), payload, "P0002"},
      {"a client", client, QStringLiteral("{}"), payload, "P0002"},
      {"not signed in", nobody(), QStringLiteral("{}"), payload, "PT401"},
      {"days not a list", trainer, QStringLiteral("{}"), QStringLiteral("{}"), "22023"},
      {"a set without id", trainer, QStringLiteral("{}"), QString(payload).replace(setB, QString()), "22023"},
      {"a set of unknown type", trainer, QStringLiteral("{}"), QString(payload).replace(QStringLiteral("backoff"), QStringLiteral("giant")), "23514"},
      {"client not related", trainer, QStringLiteral(R"({"clientId":"%1"})").arg(other.id), payload, "42501"},
      {"another trainer's day id", trainer, QStringLiteral("{}"), QString(payload).replace(day, othersDay), "42501"},
  };
  // After every refusal nothing may have changed, which is what the three checks below confirm.
  for (const Row& row : rows) EXPECT_EQ(save(row.who, row.patch, row.days), QLatin1String(row.sqlState)) << row.label;

  // The setup's day is still the routine's only day.
  EXPECT_EQ(f->scalar(QStringLiteral("select string_agg(id::text, ',') from routine_days where routine_id = $1"),
                      {routine}),
            oldDay);
  // Name "Draft" and no client (shown "-"): no patch from the refused calls was applied.
  EXPECT_EQ(f->scalar(QStringLiteral("select name || coalesce(client_id::text, '-') from routines where id = $1"),
                      {routine}),
            QStringLiteral("Draft-"));
  // The other trainer's day keeps its routine and name, although one payload tried to reuse its
  // id.
  EXPECT_EQ(f->scalar(QStringLiteral("select routine_id || day_name from routine_days where id = $1"), {othersDay}),
            othersRoutine + QStringLiteral("Theirs"));

  // A routine the server does not hold.
  routine = uuid();
  // A random id names no routine, so the save answers P0002.
  EXPECT_EQ(save(trainer, QStringLiteral("{}"), QStringLiteral("[]")), QStringLiteral("P0002"));
}

// A deleted routine row is not created again by a late insert (a retry whose first answer
// was lost, after another device deleted it), also when it went with its parent; a
// structure save, the newest word on its tree, may restore it.
TEST_F(RoutineSaveTest, ADeletedRowIsNotInsertedAgainButASaveRestoresIt) {
  const QString day = uuid(), exercise = uuid(), setA = uuid(), setB = uuid();
  // Saves a tree of day, exercise and two sets under known ids, so they can be deleted and
  // retried.
  ASSERT_EQ(save(trainer, QStringLiteral("{}"), days(day, exercise, setA, setB)), QString());
  call(trainer, QStringLiteral("delete from routine_days where id = $1"), {day});  // its exercise and sets go too
  const QString insertDay = QStringLiteral("insert into routine_days (id, routine_id, day_name) values ($1, $2, 'Back')");
  const QString insertExercise =
      QStringLiteral("insert into exercises (id, routine_day_id, name) values ($1, $2, 'Back')");
  // Inserting the deleted day's id is refused as deleted. So is the exercise's id, even under a
  // different, live day: the record is kept by id, including rows that went with their parent.
  EXPECT_TRUE(refusedWith(refusal(trainer, insertDay, {day, routine}), {"PT410", "ROW_DELETED"}));
  EXPECT_TRUE(refusedWith(refusal(trainer, insertExercise, {exercise, oldDay}), {"PT410", "ROW_DELETED"}));
  // The refused insert left no row behind.
  EXPECT_EQ(f->scalar(QStringLiteral("select count(*) from routine_days where id = $1"), {day}), QStringLiteral("0"));
  // A new id is welcome.
  EXPECT_FALSE(refusal(trainer, insertDay, {uuid(), routine}).has_value());

  // A structure save with the same ids brings the tree back, with both sets present again.
  ASSERT_EQ(save(trainer, QStringLiteral("{}"), days(day, exercise, setA, setB)), QString());
  EXPECT_EQ(f->scalar(QStringLiteral("select count(*) from exercise_sets where id in ($1, $2)"), {setA, setB}),
            QStringLiteral("2"));
  // Deleted again, refused again.
  call(trainer, QStringLiteral("delete from routine_days where id = $1"), {day});
  // The second delete records the day again, so a late insert is refused once more.
  EXPECT_TRUE(refusedWith(refusal(trainer, insertDay, {day, routine}), {"PT410", "ROW_DELETED"}));
}

// The records are kept for a bounded time: a later delete drops those past it, and the id
// may then be inserted again; younger records stay.
TEST_F(RoutineSaveTest, DeleteRecordsPastTheirRetentionAreDroppedByALaterDelete) {
  const QString day = uuid(), exercise = uuid(), setA = uuid(), setB = uuid();
  // Deleting the day removes the whole tree, which leaves four delete records: day, exercise and
  // two sets.
  ASSERT_EQ(save(trainer, QStringLiteral("{}"), days(day, exercise, setA, setB)), QString());
  call(trainer, QStringLiteral("delete from routine_days where id = $1"), {day});
  const QString recordsOfTree =
      QStringLiteral("select count(*) from private.deleted_rows where id in ($1, $2, $3, $4)");
  ASSERT_EQ(f->scalar(recordsOfTree, {day, exercise, setA, setB}), QStringLiteral("4"));
  // Only the day's and the exercise's records are aged to 181 days; the two set records stay new.
  f->admin().exec(QStringLiteral("update private.deleted_rows set deleted_at = now() - interval '181 days' "
                                 "where id in ($1, $2)"),
                  {day, exercise});

  const QString insertDay = QStringLiteral("insert into routine_days (id, routine_id, day_name) values ($1, $2, 'Back')");
  // Within this test `other` is a day id that shadows the fixture's second trainer.
  const QString other = uuid();
  ASSERT_FALSE(refusal(trainer, insertDay, {other, routine}).has_value());
  // This unrelated delete is what drops the aged records.
  call(trainer, QStringLiteral("delete from routine_days where id = $1"), {other});

  // Two records of the tree remain, the sets', while the just-deleted day has its own record. The
  // day's old id may now be inserted again.
  EXPECT_EQ(f->scalar(recordsOfTree, {day, exercise, setA, setB}), QStringLiteral("2"));
  EXPECT_EQ(f->scalar(QStringLiteral("select count(*) from private.deleted_rows where id = $1"), {other}),
            QStringLiteral("1"));
  EXPECT_FALSE(refusal(trainer, insertDay, {day, routine}).has_value());
}

TEST_F(RoutineSaveTest, ActivatingForAGymClientDeactivatesItsOtherRoutines) {
  // A second routine of the same trainer, already active for the same client.
  const QString second = f->scalar(QStringLiteral("insert into routines (trainer_id, client_id, name, is_active) "
                                                  "values ($1, $2, 'Older', true) returning id"),
                                   {trainer.id, client.id});
  const QString patch = QStringLiteral(R"({"clientId":"%1","isActive":true})").arg(client.id);

  // Direct client: several active routines are fine.
  ASSERT_EQ(save(trainer, patch, QStringLiteral("[]")), QString());
  EXPECT_EQ(f->scalar(QStringLiteral("select is_active::text from routines where id = $1"), {second}),
            QStringLiteral("true"));

  // Gym client: one at a time.
  const QString gym = f->scalar(QStringLiteral("insert into gyms (name, created_by) values ('Iron', $1) returning id"),
                                {trainer.id});
  // Attaching the relation to a gym makes this a gym client.
  f->admin().exec(QStringLiteral("update professional_clients set gym_id = $2 where id = $1"), {relation, gym});
  // Now the same save deactivates the older routine and keeps the saved one active.
  ASSERT_EQ(save(trainer, patch, QStringLiteral("[]")), QString());
  EXPECT_EQ(f->scalar(QStringLiteral("select is_active::text from routines where id = $1"), {second}),
            QStringLiteral("false"));
  EXPECT_EQ(f->scalar(QStringLiteral("select is_active::text from routines where id = $1"), {routine}),
            QStringLiteral("true"));
}

TEST_F(RoutineSaveTest, ARoutineGoesOnlyToAnActiveClientButKeepsAnEndedOne) {
  // An upsert by id, as the desktop pushes routines, setting the client and name.
  const QString insert = QStringLiteral("insert into routines (id, trainer_id, client_id, name) values ($1, $2, $3, 'R') "
                                        "on conflict (id) do update set client_id = excluded.client_id, name = excluded.name");
  const Actor pending{QStringLiteral("pending"), f->createUser(QStringLiteral("p@example.test"), QStringLiteral("P"),
                                                               QStringLiteral("client"))};
  f->relate(trainer.id, pending.id, QStringLiteral("pending"));
  // A client whose relation is still pending cannot be given a routine, nor can an account with no
  // relation to the trainer.
  EXPECT_TRUE(refusedWith(refusal(trainer, insert, {uuid(), trainer.id, pending.id}), {"42501", "row-level security"}));
  EXPECT_TRUE(refusedWith(refusal(trainer, insert, {uuid(), trainer.id, other.id}), {"42501", "row-level security"}));

  const QString mine = uuid();
  // Assigning to the active client succeeds, and then the relation is ended.
  call(trainer, insert, {mine, trainer.id, client.id});
  f->admin().exec(QStringLiteral("update professional_clients set status = 'inactive' where id = $1"), {relation});
  // The whole-row push of an edit still goes through; a new assignment does not.
  EXPECT_FALSE(refusal(trainer, insert, {mine, trainer.id, client.id}));
  // After the relation ends, re-pushing the existing routine still passes, but a new routine for
  // that client is refused.
  EXPECT_TRUE(refusedWith(refusal(trainer, insert, {uuid(), trainer.id, client.id}), {"42501", "row-level security"}));
}

// ---------------------------------------------------------------------------------------
// Profile and account procedures

TEST_F(ProcedureTest, MergeNotificationPrefs) {
  // Merges the given keys into the stored preferences and returns the result. The expected text is
  // jsonb's own output form, with a space after each colon.
  const QString sql = QStringLiteral("select merge_notification_prefs(p_patch => $1::jsonb)");
  EXPECT_EQ(call(trainer, sql, {QStringLiteral(R"({"client_inactive":false})")}).text(0, 0),
            QStringLiteral(R"({"client_inactive": false})"));
  // The second patch adds a key and keeps the one stored by the first.
  EXPECT_EQ(call(trainer, sql, {QStringLiteral(R"({"email_marketing":true})")}).text(0, 0),
            QStringLiteral(R"({"client_inactive": false, "email_marketing": true})"));
  // A non-boolean value, a top-level array and an empty key are each refused with 22023.
  for (const char* bad : {R"({"client_inactive":"no"})", R"([true])", R"({"":true})"})
    EXPECT_TRUE(refusedWith(refusal(trainer, sql, {QString::fromLatin1(bad)}), {"22023", ""})) << bad;
  EXPECT_TRUE(refusedWith(refusal(nobody(), sql, {QStringLiteral("{}")}), {"PT401", "must be authenticated"}));
}

TEST_F(ProcedureTest, TouchLastSeen) {
  // Expects `last_seen_at` to be stamped within the last minute.
  call(trainer, QStringLiteral("select touch_last_seen()"));
  EXPECT_EQ(f->scalar(QStringLiteral("select (last_seen_at > now() - interval '1 minute')::text from profiles "
                                     "where id = $1"),
                      {trainer.id}),
            QStringLiteral("true"));
  // A token without a subject is refused with PT401.
  EXPECT_TRUE(refusedWith(refusal(nobody(), QStringLiteral("select touch_last_seen()")), {"PT401", "must be authenticated"}));
}

TEST_F(ProcedureTest, CrossProfessionalNameOnlyWhileTheClientShares) {
  // A second professional who serves the same client under the "nutrition" service.
  const QString nutritionist = f->createUser(QStringLiteral("nutri@example.test"), QStringLiteral("Nina"),
                                             QStringLiteral("client"), QStringLiteral("nutritionist"));
  const QString training = f->relate(trainer.id, client.id, QStringLiteral("active"));
  f->relate(nutritionist, client.id, QStringLiteral("active"), QStringLiteral("nutrition"));
  const QString sql = QStringLiteral("select cross_professional_name(p_professional_id => $1, p_client_id => $2)");
  // The trainer, whose relation shares cross data, gets the nutritionist's name. A trainer without
  // a relation to the client gets null.
  EXPECT_EQ(call(trainer, sql, {nutritionist, client.id}).text(0, 0), QStringLiteral("Nina"));
  EXPECT_TRUE(call(other, sql, {nutritionist, client.id}).isNull(0, 0));
  // Turning off sharing on the trainer's relation makes the name null for the trainer too.
  f->admin().exec(QStringLiteral("update professional_clients set share_cross_data = false where id = $1"), {training});
  EXPECT_TRUE(call(trainer, sql, {nutritionist, client.id}).isNull(0, 0));
}

TEST_F(ProcedureTest, DeleteAccountRemovesEverythingUnlessItIsAGymsOnlyOwner) {
  // Gives the trainer a relation, a routine and a gym created by them, so the deletion has rows to
  // remove.
  f->relate(trainer.id, client.id, QStringLiteral("active"));
  f->admin().exec(QStringLiteral("insert into routines (trainer_id, name) values ($1, 'Mine')"), {trainer.id});
  const QString gym = f->scalar(QStringLiteral("insert into gyms (name, created_by) values ('Iron', $1) returning id"),
                                {trainer.id});

  // Refused with 23503 while the trainer's gym has no other owner, and the account stays in
  // auth.users.
  const auto refused = refusal(trainer, QStringLiteral("select delete_account()"));
  EXPECT_TRUE(refusedWith(refused, {"23503", "transfer or close"}));
  EXPECT_EQ(f->scalar(QStringLiteral("select count(*) from auth.users where id = $1"), {trainer.id}),
            QStringLiteral("1"));

  // With another owner for the gym, the refusal no longer applies.
  f->admin().exec(QStringLiteral("insert into gym_memberships (gym_id, profile_id, role) values ($1, $2, 'owner')"),
                  {gym, other.id});
  call(trainer, QStringLiteral("select delete_account()"));
  // Sums the counts across auth.users, profiles, routines and relations: all of the trainer's rows
  // must be gone, for a total of "0".
  EXPECT_EQ(f->scalar(QStringLiteral("select (select count(*) from auth.users where id = $1) + "
                                     "(select count(*) from profiles where id = $1) + "
                                     "(select count(*) from routines where trainer_id = $1) + "
                                     "(select count(*) from professional_clients where professional_id = $1)"),
                      {trainer.id}),
            QStringLiteral("0"));
  // The client on the other side of the deleted relation keeps its profile.
  EXPECT_EQ(f->scalar(QStringLiteral("select count(*) from profiles where id = $1"), {client.id}), QStringLiteral("1"));
}

}  // namespace
