// The storage object API for the avatars bucket: uploads with and without upsert, public URLs
// serving the stored bytes, removal by exact names, owner-only writes and the error bodies.
#include "LiveFixture.h"

#include "core/PgConnection.h"

#include <gtest/gtest.h>

using namespace novaro::test;

namespace {

// A storage error body is the reply's JSON object as it is.
QJsonObject storageError(const HttpReply& reply) { return reply.json(); }

// One backend and two users per suite, shared by every test, so object names written by one test
// stay in the bucket for the next.
class StorageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_backend = new LiveBackend();
    s_started = s_backend->start();
    if (s_started) {
      s_alice = s_backend->signUp(QStringLiteral("alice"));
      s_bruno = s_backend->signUp(QStringLiteral("bruno"));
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

  // Sends as the given user with the content type, the upsert flag and a cache-control value that
  // the public download is expected to echo. Tests pass PUT to check that it replaces.
  static HttpReply upload(const TestUser& as, const QString& name, const QByteArray& bytes, const QByteArray& type,
                          bool upsert, const QByteArray& method = "POST") {
    auto headers = s_backend->userHeaders(as);
    headers.push_back({"Content-Type", type});
    headers.push_back({"x-upsert", upsert ? "true" : "false"});
    headers.push_back({"cache-control", "max-age=3600"});
    return s_backend->http().send(method, QStringLiteral("/storage/v1/object/avatars/") + name, bytes, headers);
  }
  // Sends no user headers: the public route serves objects without a token.
  static HttpReply publicGet(const QString& name) {
    return s_backend->http().get(QStringLiteral("/storage/v1/object/public/avatars/") + name);
  }
  // Deletion sends {"prefixes": names} in the body of a DELETE to the bucket path.
  static HttpReply remove(const TestUser& as, const QJsonArray& names) {
    auto headers = s_backend->userHeaders(as);
    headers.push_back({"Content-Type", "application/json"});
    return s_backend->http().send("DELETE", QStringLiteral("/storage/v1/object/avatars"),
                                  QJsonDocument(QJsonObject{{QStringLiteral("prefixes"), names}}).toJson(), headers);
  }
  // The HTTP status is always 400 here, and the storage code travels in the body as a string: a
  // duplicate upload comes back as HTTP 400 with statusCode "409" and code "Duplicate".
  static void expectError(const HttpReply& reply, const char* statusCode, const char* code, const char* what) {
    EXPECT_EQ(reply.status, 400) << what;
    const QJsonObject body = storageError(reply);
    EXPECT_EQ(body.value(QStringLiteral("statusCode")).toString(), QLatin1String(statusCode)) << what;
    EXPECT_EQ(body.value(QStringLiteral("code")).toString(), QLatin1String(code)) << what;
    EXPECT_TRUE(body.contains(QStringLiteral("error"))) << what;
    EXPECT_FALSE(body.value(QStringLiteral("message")).toString().isEmpty()) << what;
  }

  static inline LiveBackend* s_backend = nullptr;
  static inline bool s_started = false;
  static inline TestUser s_alice, s_bruno;
};

TEST_F(StorageTest, UploadedAvatarIsServedAtItsPublicUrlWithItsContentType) {
  // The length 16 is given because the literal holds NUL bytes that would otherwise end it early;
  // 300 zero bytes and a trailer follow, so the body round-trip is checked byte for byte.
  const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + QByteArray(300, '\0') + "end";
  const QString name = s_alice.id + QStringLiteral("/avatar.png");
  const HttpReply put = upload(s_alice, name, png, "image/png", true);
  ASSERT_EQ(put.status, 200) << put.body.constData();
  // The returned Key includes the bucket name in front of the object name.
  EXPECT_EQ(put.json().value(QStringLiteral("Key")).toString(), QStringLiteral("avatars/") + name);
  EXPECT_FALSE(put.json().value(QStringLiteral("Id")).toString().isEmpty());

  const HttpReply got = publicGet(name);
  ASSERT_EQ(got.status, 200);
  EXPECT_EQ(got.body, png);
  EXPECT_EQ(got.header("content-type"), QByteArray("image/png"));
  EXPECT_EQ(got.header("cache-control"), QByteArray("max-age=3600"));
  EXPECT_FALSE(got.header("etag").isEmpty());
}

TEST_F(StorageTest, PostWithoutUpsertRefusesAnExistingNameAndUpsertReplacesIt) {
  const QString name = s_alice.id + QStringLiteral("/avatar.jpg");
  ASSERT_EQ(upload(s_alice, name, "first", "image/jpeg", false).status, 200);
  // The refused upload must leave the first content in place, as the public read below checks.
  expectError(upload(s_alice, name, "second", "image/jpeg", false), "409", "Duplicate", "no upsert");
  EXPECT_EQ(publicGet(name).body, QByteArray("first"));

  ASSERT_EQ(upload(s_alice, name, "third", "image/webp", true).status, 200);
  const HttpReply got = publicGet(name);
  EXPECT_EQ(got.body, QByteArray("third"));
  // An upsert replaces the stored content type as well as the bytes.
  EXPECT_EQ(got.header("content-type"), QByteArray("image/webp"));
  ASSERT_EQ(upload(s_alice, name, "fourth", "image/jpeg", false, "PUT").status, 200);  // PUT replaces
  EXPECT_EQ(publicGet(name).body, QByteArray("fourth"));
}

TEST_F(StorageTest, OnlyTheOwnerMayWriteUnderItsOwnId) {
  const QString brunos = s_bruno.id + QStringLiteral("/avatar.png");
  ASSERT_EQ(upload(s_bruno, brunos, "bruno", "image/png", true).status, 200);

  expectError(upload(s_alice, brunos, "alice", "image/png", true), "403", "AccessDenied", "overwrite another's");
  expectError(upload(s_alice, s_bruno.id + QStringLiteral("/avatar.webp"), "x", "image/webp", false), "403",
              "AccessDenied", "create under another's id");
  // Even under her own id, a file name the bucket policy does not allow is refused.
  expectError(upload(s_alice, s_alice.id + QStringLiteral("/notes.png"), "x", "image/png", false), "403",
              "AccessDenied", "a name the policy does not allow");
  // The anon key alone, with no user token, counts as an anonymous writer.
  auto anon = BackendHttp::keyHeaders(s_backend->process().anonKey());
  anon.push_back({"Content-Type", "image/png"});
  expectError(s_backend->http().send("POST", QStringLiteral("/storage/v1/object/avatars/anon/avatar.png"), "x", anon),
              "403", "AccessDenied", "anonymous");

  // Someone else's removal matches nothing and changes nothing.
  const HttpReply removed = remove(s_alice, QJsonArray{brunos});
  // Removing an object the caller may not touch is not an error: it answers 200 with an empty
  // list.
  EXPECT_EQ(removed.status, 200);
  EXPECT_EQ(removed.jsonArray().size(), 0);
  EXPECT_EQ(publicGet(brunos).body, QByteArray("bruno"));
}

TEST_F(StorageTest, RemoveTakesExactNamesAndAnswersTheDeletedRows) {
  // A user made only for this test, so objects left by other tests cannot change the counts below.
  const TestUser carla = s_backend->signUp(QStringLiteral("carla"));
  const QString png = carla.id + QStringLiteral("/avatar.png");
  const QString webp = carla.id + QStringLiteral("/avatar.webp");
  ASSERT_EQ(upload(carla, png, "p", "image/png", true).status, 200);
  ASSERT_EQ(upload(carla, webp, "w", "image/webp", true).status, 200);

  // All three names, as the settings screen removes them; only existing ones come back.
  const HttpReply removed = remove(carla, QJsonArray{png, QString(carla.id + QStringLiteral("/avatar.jpg")), QString(carla.id)});
  ASSERT_EQ(removed.status, 200) << removed.body.constData();
  const QJsonArray rows = removed.jsonArray();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].toObject().value(QStringLiteral("name")).toString(), png);
  EXPECT_EQ(rows[0].toObject().value(QStringLiteral("bucket_id")).toString(), QStringLiteral("avatars"));

  // A removed object is then missing from the public route too.
  expectError(publicGet(png), "404", "NoSuchKey", "removed object");
  EXPECT_EQ(publicGet(webp).body, QByteArray("w"));  // the folder name is not a prefix match
  // Counts stored byte rows joined to objects whose name starts with "<id>/" through LIKE; after
  // the removal only the webp should be left.
  const int left = s_backend->db()
                       .exec(QStringLiteral("select count(*) from local_storage.object_bytes b join storage.objects o "
                                            "on o.id = b.object_id where o.name like $1"),
                             {QString(carla.id + QStringLiteral("/%"))})
                       .text(0, 0)
                       .toInt();
  EXPECT_EQ(left, 1);  // the bytes went with the row
}

// Every request below is sent while the array is being built, in order, before any check runs.
TEST_F(StorageTest, RefusalsCarryTheStorageErrorBody) {
  auto json = s_backend->userHeaders(s_alice);
  json.push_back({"Content-Type", "application/json"});
  auto badToken = BackendHttp::keyHeaders(s_backend->process().anonKey(), "not-a-token");
  badToken.push_back({"Content-Type", "image/png"});
  struct Case {
    const char* what;
    HttpReply reply;
    const char* statusCode;
    const char* code;
  };
  const Case cases[] = {
      {"missing object", publicGet(s_alice.id + QStringLiteral("/none.png")), "404", "NoSuchKey"},
      {"unknown bucket", s_backend->http().get(QStringLiteral("/storage/v1/object/public/nobucket/a.png")), "404",
       "NoSuchBucket"},
      {"invalid key",
       upload(s_alice, s_alice.id + QStringLiteral("/a%7Bb%7D.png"), "x", "image/png", true), "400", "InvalidKey"},
      {"type the bucket refuses", upload(s_alice, s_alice.id + QStringLiteral("/avatar.png"), "x", "text/html", true), "415",
       "InvalidMimeType"},
      {"empty removal", s_backend->http().send("DELETE", QStringLiteral("/storage/v1/object/avatars"),
                                               R"({"prefixes":[]})", json),
       "400", "InvalidRequest"},
      {"removal body not json", s_backend->http().send("DELETE", QStringLiteral("/storage/v1/object/avatars"), "[", json),
       "400", "InvalidRequest"},
      {"bad bearer", s_backend->http().send("POST", QStringLiteral("/storage/v1/object/avatars/") + s_alice.id +
                                                        QStringLiteral("/x.png"), "x", badToken),
       "403", "AccessDenied"},
  };
  // Each refusal must use the same error body shape as the checks above, tagged with its case name
  // on failure.
  for (const Case& c : cases) expectError(c.reply, c.statusCode, c.code, c.what);
}

}  // namespace
