/*
 * Checks how TableQuery turns a chain of builder calls into one HTTP request for a REST table
 * endpoint. Filters, select, order, range and limit become query items; the write calls choose the
 * method and a Prefer header; single sets the Accept header; and request() joins all of this onto
 * the base URL. Every query is built with a null client, so the tests compare only the request
 * shape.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>
#include <functional>

#include "lib/backend/TableQuery.h"

using namespace novaro::backend;

namespace {

// Base URL to which request() appends the table name, giving /rest/v1/<table>.
const QUrl kRest(QStringLiteral("https://project.example.org/rest/v1"));

// The query as the server reads it after percent-decoding, "name=value" joined by "&".
QString decodedQuery(const QUrl& url) {
  // value(1) gives an empty array when the URL has no query.
  const QByteArray raw = url.toEncoded(QUrl::FullyEncoded).split('?').value(1);
  QStringList pairs;
  for (const QByteArray& pair : raw.split('&')) {
    if (pair.isEmpty()) continue;
    // Names and values are decoded separately, so an encoded '=' or '&' inside a value stays
    // inside it.
    const qsizetype eq = pair.indexOf('=');
    pairs.append(QString::fromUtf8(QByteArray::fromPercentEncoding(pair.left(eq))) + QLatin1Char('=') +
                 QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(eq + 1))));
  }
  return pairs.join(QLatin1Char('&'));
}

// The query exactly as it goes over the wire, before any decoding.
QByteArray rawQuery(const QUrl& url) { return url.toEncoded(QUrl::FullyEncoded).split('?').value(1); }

// A named case: the builder calls to apply and the decoded query they must produce.
struct ReadCase {
  const char* name;
  std::function<void(TableQuery&)> build;
  QString expected;
};

}  // namespace

TEST(TableQuery, ReadsEncodeEveryValueAsTheServerReadsIt) {
  // Expected strings are what the server reads after decoding: select lists lose blanks outside
  // quotes, filters read column=op.value, and times are converted to UTC.
  const QList<ReadCase> cases = {
      {"select with embedding, blanks dropped",
       [](TableQuery& q) { q.select(QStringLiteral("id, name, routine_days ( *, exercises(*, exercise_sets(*)) )")); },
       QStringLiteral("select=id,name,routine_days(*,exercises(*,exercise_sets(*)))")},
      {"blanks inside quotes kept",
       [](TableQuery& q) { q.select(QStringLiteral("id, \"odd name\"")); },
       QStringLiteral("select=id,\"odd name\"")},
      {"eq neq gt gte lt lte",
       [](TableQuery& q) {
         // Integers, a double, a boolean and a 64-bit integer are written as plain text with no
         // quoting.
         q.select().eq(QStringLiteral("a"), 1).neq(QStringLiteral("b"), QStringLiteral("x")).gt(QStringLiteral("c"), 2.5)
             .gte(QStringLiteral("d"), true).lt(QStringLiteral("e"), qint64(12345678901234)).lte(QStringLiteral("f"), "z");
       },
       QStringLiteral("select=*&a=eq.1&b=neq.x&c=gt.2.5&d=gte.true&e=lt.12345678901234&f=lte.z")},
      {"plus in an offset survives",
       [](TableQuery& q) { q.gt(QStringLiteral("created_at"), QStringLiteral("2024-05-01T10:00:00+00:00")); },
       QStringLiteral("created_at=gt.2024-05-01T10:00:00+00:00")},
      {"times go out as UTC with Z",
       [](TableQuery& q) {
         // QTimeZone(7200) is an offset of +2 hours, so 12:00 there is sent as 10:00:00.000Z,
         // milliseconds included.
         q.gte(QStringLiteral("logged_at"), QDateTime(QDate(2024, 5, 1), QTime(12, 0), QTimeZone(7200)));
       },
       QStringLiteral("logged_at=gte.2024-05-01T10:00:00.000Z")},
      {"ampersand, equals and unicode in eq",
       [](TableQuery& q) { q.eq(QStringLiteral("name"), QStringLiteral("Müller & Co=1")); },
       QStringLiteral("name=eq.Müller & Co=1")},
      {"in quotes elements with list syntax",
       [](TableQuery& q) {
         // In an in-list, elements containing a comma, quote, parenthesis, backslash, period or
         // leading blank, or equal to null, are quoted, with quotes and backslashes escaped by a
         // backslash; plain stays bare.
         q.in(QStringLiteral("name"), QStringList{QStringLiteral("Lee, Ann"), QStringLiteral("say \"hi\""),
                                                  QStringLiteral("a(b)"), QStringLiteral("plain"),
                                                  QStringLiteral("back\\slash"), QStringLiteral("1.5"),
                                                  QStringLiteral(" pad"), QStringLiteral("null")});
       },
       QString::fromUtf8(R"x(name=in.("Lee, Ann","say \"hi\"","a(b)",plain,"back\\slash","1.5"," pad","null"))x")},
      {"empty in list",
       [](TableQuery& q) { q.in(QStringLiteral("id"), QStringList{}); },
       QStringLiteral("id=in.()")},
      {"is, not.is, not.in, not.eq",
       [](TableQuery& q) {
         // The not forms put not. before the operator; is takes the IsValue keyword rather than a
         // value.
         q.is(QStringLiteral("deleted_at"), IsValue::Null).notIs(QStringLiteral("claimed_at"), IsValue::Null)
             .notIn(QStringLiteral("status"), QStringList{QStringLiteral("a,b"), QStringLiteral("c")})
             .notFilter(QStringLiteral("role"), FilterOp::Eq, QStringLiteral("client"));
       },
       QString::fromUtf8(R"x(deleted_at=is.null&claimed_at=not.is.null&status=not.in.("a,b",c)&role=not.eq.client)x")},
      {"orders accumulate, nulls options, embedded order",
       [](TableQuery& q) {
         // Order options read as ascending, then an optional nulls-first flag where false gives
         // nullslast, then an embedded resource; top-level orders join with commas, while an
         // embedded order gets its own routine_days.order key.
         q.order(QStringLiteral("created_at"), {false, std::nullopt, {}})
             .order(QStringLiteral("id"), {true, false, {}})
             .order(QStringLiteral("order"), {true, std::nullopt, QStringLiteral("routine_days")});
       },
       QStringLiteral("order=created_at.desc,id.asc.nullslast&routine_days.order=order.asc")},
      {"limit and range",
       [](TableQuery& q) { q.range(10, 19).limit(5, QStringLiteral("exercises")); },
       QStringLiteral("offset=10&limit=10&exercises.limit=5")},
  };
  for (const ReadCase& c : cases) {
    // A null client is enough here because request() only assembles the request.
    TableQuery query(nullptr, QStringLiteral("routines"));
    c.build(query);
    const HttpRequest request = query.request(kRest);
    EXPECT_EQ(request.method, QByteArray("GET")) << c.name;
    EXPECT_EQ(request.url.path(), QStringLiteral("/rest/v1/routines")) << c.name;
    EXPECT_EQ(decodedQuery(request.url), c.expected) << c.name;
    // Nothing the form decoder would reinterpret travels unencoded.
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9._~%=&-]*$"));
    EXPECT_TRUE(safe.match(QString::fromLatin1(rawQuery(request.url))).hasMatch())
        << c.name << ": " << rawQuery(request.url).constData();
  }
}

TEST(TableQuery, PlusIsSentPercentEncoded) {
  TableQuery query(nullptr, QStringLiteral("exercise_set_logs"));
  // Left raw, a '+' would be read as a blank by a form decoder, turning the offset into " 00:00".
  query.gt(QStringLiteral("created_at"), QStringLiteral("2024-05-01T10:00:00+00:00"));
  // Both the '+' and the ':' of the offset arrive encoded, as %2B and %3A.
  EXPECT_TRUE(rawQuery(query.request(kRest).url).contains("%2B00%3A00"));
}

TEST(TableQuery, WritesCarryMethodPreferAndBody) {
  struct WriteCase {
    const char* name;
    std::function<void(TableQuery&)> build;
    QByteArray method;
    QString query;
    QByteArray prefer;
  };
  // The two rows have different keys, so the columns list is their union in first-seen order: id,
  // title, due.
  const QJsonArray rows{QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("title"), QStringLiteral("a")}},
                        QJsonObject{{QStringLiteral("id"), 2}, {QStringLiteral("due"), QJsonValue::Null}}};
  // Each case fixes the method, the decoded query and the Prefer value, an empty query meaning
  // none at all; upsert options read as conflict columns with blanks dropped, ignore duplicates,
  // and a flag whose false value adds missing=default.
  const QList<WriteCase> cases = {
      {"insert of many rows names the union of columns",
       [&](TableQuery& q) { q.insert(rows); }, "POST", QString::fromUtf8(R"x(columns="id","title","due")x"),
       "return=minimal"},
      {"insert returning rows", [&](TableQuery& q) { q.insert(QJsonObject{{QStringLiteral("id"), 1}}).select(); },
       "POST", QStringLiteral("select=*"), "return=representation"},
      {"upsert merge on a unique constraint",
       [&](TableQuery& q) { q.upsert(rows, {QStringLiteral("professional_id, client_id, service_type")}); }, "POST",
       QString::fromUtf8(R"x(columns="id","title","due"&on_conflict=professional_id,client_id,service_type)x"),
       "return=minimal,resolution=merge-duplicates"},
      {"upsert ignoring duplicates with defaults",
       [&](TableQuery& q) { q.upsert(QJsonObject{{QStringLiteral("id"), 1}}, {{}, true, false}); }, "POST", QString(),
       "return=minimal,resolution=ignore-duplicates,missing=default"},
      {"update by id returning rows",
       [&](TableQuery& q) {
         // update sends PATCH, the filter narrows the rows, and select switches the Prefer value
         // from return=minimal to return=representation.
         q.update(QJsonObject{{QStringLiteral("role"), QStringLiteral("trainer")}}).eq(QStringLiteral("id"), "u1").select(QStringLiteral("id"));
       },
       "PATCH", QStringLiteral("id=eq.u1&select=id"), "return=representation"},
      {"delete with returning",
       [&](TableQuery& q) {
         // remove sends DELETE; its filters and select combine as for update.
         q.remove().eq(QStringLiteral("id"), "r1").eq(QStringLiteral("status"), "pending").select(QStringLiteral("id"));
       },
       "DELETE", QStringLiteral("id=eq.r1&status=eq.pending&select=id"), "return=representation"},
      {"count on a read", [&](TableQuery& q) { q.select(QStringLiteral("id")).count(CountMode::Exact); }, "GET",
       QStringLiteral("select=id"), "count=exact"},
  };
  for (const WriteCase& c : cases) {
    TableQuery query(nullptr, QStringLiteral("professional_clients"));
    c.build(query);
    const HttpRequest request = query.request(kRest);
    EXPECT_EQ(request.method, c.method) << c.name;
    EXPECT_EQ(decodedQuery(request.url), c.query) << c.name;
    QByteArray prefer;
    // The Prefer header is looked up by name; when absent it compares as empty.
    for (const auto& [name, value] : request.headers)
      if (name == "Prefer") prefer = value;
    EXPECT_EQ(prefer, c.prefer) << c.name;
  }
  TableQuery bulk(nullptr, QStringLiteral("t"));
  bulk.insert(rows);
  // The bulk body is the rows array unchanged, with no keys added for columns a row lacks.
  EXPECT_EQ(QJsonDocument::fromJson(bulk.request(kRest).body).array(), rows);
}

TEST(TableQuery, SingleAsksForAnObject) {
  TableQuery query(nullptr, QStringLiteral("profiles"));
  // The object media type asks the server for one row as an object instead of an array.
  query.select().eq(QStringLiteral("id"), "u1").single();
  const HttpRequest request = query.request(kRest);
  QByteArray accept;
  for (const auto& [name, value] : request.headers)
    if (name == "Accept") accept = value;
  EXPECT_EQ(accept, QByteArray("application/vnd.pgrst.object+json"));
}

TEST(TableQuery, TableNameCannotLeaveItsPath) {
  // Slashes, dots and the question mark in the name are percent-encoded into one path segment, so
  // it cannot climb out of /rest/v1.
  TableQuery query(nullptr, QStringLiteral("../auth/v1/admin?x=1"));
  const HttpRequest request = query.request(kRest);
  EXPECT_TRUE(request.url.toEncoded().startsWith("https://project.example.org/rest/v1/..%2Fauth%2Fv1%2Fadmin%3Fx%3D1"))
      << request.url.toEncoded().constData();
  // The '?' inside the name did not start a query string.
  EXPECT_FALSE(request.url.hasQuery());
}
