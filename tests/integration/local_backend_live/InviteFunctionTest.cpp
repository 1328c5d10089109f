// The send-professional-invite function: the platform's JWT answers, the statuses the client
// reads (404, 409, 410, both 429 forms with Retry-After), the mail written to the outbox, and the
// dry run when no outbox is configured.
#include "LiveFixture.h"

#include "core/PgConnection.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

using namespace novaro::test;

namespace {

// Route of the function under test.
const QString kRoute = QStringLiteral("/functions/v1/send-professional-invite");

// One backend shared by the suite, with two trainers so one can try to send the other's invite.
class InviteFunctionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_backend = new LiveBackend();
    s_started = s_backend->start();
    if (s_started) {
      s_trainer = s_backend->signUp(QStringLiteral("trainer"));
      s_other = s_backend->signUp(QStringLiteral("other"));
    }
  }
  static void TearDownTestSuite() {
    delete s_backend;
    s_backend = nullptr;
  }
  void SetUp() override {
    if (s_backend->unavailable()) GTEST_SKIP() << s_backend->error().toStdString();
    ASSERT_TRUE(s_started) << s_backend->error().toStdString();
  }

  // An open link invite of the trainer, made through the procedure as the trainer.
  static QString createInvite(LiveBackend& backend, const TestUser& trainer, const QString& email) {
    // Runs as the trainer inside a transaction so the procedure sees the trainer as its caller;
    // text(0, 0) is the invite_id of the first element it returns.
    novaro::local::PgConnection& db = backend.db();
    return db.transaction([&] {
      db.actAs(QStringLiteral("authenticated"), QJsonObject{{QStringLiteral("sub"), trainer.id},
                                                            {QStringLiteral("role"), QStringLiteral("authenticated")}});
      return db.exec(QStringLiteral("select r->>'invite_id' from json_array_elements(public.create_professional_invite($1, 'training')) r"), {email})
          .text(0, 0);
    });
  }
  // assignments is spliced into the SQL text and only the id is bound, so callers pass fixed SQL
  // fragments.
  static void setInvite(LiveBackend& backend, const QString& id, const QString& assignments) {
    backend.db().exec(QStringLiteral("update public.professional_invites set ") + assignments +
                          QStringLiteral(" where id = $1::uuid"),
                      {id});
  }
  // Posts as the given user with locale es; the outbox test checks the mail text is in that
  // language.
  static HttpReply send(LiveBackend& backend, const TestUser& as, const QString& inviteId) {
    return backend.http().postJson(kRoute, QJsonObject{{QStringLiteral("inviteId"), inviteId}, {QStringLiteral("locale"), QStringLiteral("es")}},
                                   backend.userHeaders(as));
  }

  static inline LiveBackend* s_backend = nullptr;
  static inline bool s_started = false;
  static inline TestUser s_trainer, s_other;
};

TEST_F(InviteFunctionTest, RefusalsAnswerWithTheStatusesTheClientReads) {
  const QString claimed = createInvite(*s_backend, s_trainer, QStringLiteral("claimed@example.test"));
  // The claimed and expired states are set directly in the table, not through the function.
  setInvite(*s_backend, claimed, QStringLiteral("claimed_at = now()"));
  const QString expired = createInvite(*s_backend, s_trainer, QStringLiteral("expired@example.test"));
  setInvite(*s_backend, expired, QStringLiteral("expires_at = now() - interval '1 day'"));
  const QString foreign = createInvite(*s_backend, s_other, QStringLiteral("theirs@example.test"));

  struct Case {
    const char* what;
    HttpReply reply;
    int status;
  };
  // Each reply is sent while the array is built, in order; cases[5] is the bad-token case checked
  // below.
  const Case cases[] = {
      {"unknown invite", send(*s_backend, s_trainer, QUuid::createUuid().toString(QUuid::WithoutBraces)), 404},
      {"another trainer's invite", send(*s_backend, s_trainer, foreign), 404},
      {"claimed", send(*s_backend, s_trainer, claimed), 409},
      {"expired", send(*s_backend, s_trainer, expired), 410},
      {"no invite id", s_backend->http().postJson(kRoute, {}, s_backend->userHeaders(s_trainer)), 400},
      {"bad token", s_backend->http().postJson(kRoute, {{QStringLiteral("inviteId"), claimed}},
                                               BackendHttp::keyHeaders(s_backend->process().anonKey(), "broken.token.x")),
       401},
      {"unknown function", s_backend->http().postJson(QStringLiteral("/functions/v1/nope"), {}, s_backend->userHeaders(s_trainer)),
       404},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.reply.status, c.status) << c.what << ": " << c.reply.body.constData();
    // Every refusal must still carry a JSON body.
    EXPECT_FALSE(c.reply.json().isEmpty()) << c.what;
  }
  EXPECT_EQ(cases[5].reply.json().value(QStringLiteral("message")).toString(), QStringLiteral("Invalid JWT"));
}

TEST_F(InviteFunctionTest, MailsThroughTheOutboxThenThrottlesThenStopsAtTheLimit) {
  const QString invite = createInvite(*s_backend, s_trainer, QStringLiteral("lucia.rossi@example.test"));

  const HttpReply first = send(*s_backend, s_trainer, invite);
  ASSERT_EQ(first.status, 200) << first.body.constData();
  const QJsonObject sent = first.json();
  EXPECT_EQ(sent.value(QStringLiteral("delivery")).toString(), QStringLiteral("resend"));
  EXPECT_EQ(sent.value(QStringLiteral("recipientMasked")).toString(), QStringLiteral("l***i@e***.test"));
  const QString url = sent.value(QStringLiteral("url")).toString();
  EXPECT_FALSE(url.isEmpty());

  // The send must leave exactly one invite-* file in the outbox.
  const QStringList mails = QDir(s_backend->process().outboxDir()).entryList({QStringLiteral("invite-*")}, QDir::Files);
  ASSERT_EQ(mails.size(), 1);
  QFile mail(QDir(s_backend->process().outboxDir()).filePath(mails.first()));
  ASSERT_TRUE(mail.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(mail.readAll());
  EXPECT_TRUE(text.contains(QStringLiteral("To: lucia.rossi@example.test")));
  EXPECT_TRUE(text.contains(url));
  EXPECT_TRUE(text.contains(QStringLiteral("invitación")));  // the requested language

  // Within 300 s of the last send: the wait in the body and in Retry-After.
  const HttpReply throttled = send(*s_backend, s_trainer, invite);
  EXPECT_EQ(throttled.status, 429);
  const qint64 wait = throttled.json().value(QStringLiteral("retryAfterSeconds")).toInteger();
  // The previous send was just made, so the wait lies in (290, 300] seconds and matches
  // Retry-After exactly.
  EXPECT_GT(wait, 290);
  EXPECT_LE(wait, 300);
  EXPECT_EQ(throttled.header("retry-after"), QByteArray::number(wait));
  EXPECT_FALSE(throttled.json().contains(QStringLiteral("reason")));

  // The fifth send goes out; after it the limit answers, without a wait.
  setInvite(*s_backend, invite, QStringLiteral("sent_at = now() - interval '301 seconds', send_count = 4"));
  EXPECT_EQ(send(*s_backend, s_trainer, invite).status, 200);
  setInvite(*s_backend, invite, QStringLiteral("sent_at = now() - interval '301 seconds'"));
  // With the throttle cleared again, the next send hits the limit: 429 with reason
  // INVITE_SEND_LIMIT and no Retry-After.
  const HttpReply limit = send(*s_backend, s_trainer, invite);
  EXPECT_EQ(limit.status, 429);
  EXPECT_EQ(limit.json().value(QStringLiteral("reason")).toString(), QStringLiteral("INVITE_SEND_LIMIT"));
  EXPECT_TRUE(limit.header("retry-after").isEmpty());
  EXPECT_EQ(s_backend->db().exec(QStringLiteral("select send_count from public.professional_invites where id = $1::uuid"),
                                 {invite}).text(0, 0),
            QStringLiteral("5"));
}

TEST_F(InviteFunctionTest, WithoutAnOutboxItIsADryRunThatCountsNothing) {
  // A second backend with the outbox turned off, started only for this test.
  LocalBackendProcess::Options options = LiveBackend::defaultOptions();
  options.withOutbox = false;
  LiveBackend dry(options);
  ASSERT_TRUE(dry.start()) << dry.error().toStdString();
  const TestUser trainer = dry.signUp(QStringLiteral("trainer"));
  const QString invite = createInvite(dry, trainer, QStringLiteral("pablo@example.test"));
  // Two sends both succeed as dry runs with a URL but no masked recipient, and neither is
  // throttled.
  for (int i = 0; i < 2; ++i) {
    const HttpReply reply = send(dry, trainer, invite);
    ASSERT_EQ(reply.status, 200) << reply.body.constData();
    EXPECT_EQ(reply.json().value(QStringLiteral("delivery")).toString(), QStringLiteral("dry-run"));
    EXPECT_FALSE(reply.json().value(QStringLiteral("url")).toString().isEmpty());
    EXPECT_FALSE(reply.json().contains(QStringLiteral("recipientMasked")));
  }
  // text(0, 0) reads send_count, which must still be 0 after both dry runs.
  EXPECT_EQ(dry.db().exec(QStringLiteral("select send_count, sent_at is null from public.professional_invites "
                                         "where id = $1::uuid"),
                          {invite}).text(0, 0),
            QStringLiteral("0"));
}

}  // namespace
