// The local stand-ins for the hosted service's own schemas behave as the service does:
// request claims, the realtime send and topic helpers, and storage paths.
#include "SqlFixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using novaro::local::PgConnection;
using novaro::testing::PgTestDatabase;
using novaro::testing::SqlFixture;

namespace {

class ShimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PgTestDatabase::available()) GTEST_SKIP() << PgTestDatabase::skipReason().toStdString();
    // Built only after the availability check, so a skipped test never creates a fixture.
    f = std::make_unique<SqlFixture>();
  }
  std::unique_ptr<SqlFixture> f;
};

TEST_F(ShimTest, AuthHelpersReadTheRequestClaims) {
  const QString a = QStringLiteral("00000000-0000-4000-8000-00000000000a");
  const QString b = QStringLiteral("00000000-0000-4000-8000-00000000000b");
  const QString claims =
      QStringLiteral(R"({"sub":"%1","role":"authenticated","email":"a@example.test","app_metadata":{"x":1}})").arg(a);
  // One case per row: the two settings to apply and the values the auth helpers should return;
  // null fields stand for "not set" or "no value".
  struct Row {
    const char* label;
    QString claims;
    QString legacySub;
    QString uid, role, email;
  } rows[] = {
      {"claims only", claims, {}, a, QStringLiteral("authenticated"), QStringLiteral("a@example.test")},
      {"legacy subject wins", claims, b, b, QStringLiteral("authenticated"), QStringLiteral("a@example.test")},
      {"legacy subject only", {}, b, b, {}, {}},
      {"nothing", {}, {}, {}, {}, {}},
  };
  auto& c = f->admin();
  for (const Row& row : rows) {
    c.execScript(QStringLiteral("begin"));
    // set_config with true applies only until the end of the transaction; null fields are sent as
    // empty strings, and the expectations show the helpers treat an empty setting as absent.
    c.exec(QStringLiteral("select set_config('request.jwt.claims', $1, true), set_config('request.jwt.claim.sub', $2, true)"),
           {row.claims.isNull() ? QStringLiteral("") : row.claims, row.legacySub.isNull() ? QStringLiteral("") : row.legacySub});
    const auto r = c.exec(QStringLiteral("select auth.uid(), auth.role(), auth.email(), auth.jwt() -> 'app_metadata' ->> 'x'"));
    // Rolling back before the checks means each row starts with neither setting in place.
    c.execScript(QStringLiteral("rollback"));
    EXPECT_EQ(r.text(0, 0), row.uid) << row.label;
    EXPECT_EQ(r.text(0, 1), row.role) << row.label;
    EXPECT_EQ(r.text(0, 2), row.email) << row.label;
    // The app_metadata lookup gives 1 only when claims were supplied; with no claims it yields
    // nothing.
    EXPECT_EQ(r.text(0, 3), row.claims.isEmpty() ? QString() : QStringLiteral("1")) << row.label;
  }
}

TEST_F(ShimTest, RealtimeSendRecordsAMessageAndNeverFailsItsCaller) {
  auto& c = f->admin();
  // The fourth argument false makes this message public; the next call omits it.
  c.exec(QStringLiteral("select realtime.send('{\"a\": 1}', 'ping', 'room:1', false)"));
  c.exec(QStringLiteral("select realtime.send('{\"id\": \"mine\"}', 'ping', 'room:2')"));
  // The last column compares the payload's id with the row's id, so for room:1, whose payload had
  // no id, "true" shows the stored payload gained the message id.
  const auto r = c.exec(QStringLiteral("select topic, event, private::text, extension, payload ->> 'id', "
                                       "((payload ->> 'id') = id::text)::text from realtime.messages order by topic"));
  ASSERT_EQ(r.rows(), 2);
  EXPECT_EQ(QStringList({r.text(0, 0), r.text(0, 1), r.text(0, 2), r.text(0, 3), r.text(0, 5)}),
            QStringList({QStringLiteral("room:1"), QStringLiteral("ping"), QStringLiteral("false"),
                         QStringLiteral("broadcast"), QStringLiteral("true")}));
  EXPECT_EQ(r.text(1, 2), QStringLiteral("true"));  // private unless told otherwise
  // The caller's own id value survives in the payload instead of being replaced.
  EXPECT_EQ(r.text(1, 4), QStringLiteral("mine"));  // an id in the payload is kept

  // A signed-in user has no insert policy on the messages: the send does nothing, quietly.
  const QString user = f->createUser(QStringLiteral("u@example.test"), QStringLiteral("U"), QStringLiteral("client"));
  // Expected to report no error even though the user's insert is blocked.
  EXPECT_FALSE(f->errorAs({QStringLiteral("u"), user},
                          QStringLiteral("select realtime.send('{}', 'ping', 'room:3', true)")));
  // Counted through the fixture's own query path, which sees the table despite row security,
  // confirming that nothing was stored.
  EXPECT_EQ(f->scalar(QStringLiteral("select count(*) from realtime.messages where topic = 'room:3'")),
            QStringLiteral("0"));

  c.execScript(QStringLiteral("begin"));
  c.exec(QStringLiteral("select set_config('realtime.topic', 'user:x', true)"));
  EXPECT_EQ(c.exec(QStringLiteral("select realtime.topic()")).text(0, 0), QStringLiteral("user:x"));
  c.execScript(QStringLiteral("rollback"));
  // After rollback the local setting no longer holds the topic, and topic() returns SQL null
  // rather than an empty string.
  EXPECT_TRUE(c.exec(QStringLiteral("select realtime.topic()")).isNull(0, 0));
}

TEST_F(ShimTest, StoragePathHelpers) {
  // foldername returns every path segment except the last, so a bare file name gives an empty
  // array; extension takes the text after the last dot.
  const auto r = f->admin().exec(QStringLiteral(
      "select storage.foldername('u1/sub/avatar.png')::text, storage.filename('u1/sub/avatar.png'), "
      "storage.extension('u1/avatar.webp'), storage.foldername('avatar.png')::text"));
  EXPECT_EQ(r.text(0, 0), QStringLiteral("{u1,sub}"));
  EXPECT_EQ(r.text(0, 1), QStringLiteral("avatar.png"));
  EXPECT_EQ(r.text(0, 2), QStringLiteral("webp"));
  EXPECT_EQ(r.text(0, 3), QStringLiteral("{}"));
}

}  // namespace
