// Keyset-paginated read of 200,000 set logs in pages of 1,000, as the trainer's set-log pull
// makes it: in-process through the table API, and over HTTP through the running backend.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "BackendHttp.h"
#include "LocalBackendProcess.h"
#include "core/PgConnection.h"
#include "pg/PgTestDatabase.h"
#include "rest/RestApi.h"

namespace {

// With pages of 1,000 rows, a full read of 200,000 rows takes 200 full pages.
constexpr int kRows = 200000;
constexpr int kPage = 1000;
const QString kTrainer = QStringLiteral("00000000-0000-4000-8000-0000000000a1");
const QString kClient = QStringLiteral("00000000-0000-4000-8000-0000000000c1");

// Gives the trainer an active client with kRows set logs.
void seed(novaro::local::PgConnection& db, const QString& trainer, const QString& client, bool createUsers) {
  // The HTTP benchmark passes false because its two users already exist through sign-up.
  if (createUsers)
    db.exec(QStringLiteral("insert into auth.users (id, email, raw_user_meta_data) values "
                           "($1, 'bench-trainer@example.com', '{\"role\":\"trainer\"}'), "
                           "($2, 'bench-client@example.com', '{\"role\":\"client\"}')"),
            {trainer, client});
  db.exec(QStringLiteral("insert into public.professional_clients (professional_id, client_id, status, accepted_at) "
                         "values ($1, $2, 'active', now())"),
          {trainer, client});
  // generate_series inserts all rows in one statement. Row g gets set number 1 + g % 5 and is
  // logged g seconds before now.
  db.exec(QStringLiteral("insert into public.exercise_set_logs (client_id, set_number, actual_reps, actual_weight, logged_at) "
                         "select $1::uuid, 1 + g % 5, 8, '60', now() - make_interval(secs => g) "
                         "from generate_series(1, $2::int) g"),
          {client, QString::number(kRows)});
  // ANALYZE refreshes the planner's statistics after the bulk insert, before the first page is
  // read.
  db.execScript(QStringLiteral("analyze public.exercise_set_logs"));
}

QByteArray pageQuery(const QString& client, const QString& last) {
  // The query asks for all columns of the client's rows, ordered by id ascending and limited to
  // one page. Each later page resumes after the last id seen, using id=gt.<last>, instead of an
  // offset.
  QByteArray q = "select=*&client_id=in.(" + client.toUtf8() + ")&order=id.asc&limit=" + QByteArray::number(kPage);
  if (!last.isEmpty()) q += "&id=gt." + last.toUtf8();
  return q;
}

// Returns the rows of one page and its last id.
int readPage(const QByteArray& body, QString& last) {
  const QJsonArray rows = QJsonDocument::fromJson(body).array();
  // An empty page leaves last unchanged. The function returns the number of rows in the page.
  if (!rows.isEmpty()) last = rows.last().toObject().value(QStringLiteral("id")).toString();
  return static_cast<int>(rows.size());
}

void BM_KeysetPagesInProcess(benchmark::State& state) {
  if (!novaro::testing::PgTestDatabase::available()) {
    state.SkipWithError(novaro::testing::PgTestDatabase::skipReason().toUtf8().constData());
    return;
  }
  novaro::testing::PgTestDatabase database;
  auto db = database.connect();
  seed(*db, kTrainer, kClient, true);
  novaro::local::rest::RestApi api;
  novaro::local::ApiRequest request;
  request.method = "GET";
  request.path = QStringLiteral("/rest/v1/exercise_set_logs");
  // Argument 0: as the trainer, through the set-log policies; 1: as the service role, which
  // bypasses them (the table API's own cost).
  if (state.range(0) == 0)
    request.caller = {QStringLiteral("authenticated"),
                      QJsonObject{{QStringLiteral("sub"), kTrainer}, {QStringLiteral("role"), QStringLiteral("authenticated")}}};
  else
    request.caller = {QStringLiteral("service_role"), QJsonObject{{QStringLiteral("role"), QStringLiteral("service_role")}}};
  // served adds up across all iterations. With kIsRate, the counter divides that total by elapsed
  // time to give rows per second.
  qint64 served = 0;
  for (auto _ : state) {
    QString last;
    int got = kPage;
    // Reading stops at the first page shorter than kPage. Since 200,000 is an exact multiple of
    // 1,000, the 200 full pages are followed by a 201st, empty request that ends the loop.
    while (got == kPage) {
      request.rawQuery = pageQuery(kClient, last);
      const novaro::local::ApiResponse r = api.handle(request, *db);
      // Any status other than 200 skips the benchmark and reports the response body as the error.
      if (r.status != 200) {
        state.SkipWithError(r.body.constData());
        return;
      }
      got = readPage(r.body, last);
      served += got;
    }
  }
  state.counters["rows_per_second"] = benchmark::Counter(static_cast<double>(served), benchmark::Counter::kIsRate);
}
// Argument 0 reads as the trainer and argument 1 as the service role. Real time is used because
// much of the work runs inside Postgres rather than on this process's CPU.
BENCHMARK(BM_KeysetPagesInProcess)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_KeysetPagesOverHttp(benchmark::State& state) {
  novaro::test::LocalBackendProcess backend;
  if (!backend.start()) {
    state.SkipWithError(backend.error().toUtf8().constData());
    return;
  }
  novaro::test::BackendHttp http(backend.url());
  // This posts a sign-up with the anonymous key, writes the new user's id into id, and returns
  // that user's access token.
  const auto signUp = [&](const char* email, const char* role, QString& id) {
    const novaro::test::HttpReply r = http.postJson(
        QStringLiteral("/auth/v1/signup"),
        {{QStringLiteral("email"), QString::fromLatin1(email)},
         {QStringLiteral("password"), QStringLiteral("bench password 1")},
         {QStringLiteral("data"), QJsonObject{{QStringLiteral("role"), QString::fromLatin1(role)}}}},
        novaro::test::BackendHttp::keyHeaders(backend.anonKey()));
    id = r.json().value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();
    return r.json().value(QStringLiteral("access_token")).toString().toUtf8();
  };
  QString trainer, client;
  const QByteArray token = signUp("trainer@example.com", "trainer", trainer);
  // Only the client's id is kept; its token is not used.
  signUp("client@example.com", "client", client);
  {
    // The connection goes straight to the backend's database to seed it. The block scope destroys
    // the connection before the timed loop starts.
    novaro::local::PgConnection db(QStringLiteral("host=%1 user=postgres dbname=%2")
                                       .arg(qEnvironmentVariable("NOVARO_TEST_PGHOST"), backend.database()));
    seed(db, trainer, client, false);
  }
  // Every page request carries the trainer's token, so the reads run as that trainer.
  const auto headers = novaro::test::BackendHttp::keyHeaders(backend.anonKey(), token);
  qint64 served = 0;
  for (auto _ : state) {
    QString last;
    int got = kPage;
    while (got == kPage) {
      const novaro::test::HttpReply r =
          http.get(QStringLiteral("/rest/v1/exercise_set_logs?") + QString::fromUtf8(pageQuery(client, last)), headers);
      if (r.status != 200) {
        state.SkipWithError(r.body.constData());
        return;
      }
      got = readPage(r.body, last);
      served += got;
    }
  }
  state.counters["rows_per_second"] = benchmark::Counter(static_cast<double>(served), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_KeysetPagesOverHttp)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
