// The table API over real HTTP through the gateway: keys and tokens become the caller, and
// the product's own procedures and policies answer.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "BackendHttp.h"
#include "LocalBackendProcess.h"

using novaro::test::BackendHttp;
using novaro::test::HttpReply;
using novaro::test::LocalBackendProcess;

namespace {

// Fixed ids for the routine, its day and its exercise. The bodies below link child to parent
// through these ids, and the second push of the routine reuses kRoutine so that on_conflict=id
// meets an existing row and merges.
const QString kRoutine = QStringLiteral("40000000-0000-4000-8000-000000000001");
const QString kDay = QStringLiteral("40000000-0000-4000-8000-000000000002");
const QString kExercise = QStringLiteral("40000000-0000-4000-8000-000000000003");

// Suite fixture. One backend process, one HTTP helper and three signed-up accounts (two trainers
// and a client) are shared by every test, and each account's access token stands for the caller of
// a request.
class RestHttp : public ::testing::Test {
 protected:
  // Runs once before all tests. If the backend fails to start, it returns early, leaving s_http
  // null and every token empty; SetUp then skips or fails each test instead of this method
  // crashing.
  static void SetUpTestSuite() {
    s_backend = new LocalBackendProcess();
    if (!s_backend->start()) return;
    s_http = new BackendHttp(s_backend->url());
    // Only the first trainer's user id is kept, because the routine row below names it as
    // trainer_id. The other two accounts only need their tokens.
    s_trainerA = signUp(QStringLiteral("ana@example.com"), QStringLiteral("trainer"), &s_trainerAId);
    s_trainerB = signUp(QStringLiteral("bo@example.com"), QStringLiteral("trainer"), nullptr);
    s_client = signUp(QStringLiteral("cy@example.com"), QStringLiteral("client"), nullptr);
  }
  // Deleting a null pointer does nothing, so this also holds when start failed before s_http was
  // made. Resetting both pointers afterwards leaves no dangling statics.
  static void TearDownTestSuite() {
    delete s_http;
    delete s_backend;
    s_http = nullptr;
    s_backend = nullptr;
  }
  // Per test: skip when the backend reports itself unavailable; otherwise fail at once when the
  // HTTP helper or the first trainer's token is missing, since every test depends on both.
  void SetUp() override {
    if (s_backend->unavailable()) GTEST_SKIP() << s_backend->error().toStdString();
    ASSERT_TRUE(s_http) << s_backend->error().toStdString();
    ASSERT_FALSE(s_trainerA.isEmpty());
  }

  // Signs an account up through the auth endpoint under the anon key and returns its access token
  // as UTF-8 bytes; when id is given, it also receives the new user's id. Every account gets the
  // same password, and full_name is set to the email. A failed sign-up gives an empty token,
  // because absent JSON values read back as empty strings.
  static QByteArray signUp(const QString& email, const QString& role, QString* id) {
    const HttpReply r = s_http->postJson(
        QStringLiteral("/auth/v1/signup"),
        {{QStringLiteral("email"), email},
         {QStringLiteral("password"), QStringLiteral("correct horse 42")},
         {QStringLiteral("data"), QJsonObject{{QStringLiteral("role"), role}, {QStringLiteral("full_name"), email}}}},
        BackendHttp::keyHeaders(s_backend->anonKey()));
    if (id) *id = r.json().value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();
    return r.json().value(QStringLiteral("access_token")).toString().toUtf8();
  }

  // Sends one request as the holder of token. The anon-key headers carry the token, a JSON
  // Content-Type is added only when there is a body, and the extra headers are appended last. An
  // empty body therefore goes out with no Content-Type at all.
  static HttpReply call(const QByteArray& method, const QString& pathAndQuery, const QByteArray& token,
                        const QByteArray& body = {}, BackendHttp::Headers extra = {}) {
    BackendHttp::Headers h = BackendHttp::keyHeaders(s_backend->anonKey(), token);
    if (!body.isEmpty()) h.append(qMakePair(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")));
    h += extra;
    return s_http->send(method, pathAndQuery, body, h);
  }

  // Suite-wide state, filled once in SetUpTestSuite and used by every test. Rows written by one
  // test stay visible to later ones unless the test deletes them.
  static inline LocalBackendProcess* s_backend = nullptr;
  static inline BackendHttp* s_http = nullptr;
  static inline QByteArray s_trainerA, s_trainerB, s_client;
  static inline QString s_trainerAId;
};

// Builds a routine, a day, an exercise and two sets with upserts, and reads them back as one
// nested tree. It then checks that the second trainer can neither see nor write the tree, that an
// anonymous write is refused, and that the owner can delete it.
TEST_F(RestHttp, RoutineTreeRoundTripsThroughUpsertsAndANestedRead) {
  // Asks the table API to merge a row whose on_conflict column matches an existing one, rather
  // than failing on the duplicate key.
  const BackendHttp::Headers upsert{{"Prefer", "resolution=merge-duplicates"}};
  const QString now = QStringLiteral("2024-05-01T10:00:00+00:00");
  // The routine body is kept in a variable because the same bytes are pushed twice.
  const QByteArray routine = QJsonDocument(QJsonObject{{QStringLiteral("id"), kRoutine},
                                                       {QStringLiteral("trainer_id"), s_trainerAId},
                                                       {QStringLiteral("name"), QStringLiteral("Leg Day")},
                                                       {QStringLiteral("is_active"), false},
                                                       {QStringLiteral("created_at"), now},
                                                       {QStringLiteral("updated_at"), now}})
                                 .toJson(QJsonDocument::Compact);
  // Each create answers 201. The day and exercise bodies point at their parents through the fixed
  // ids, so these writes must run in this order.
  EXPECT_EQ(call("POST", QStringLiteral("/rest/v1/routines?on_conflict=id"), s_trainerA, routine, upsert).status, 201);
  EXPECT_EQ(call("POST", QStringLiteral("/rest/v1/routine_days?on_conflict=id"), s_trainerA,
                 QStringLiteral(R"({"id":"%1","routine_id":"%2","day_name":"Monday","order":0})").arg(kDay, kRoutine).toUtf8(),
                 upsert)
                .status,
            201);
  EXPECT_EQ(call("POST", QStringLiteral("/rest/v1/exercises?on_conflict=id"), s_trainerA,
                 QStringLiteral(R"({"id":"%1","routine_day_id":"%2","name":"Squat","sets":2,"reps":"5","order":0})")
                     .arg(kExercise, kDay)
                     .toUtf8(),
                 upsert)
                .status,
            201);
  // Both sets go in one array body as a plain insert, without the merge header. Set numbers 1 and
  // 2 let the nested read below show its descending order.
  const QByteArray sets = QStringLiteral(R"([{"exercise_id":"%1","set_number":1,"reps":"5"},{"exercise_id":"%1","set_number":2,"reps":"3"}])")
                              .arg(kExercise)
                              .toUtf8();
  EXPECT_EQ(call("POST", QStringLiteral("/rest/v1/exercise_sets"), s_trainerA, sets).status, 201);

  // Pushing the routine again merges instead of failing on the duplicate id.
  const HttpReply again = call("POST", QStringLiteral("/rest/v1/routines?on_conflict=id"), s_trainerA, routine,
                               {{"Prefer", "resolution=merge-duplicates,return=representation"}});
  // On a merge the answer is 200 and carries the row, because return=representation was asked for.
  // A fresh insert answers 201.
  EXPECT_EQ(again.status, 200) << again.body.constData();
  // The returned row still carries the created_at of the first push.
  EXPECT_EQ(again.jsonArray().first().toObject().value(QStringLiteral("created_at")).toString(), now);

  // '+' in the query is a blank (so "Leg+Day" finds "Leg Day"); %2B is a plus.
  const HttpReply tree = call(
      "GET",
      QStringLiteral("/rest/v1/routines?select=id,name,routine_days(id,day_name,exercises(id,name,exercise_sets(set_number,reps)))"
                     "&name=eq.Leg+Day&created_at=eq.2024-05-01T10:00:00%2B00:00"
                     "&routine_days.exercises.exercise_sets.order=set_number.desc"),
      s_trainerA);
  // The filters select the routine by name and by created_at, decoded as the comment above
  // describes. The embedded selects and the order on the nested exercise_sets path are applied
  // inside the tree.
  ASSERT_EQ(tree.status, 200) << tree.body.constData();
  EXPECT_EQ(tree.header("Content-Range"), QByteArray("0-0/*"));
  const QJsonArray routines = tree.jsonArray();
  ASSERT_EQ(routines.size(), 1);
  // Walks routine, then its first day, then that day's first exercise. Each level is an embedded
  // array named after its table.
  const QJsonObject exercise = routines[0]
                                   .toObject()
                                   .value(QStringLiteral("routine_days")).toArray()[0].toObject()
                                   .value(QStringLiteral("exercises")).toArray()[0].toObject();
  EXPECT_EQ(exercise.value(QStringLiteral("name")).toString(), QStringLiteral("Squat"));
  // Compared as compact JSON. QJsonObject keeps its keys sorted, so "reps" precedes "set_number".
  // Set 2 comes first because of the set_number.desc order on the nested path.
  EXPECT_EQ(QJsonDocument(exercise.value(QStringLiteral("exercise_sets")).toArray()).toJson(QJsonDocument::Compact),
            QByteArray(R"([{"reps":"3","set_number":2},{"reps":"5","set_number":1}])"));

  // Another trainer sees nothing of it and cannot write into it.
  EXPECT_EQ(call("GET", QStringLiteral("/rest/v1/routines?id=eq.") + kRoutine, s_trainerB).body, QByteArray("[]"));
  // The second trainer tries to add a day to the first trainer's routine. The row policy refuses
  // it with 403, and the body carries the Postgres insufficient-privilege code 42501.
  const HttpReply intrude = call("POST", QStringLiteral("/rest/v1/routine_days"), s_trainerB,
                                 QStringLiteral(R"({"routine_id":"%1","day_name":"x"})").arg(kRoutine).toUtf8());
  EXPECT_EQ(intrude.status, 403);
  EXPECT_EQ(intrude.json().value(QStringLiteral("code")).toString(), QStringLiteral("42501"));
  // Without a session (the anon key as bearer) the same write is a 401.
  EXPECT_EQ(call("POST", QStringLiteral("/rest/v1/routine_days"), {},
                 QStringLiteral(R"({"routine_id":"%1","day_name":"x"})").arg(kRoutine).toUtf8())
                .status,
            401);

  // The single-object Accept type needs exactly one row. For the second trainer the policy hides
  // the routine, so zero rows come back as 406 with the gateway's own code rather than an empty
  // answer.
  const HttpReply single = call("GET", QStringLiteral("/rest/v1/routines?id=eq.") + kRoutine, s_trainerB, {},
                                {{"Accept", "application/vnd.pgrst.object+json"}});
  EXPECT_EQ(single.status, 406);
  EXPECT_EQ(single.json().value(QStringLiteral("code")).toString(), QStringLiteral("PGRST116"));

  // The owner's delete, with return=representation, answers 200 and returns the one deleted row.
  // The routine is then gone for any later test.
  const HttpReply removed = call("DELETE", QStringLiteral("/rest/v1/routines?id=eq.") + kRoutine, s_trainerA, {},
                                 {{"Prefer", "return=representation"}});
  EXPECT_EQ(removed.status, 200);
  EXPECT_EQ(removed.jsonArray().size(), 1);
}

// Calls the product's procedures under /rest/v1/rpc. It checks that a procedure's rows, its raised
// errors and its custom statuses all come back as the HTTP status plus a JSON error body with a
// code.
TEST_F(RestHttp, ProductProceduresAnswerWithTheirRowsAndErrors) {
  // The first trainer invites the client signed up in SetUpTestSuite. The answer is an array of
  // rows whose first row carries client_email and the relation_id used by the resend below.
  const HttpReply invited = call("POST", QStringLiteral("/rest/v1/rpc/invite_client"), s_trainerA,
                                 R"({"p_client_email":"cy@example.com"})");
  ASSERT_EQ(invited.status, 200) << invited.body.constData();
  const QJsonObject row = invited.jsonArray().first().toObject();
  EXPECT_EQ(row.value(QStringLiteral("client_email")).toString(), QStringLiteral("cy@example.com"));

  const HttpReply again = call("POST", QStringLiteral("/rest/v1/rpc/invite_client"), s_trainerA,
                               R"({"p_client_email":"cy@example.com"})");
  // Inviting the same client again fails as 409 with the Postgres duplicate-key code 23505.
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.json().value(QStringLiteral("code")).toString(), QStringLiteral("23505"));
  // Refused without a raise (the lookup is counted), in the shape of a raised error.
  const HttpReply noAccount = call("POST", QStringLiteral("/rest/v1/rpc/invite_client"), s_trainerA,
                                   R"({"p_client_email":"nobody-here@example.com"})");
  // A PT-prefixed code sets the HTTP status from its digits, so PT404 answers 404. The message
  // begins with the procedure's reason word.
  EXPECT_EQ(noAccount.status, 404);
  EXPECT_EQ(noAccount.json().value(QStringLiteral("code")).toString(), QStringLiteral("PT404"));
  EXPECT_TRUE(noAccount.json().value(QStringLiteral("message")).toString().startsWith(QStringLiteral("CLIENT_NOT_FOUND")));

  // A reminder right after the invitation is too soon: 429 with the wait in the hint.
  const HttpReply resend = call("POST", QStringLiteral("/rest/v1/rpc/resend_invitation"), s_trainerA,
                                QJsonDocument(QJsonObject{{QStringLiteral("p_relation_id"), row.value(QStringLiteral("relation_id"))}})
                                    .toJson(QJsonDocument::Compact));
  // PT429 gives status 429, and the hint text starts with "retry after ", followed by the wait.
  EXPECT_EQ(resend.status, 429) << resend.body.constData();
  EXPECT_EQ(resend.json().value(QStringLiteral("code")).toString(), QStringLiteral("PT429"));
  EXPECT_TRUE(resend.json().value(QStringLiteral("hint")).toString().startsWith(QStringLiteral("retry after ")))
      << resend.body.constData();

  // An id that no routine has makes the procedure raise the Postgres no-data code P0002, which is
  // answered as 500. The patch and days are empty, so only the lookup of the routine matters.
  const HttpReply missing = call("POST", QStringLiteral("/rest/v1/rpc/update_routine_with_days"), s_trainerA,
                                 R"({"p_routine_id":"40000000-0000-4000-8000-0000000000ff","p_patch":{},"p_days":[]})");
  EXPECT_EQ(missing.status, 500) << missing.body.constData();
  EXPECT_EQ(missing.json().value(QStringLiteral("code")).toString(), QStringLiteral("P0002"));

  // Run with the client's token. A procedure that returns nothing answers 204 with no body.
  EXPECT_EQ(call("POST", QStringLiteral("/rest/v1/rpc/touch_last_seen"), s_client, "{}").status, 204);
  // A procedure name that does not exist gives 404 with the gateway's own code, not a database
  // error.
  const HttpReply unknown = call("POST", QStringLiteral("/rest/v1/rpc/no_such_function"), s_trainerA, "{}");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.json().value(QStringLiteral("code")).toString(), QStringLiteral("PGRST202"));
}

}  // namespace
