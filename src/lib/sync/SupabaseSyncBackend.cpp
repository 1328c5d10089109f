/*
 * Implements the sync engine's backend calls on top of the Supabase client: the auth service
 * confirms the signed-in user, and every push and read goes through the table query builder. Id
 * lists are sent in chunks of kIdsPerRequest. Whole-table reads walk keyset pages ordered by id,
 * kPageSize rows at a time, and stop at the first short page. Each paged read is built by one
 * shared query helper and comes in two forms: a decoded JSON array, and the raw body parsed into a
 * RowPage for the pull. Set-log reads and set-log counts share one filter helper, so a count
 * describes exactly the rows its pages return.
 */
#include "lib/sync/SupabaseSyncBackend.h"

#include <QDateTime>

#include "lib/backend/SupabaseClient.h"
#include "lib/backend/TableQuery.h"
#include "lib/util/Errors.h"
#include "lib/util/Logging.h"

namespace novaro::sync {

namespace {

// The columns a full set-log page selects. An ids-only page selects just id instead.
const char* const kSetLogColumns =
    "id,exercise_id,client_id,exercise_log_id,set_number,actual_reps,actual_weight,actual_rpe,notes,logged_at,"
    "created_at";

// Converts epoch milliseconds to a QDateTime in UTC, so time filters are sent with an explicit
// zone and do not depend on the machine's local time.
QDateTime utc(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); }

}  // namespace

SupabaseSyncBackend::SupabaseSyncBackend(backend::SupabaseClient& client) : m_client(client) {}

// Without a stored session the result is nullopt and no request is made. Otherwise the session's
// user is confirmed with the server. Only a definite refusal (a status from 1 to 499) gives
// nullopt; status 0 and 500 or above are rethrown.
QCoro::Task<std::optional<QString>> SupabaseSyncBackend::currentUserId() {
  backend::AuthClient& auth = m_client.auth();
  const auto session = co_await auth.getSession();
  if (!session) co_return std::nullopt;
  std::optional<QString> id;
  try {
    const backend::User user = co_await auth.getUser(session->accessToken);
    id = user.id;
  } catch (const AuthError& error) {
    // Unreachable or failing: nobody can tell who is signed in, so the cycle fails (and is
    // retried) instead of passing for a signed-out one.
    if (error.status() == 0 || error.status() >= 500) throw;
    // The service does not know the session (signed out elsewhere, expired for good).
    qCWarning(log::sync).noquote() << "no confirmed user:" << error.message();
    id.reset();
  }
  co_return id;
}

// All rows go out in a single request. onConflict names the columns the server matches on to turn
// an insert into an update.
QCoro::Task<void> SupabaseSyncBackend::upsert(QString table, QJsonArray rows, QString onConflict) {
  backend::UpsertOptions options;
  options.onConflict = onConflict;
  co_await m_client.from(table).upsert(rows, options).execute();
}

QCoro::Task<void> SupabaseSyncBackend::deleteById(QString table, QString id) {
  co_await m_client.from(table).remove().eq(QStringLiteral("id"), id).execute();
}

// Sends at most kIdsPerRequest ids per request. For example, 250 ids take three requests (100, 100
// and 50). An empty list makes no request and returns an empty list.
QCoro::Task<QStringList> SupabaseSyncBackend::fetchExistingIds(QString table, QStringList ids) {
  QStringList existing;
  for (qsizetype start = 0; start < ids.size(); start += kIdsPerRequest) {
    const backend::QueryResult result = co_await m_client.from(table)
                                            .select(QStringLiteral("id"))
                                            .in(QStringLiteral("id"), ids.mid(start, kIdsPerRequest))
                                            .execute();
    for (const QJsonValue& row : result.data.toArray())
      existing.append(row.toObject().value(QLatin1StringView("id")).toString());
  }
  co_return existing;
}

QCoro::Task<bool> SupabaseSyncBackend::updateById(QString table, QString id, QJsonObject row) {
  // The id is dropped from the values so the update never rewrites the key; the id only selects
  // the row.
  row.remove(QStringLiteral("id"));
  backend::TableQuery query = m_client.from(table);
  // Selecting id makes the server return the updated rows. An empty array therefore means no row
  // matched that id.
  query.update(row).eq(QStringLiteral("id"), id).select(QStringLiteral("id"));
  const backend::QueryResult result = co_await query.execute();
  co_return !result.data.toArray().isEmpty();
}

QCoro::Task<std::optional<QJsonObject>> SupabaseSyncBackend::fetchProfile(QString id) {
  // maybeSingle makes zero rows a normal answer. Anything other than a JSON object in the result
  // is reported as no profile.
  const backend::QueryResult result =
      co_await m_client.from(QStringLiteral("profiles")).select().eq(QStringLiteral("id"), id).maybeSingle().execute();
  if (!result.data.isObject()) co_return std::nullopt;
  co_return result.data.toObject();
}

QCoro::Task<QJsonArray> SupabaseSyncBackend::fetchProfiles(QStringList ids) {
  QJsonArray all;
  for (qsizetype start = 0; start < ids.size(); start += kIdsPerRequest) {
    const backend::QueryResult result = co_await m_client.from(QStringLiteral("profiles"))
                                            .select()
                                            .in(QStringLiteral("id"), ids.mid(start, kIdsPerRequest))
                                            .execute();
    for (const QJsonValue& row : result.data.toArray()) all.append(row);
  }
  co_return all;
}

QCoro::Task<QJsonArray> SupabaseSyncBackend::fetchRelations(QString professionalId) {
  // Keyset pages by id: the service caps every read, and an unordered capped read would
  // silently leave rows out.
  QJsonArray all;
  QString after;
  for (;;) {
    backend::TableQuery query = m_client.from(QStringLiteral("professional_clients"));
    query.select().eq(QStringLiteral("professional_id"), professionalId);
    // The first page has no lower bound. Later pages start strictly after the previous page's last
    // id, so no row is read twice.
    if (!after.isEmpty()) query.gt(QStringLiteral("id"), after);
    query.order(QStringLiteral("id")).limit(kPageSize);
    const backend::QueryResult result = co_await query.execute();
    const QJsonArray page = result.data.toArray();
    for (const QJsonValue& row : page) all.append(row);
    // A page shorter than kPageSize is the last one. With exactly 1000 rows, the second request
    // returns an empty page and ends the loop.
    if (page.size() < kPageSize) break;
    after = page.last().toObject().value(QLatin1StringView("id")).toString();
  }
  co_return all;
}

// Same keyset walk as fetchRelations, but each page comes through fetchRoutineTreePage.
QCoro::Task<QJsonArray> SupabaseSyncBackend::fetchRoutineTrees(QString trainerId) {
  QJsonArray all;
  QString after;
  for (;;) {
    const QJsonArray page = co_await fetchRoutineTreePage(trainerId, after, kPageSize);
    for (const QJsonValue& row : page) all.append(row);
    if (page.size() < kPageSize) break;
    after = page.last().toObject().value(QLatin1StringView("id")).toString();
  }
  co_return all;
}

namespace {

// Builds one page of routines with their days, exercises and sets embedded. The id order and the
// limit apply to the top-level routines, and the keyset position depends on that order.
backend::TableQuery routineTreePage(backend::SupabaseClient& client, const QString& trainerId, const QString& afterId,
                                    int limit) {
  backend::TableQuery query = client.from(QStringLiteral("routines"));
  query.select(QStringLiteral("*,routine_days(*,exercises(*,exercise_sets(*)))"))
      .eq(QStringLiteral("trainer_id"), trainerId);
  if (!afterId.isEmpty()) query.gt(QStringLiteral("id"), afterId);
  query.order(QStringLiteral("id")).limit(limit);
  return query;
}

}  // namespace

QCoro::Task<QJsonArray> SupabaseSyncBackend::fetchRoutineTreePage(QString trainerId, QString afterId, int limit) {
  const backend::QueryResult result = co_await routineTreePage(m_client, trainerId, afterId, limit).execute();
  co_return result.data.toArray();
}

namespace {

// A keyset page's rows. Anything but an array fails the read: read as no rows, it would end
// the pull as if complete and its sweep would remove what the mirror holds.
RowPage keysetPage(const QByteArray& body, const char* table) {
  std::optional<RowPage> page = RowPage::parse(body);
  if (!page) throw std::runtime_error(std::string("the ") + table + " page is not a JSON array");
  return std::move(*page);
}

}  // namespace

QCoro::Task<RowPage> SupabaseSyncBackend::fetchRoutineTreeRows(QString trainerId, QString afterId, int limit) {
  // Reads the raw body and insists on a JSON array. fetchRoutineTreePage instead reads a non-array
  // answer as an empty page.
  co_return keysetPage(co_await routineTreePage(m_client, trainerId, afterId, limit).executeBody(), "routines");
}

namespace {

// Builds one keyset page of the given clients' exercise logs. Both the decoded read and the raw
// read use this query.
backend::TableQuery exerciseLogPage(backend::SupabaseClient& client, const QStringList& clientIds,
                                    const QString& afterId, int limit) {
  backend::TableQuery query = client.from(QStringLiteral("exercise_logs"));
  query.select().in(QStringLiteral("client_id"), clientIds);
  if (!afterId.isEmpty()) query.gt(QStringLiteral("id"), afterId);
  query.order(QStringLiteral("id")).limit(limit);
  return query;
}

}  // namespace

QCoro::Task<QJsonArray> SupabaseSyncBackend::fetchExerciseLogPage(QStringList clientIds, QString afterId, int limit) {
  const backend::QueryResult result = co_await exerciseLogPage(m_client, clientIds, afterId, limit).execute();
  co_return result.data.toArray();
}

QCoro::Task<RowPage> SupabaseSyncBackend::fetchExerciseLogRows(QStringList clientIds, QString afterId, int limit) {
  co_return keysetPage(co_await exerciseLogPage(m_client, clientIds, afterId, limit).executeBody(), "exercise_logs");
}

QCoro::Task<std::optional<qint64>> SupabaseSyncBackend::countExerciseLogs(QStringList clientIds) {
  // One row and the exact total: the service counts under the same read rule as the pages.
  backend::TableQuery query = m_client.from(QStringLiteral("exercise_logs"));
  // limit(1) keeps the body to a single id, while count(Exact) asks the server for the full total.
  // The total comes from result.count, not from the rows.
  query.select(QStringLiteral("id")).in(QStringLiteral("client_id"), clientIds).count(backend::CountMode::Exact).limit(1);
  const backend::QueryResult result = co_await query.execute();
  co_return result.count;
}

namespace {

// The filters of a set-log read, without its position and limit.
void filterSetLogs(backend::TableQuery& query, const SetLogPageQuery& page) {
  query.in(QStringLiteral("client_id"), page.clientIds);
  // created_at must be strictly after the given time, while logged_at may equal the window start.
  if (page.createdAfterMs) query.gt(QStringLiteral("created_at"), utc(*page.createdAfterMs));
  if (page.loggedFromMs) query.gte(QStringLiteral("logged_at"), utc(*page.loggedFromMs));
}

}  // namespace

// Counts with the same filters as the pages but without afterId and limit, so the total covers
// every page of the query.
QCoro::Task<std::optional<qint64>> SupabaseSyncBackend::countSetLogs(SetLogPageQuery page) {
  backend::TableQuery query = m_client.from(QStringLiteral("exercise_set_logs"));
  query.select(QStringLiteral("id"));
  filterSetLogs(query, page);
  query.count(backend::CountMode::Exact).limit(1);
  const backend::QueryResult result = co_await query.execute();
  co_return result.count;
}

namespace {

backend::TableQuery setLogPage(backend::SupabaseClient& client, const SetLogPageQuery& page) {
  backend::TableQuery query = client.from(QStringLiteral("exercise_set_logs"));
  // The window sweep reads only ids. Every other read takes the full column list.
  query.select(page.idsOnly ? QStringLiteral("id") : QString::fromLatin1(kSetLogColumns));
  filterSetLogs(query, page);
  // An empty afterId means the first page. A later page starts after the last id of the page
  // before it.
  if (!page.afterId.isEmpty()) query.gt(QStringLiteral("id"), page.afterId);
  query.order(QStringLiteral("id")).limit(page.limit);
  return query;
}

}  // namespace

QCoro::Task<std::optional<QJsonArray>> SupabaseSyncBackend::fetchSetLogPage(SetLogPageQuery page) {
  const backend::QueryResult result = co_await setLogPage(m_client, page).execute();
  // Unlike the other page reads, a non-array answer here is nullopt rather than an empty page.
  // This lets a caller tell no result apart from no rows.
  if (!result.data.isArray()) co_return std::nullopt;
  co_return result.data.toArray();
}

QCoro::Task<std::optional<RowPage>> SupabaseSyncBackend::fetchSetLogRows(SetLogPageQuery page) {
  // Passes RowPage::parse's result through unchanged. A body that is not a JSON array comes out as
  // nullopt here, instead of throwing as keysetPage does.
  co_return RowPage::parse(co_await setLogPage(m_client, page).executeBody());
}

}  // namespace novaro::sync
