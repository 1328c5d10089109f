/*
 * Integration tests that run the table and procedure client against a live backend as a freshly
 * signed-up user. They cover single and maybe-single reads, exact counts, quoting of awkward
 * strings in filters and lists, upsert merging, and how server refusals surface as a BackendError
 * with HTTP status and code. The fixture builds a client over the base fixture's credential store
 * and signs up a unique account for each test, so every query that filters on the session's id
 * touches only that test's own profile row. backendErrorOf turns an expected failure into a
 * returned value so its status and code can be compared.
 */
#include <QJsonArray>
#include <QUuid>

#include "ClientFixture.h"
#include "lib/util/Errors.h"

using namespace clienttest;

namespace {

class TableClientTest : public ClientTest {
 protected:
  // The base SetUp runs first because it prepares the backend and the credential store the client
  // is built on.
  void SetUp() override {
    ClientTest::SetUp();
    // A skip or fatal failure inside the base SetUp does not stop this override, so it returns
    // here rather than signing up against a backend that is missing.
    if (IsSkipped() || HasFatalFailure()) return;
    client = makeClient(&store);
    session = signUp(*client, uniqueEmail("table"));
  }

  // Created in SetUp and already signed in; every test queries through it as the new user.
  std::unique_ptr<SupabaseClient> client;
  // The signed-up user's session; its user id is the id of the only profile row the tests expect
  // to find.
  Session session;
};

// Drives the task to completion and hands back the BackendError it throws; any other exception
// propagates. If the task succeeds, a non-fatal failure is recorded and a placeholder with status
// -1 is returned, so the caller's status and code checks also fail instead of reading a missing
// error.
template <typename T>
novaro::BackendError backendErrorOf(QCoro::Task<T> task) {
  try {
    runTask(std::move(task));
  } catch (const novaro::BackendError& error) {
    return error;
  }
  ADD_FAILURE() << "expected a BackendError";
  return novaro::BackendError(-1, {}, {});
}

// A fresh uuid in plain text form: valid for a uuid column yet matching no row, so filters on it
// parse but find nothing.
QString randomId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

}  // namespace

// single() on the own id yields one object, maybeSingle() on an unknown id yields null data
// instead of an error, single() on an unknown id fails with status 406 and that code, and an exact
// count on the own id reports 1 alongside a one-element array.
TEST_F(TableClientTest, OwnProfileReadsAsObjectArrayOrNothing) {
  const QueryResult one = runTask(client->from(QStringLiteral("profiles"))
                                      .select(QStringLiteral("id, email, role"))
                                      .eq(QStringLiteral("id"), session.user.id)
                                      .single()
                                      .execute());
  EXPECT_EQ(one.data.toObject().value(QLatin1String("id")).toString(), session.user.id);

  const QueryResult none = runTask(
      client->from(QStringLiteral("profiles")).select().eq(QStringLiteral("id"), randomId()).maybeSingle().execute());
  EXPECT_TRUE(none.data.isNull());

  const auto error = backendErrorOf(
      client->from(QStringLiteral("profiles")).select().eq(QStringLiteral("id"), randomId()).single().execute());
  EXPECT_EQ(error.status(), 406);
  EXPECT_EQ(error.code(), QStringLiteral("PGRST116"));

  const QueryResult counted = runTask(client->from(QStringLiteral("profiles"))
                                          .select(QStringLiteral("id"))
                                          .eq(QStringLiteral("id"), session.user.id)
                                          .count(CountMode::Exact)
                                          .execute());
  EXPECT_EQ(counted.count, 1);
  EXPECT_EQ(counted.data.toArray().size(), 1);
}

TEST_F(TableClientTest, TrickyValuesRoundTripThroughFiltersAndLists) {
  // The value holds a comma, double quotes, parentheses, a plus, a backslash, an ampersand, an
  // equals sign and a percent sign, all of which carry meaning in filter lists or URL queries; the
  // raw string keeps the backslash literal.
  const QString tricky = QStringLiteral(R"x(Lee, "Ann" (+1) \ a&b=c 100%)x");
  // Selecting after the update makes the server return the changed row, so the stored value can be
  // compared with what was sent.
  const QueryResult updated = runTask(client->from(QStringLiteral("profiles"))
                                          .update(QJsonObject{{QStringLiteral("full_name"), tricky}})
                                          .eq(QStringLiteral("id"), session.user.id)
                                          .select(QStringLiteral("full_name"))
                                          .execute());
  ASSERT_EQ(updated.data.toArray().size(), 1);
  EXPECT_EQ(updated.data.toArray().first().toObject().value(QLatin1String("full_name")).toString(), tricky);

  const auto byEq = runTask(
      client->from(QStringLiteral("profiles")).select(QStringLiteral("id")).eq(QStringLiteral("full_name"), tricky).execute());
  EXPECT_EQ(byEq.data.toArray().size(), 1);
  // The list puts neighbours with commas and parentheses around the tricky value; exactly one row
  // must match, which holds only if each element is quoted as a whole.
  const auto byIn = runTask(client->from(QStringLiteral("profiles"))
                                .select(QStringLiteral("id"))
                                .in(QStringLiteral("full_name"), QStringList{QStringLiteral("x,y"), tricky, QStringLiteral("(z)")})
                                .execute());
  EXPECT_EQ(byIn.data.toArray().size(), 1);
  // Restricted to the own row by eq, an empty result shows that notIn excluded the stored tricky
  // value.
  const auto notIn = runTask(client->from(QStringLiteral("profiles"))
                                 .select(QStringLiteral("id"))
                                 .eq(QStringLiteral("id"), session.user.id)
                                 .notIn(QStringLiteral("full_name"), QStringList{tricky})
                                 .execute());
  EXPECT_TRUE(notIn.data.toArray().isEmpty());
  // An empty in-list must match no rows rather than dropping the filter and matching every row.
  const auto emptyList = runTask(
      client->from(QStringLiteral("profiles")).select(QStringLiteral("id")).in(QStringLiteral("id"), QStringList{}).execute());
  EXPECT_TRUE(emptyList.data.toArray().isEmpty());
}

// The row targets the user's existing profile id, so with id as conflict target the upsert updates
// it; one returned row with language "es" shows a merge rather than a second insert.
TEST_F(TableClientTest, UpsertMergesOnTheConflictTarget) {
  QJsonObject row;
  row.insert(QStringLiteral("id"), session.user.id);
  row.insert(QStringLiteral("email"), session.user.email);
  row.insert(QStringLiteral("full_name"), QStringLiteral("Merged Name"));
  row.insert(QStringLiteral("role"), QStringLiteral("trainer"));
  row.insert(QStringLiteral("language"), QStringLiteral("es"));
  const QueryResult result = runTask(client->from(QStringLiteral("profiles"))
                                         .upsert(QJsonArray{row}, {QStringLiteral("id")})
                                         .select(QStringLiteral("id, full_name, language"))
                                         .execute());
  ASSERT_EQ(result.data.toArray().size(), 1);
  EXPECT_EQ(result.data.toArray().first().toObject().value(QLatin1String("language")).toString(), QStringLiteral("es"));
}

TEST_F(TableClientTest, RefusalsMapToStatusAndCode) {
  // Each case names itself for failure messages and wraps its request in a function, so the
  // request is only started inside the loop below.
  struct Case {
    const char* name;
    std::function<QCoro::Task<QueryResult>()> run;
    int status;
    QString code;
  };
  // A profile row under a random id that is not the signed-in user's.
  QJsonObject foreign;
  foreign.insert(QStringLiteral("id"), randomId());
  foreign.insert(QStringLiteral("email"), QStringLiteral("someone@example.org"));
  const QList<Case> cases = {
      {"row-level security refuses another user's row",
       [&] { return client->from(QStringLiteral("profiles")).insert(foreign).execute(); }, 403, QStringLiteral("42501")},
      {"a value that is not a uuid",
       [&] { return client->from(QStringLiteral("profiles")).select().eq(QStringLiteral("id"), "not-a-uuid").execute(); },
       400, QStringLiteral("22P02")},
      {"a check constraint",
       [&] {
         // Sets language to "xx" on the own row, which the case expects the server to refuse under
         // a check constraint.
         return client->from(QStringLiteral("profiles"))
             .update(QJsonObject{{QStringLiteral("language"), QStringLiteral("xx")}})
             .eq(QStringLiteral("id"), session.user.id)
             .execute();
       },
       400, QStringLiteral("23514")},
  };
  // Every case must also carry a non-empty message, and the code failure prints that message for
  // diagnosis.
  for (const Case& c : cases) {
    const auto error = backendErrorOf(c.run());
    EXPECT_EQ(error.status(), c.status) << c.name;
    EXPECT_EQ(error.code(), c.code) << c.name << ": " << error.message().toStdString();
    EXPECT_FALSE(error.message().isEmpty()) << c.name;
  }
  // Only the status is checked for a table that does not exist.
  const auto unknown = backendErrorOf(client->from(QStringLiteral("no_such_table")).select().execute());
  EXPECT_EQ(unknown.status(), 404);
}

// A procedure without arguments answers null; arguments are sent as an object keyed by parameter
// name, and the merged result must carry workout_completed set to false. An unknown function fails
// with 404 and its own code.
TEST_F(TableClientTest, ProceduresTakeNamedArgumentsAndReportErrors) {
  EXPECT_TRUE(runTask(client->rpc(QStringLiteral("touch_last_seen"))).isNull());
  QJsonObject args;
  args.insert(QStringLiteral("p_patch"), QJsonObject{{QStringLiteral("workout_completed"), false}});
  const QJsonValue merged = runTask(client->rpc(QStringLiteral("merge_notification_prefs"), args));
  EXPECT_EQ(merged.toObject().value(QLatin1String("workout_completed")), QJsonValue(false)) << merged.toString().toStdString();

  const auto missing = backendErrorOf(client->rpc(QStringLiteral("no_such_function")));
  EXPECT_EQ(missing.status(), 404);
  EXPECT_EQ(missing.code(), QStringLiteral("PGRST202"));
}
