/*
 * Turns HTTP requests under /rest/v1 into one SQL statement each against the public schema, and
 * turns that statement's single result row into an HTTP response with PGRST-style error codes.
 * RestApi::handle checks the bearer token, takes the shared schema cache and calls serve. serve
 * routes a table path to readTable, insertRows, updateRows or deleteRows, and an rpc path to
 * callFunction. Every builder produces an outer SELECT with the columns total, page, body, rh and
 * rs, runs it through inRequestTransaction, and hands the row to readOutcome and respond. The
 * cache is guarded by m_mutex and is reloaded at most once per request when an error looks like a
 * catalog miss.
 */
#include "rest/RestApi.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "core/Backend.h"
#include "core/Gateway.h"
#include "core/PgConnection.h"
#include "rest/QueryParser.h"
#include "rest/RestError.h"
#include "rest/SchemaCache.h"
#include "rest/SqlBuilder.h"

namespace novaro::local::rest {

namespace {

// Every table and function name is qualified with the public schema, the only schema checkProfile
// accepts.
const QString kPublic = QStringLiteral("\"public\".");
// These settings are local to the transaction and may be set by SQL functions or triggers. The
// true argument makes current_setting return NULL instead of failing when a setting was never set,
// and nullif turns an empty value into NULL.
const QString kGucs = QStringLiteral(
    "nullif(current_setting('response.headers', true), '') AS rh, "
    "nullif(current_setting('response.status', true), '') AS rs");
const QByteArray kJsonType = QByteArrayLiteral("application/json; charset=utf-8");
// Sent in place of kJsonType when the client negotiated a single object through Accept.
const QByteArray kObjectType = QByteArrayLiteral("application/vnd.pgrst.object+json; charset=utf-8");

// Per-request state built once in serve. req, conn and schema are references, so they must outlive
// every builder and transaction that uses the Context. singular comes from Accept negotiation, and
// maxRows caps reads through limitOffset.
struct Context {
  const ApiRequest& req;
  PgConnection& conn;
  const SchemaCache& schema;
  Preferences prefs;
  bool singular = false;
  bool anonymous = false;
  qint64 maxRows = 0;
};

// What the main statement of a request returns: counts, the JSON body and response overrides.
struct Outcome {
  std::optional<qint64> total;
  qint64 page = 0;
  std::optional<QByteArray> body;
  QString gucHeaders;
  QString gucStatus;
  qint64 inserted = 0;
};

// Reads row 0 by column name, so every main statement must return exactly one row with total,
// page, body, rh and rs. The inserted column is looked up only when present, which happens for
// upserts with a representation. A NULL total or body leaves the optional empty.
Outcome readOutcome(const PgResult& r) {
  Outcome o;
  const auto col = [&](const char* name) { return r.columnIndex(QString::fromLatin1(name)); };
  if (!r.isNull(0, col("total"))) o.total = r.text(0, col("total")).toLongLong();
  o.page = r.text(0, col("page")).toLongLong();
  if (!r.isNull(0, col("body"))) o.body = r.bytes(0, col("body"));
  o.gucHeaders = r.text(0, col("rh"));
  o.gucStatus = r.text(0, col("rs"));
  if (col("inserted") >= 0) o.inserted = r.text(0, col("inserted")).toLongLong();
  return o;
}

// json_agg over zero rows is NULL, so the coalesce gives '' for a singular result and '[]' for a
// plural one. The singular form takes element 0 of the aggregated array as text.
QString bodyExpr(bool singular) {
  return singular ? QStringLiteral("coalesce((json_agg(s0)->0)::text, '')")
                  : QStringLiteral("coalesce(json_agg(s0), '[]')::text");
}

// 406 when a single object was requested but the row count is not 1; for example, 3 rows gives the
// detail "The result contains 3 rows".
RestError singularityError(qint64 rows) {
  return RestError(406, QStringLiteral("PGRST116"), QStringLiteral("Cannot coerce the result to a single JSON object"),
                   QString(QStringLiteral("The result contains ") + QString::number(rows) + QStringLiteral(" rows")));
}

QByteArray contentRange(qint64 lower, qint64 upper, std::optional<qint64> total) {
  const bool showRange = lower <= upper && total != std::optional<qint64>(0);
  const QString range = showRange ? QString::number(lower) + QStringLiteral("-") + QString::number(upper) : QStringLiteral("*");
  return (range + QStringLiteral("/") + (total ? QString::number(*total) : QStringLiteral("*"))).toUtf8();
}

// Applies the response.status / response.headers settings a function or trigger made.
void applyGucs(const Outcome& o, ApiResponse& r) {
  if (!o.gucStatus.isEmpty()) {
    bool ok = false;
    // The status is trimmed text parsed as an integer and must lie in 100..599; "abc" or "42"
    // gives a 500 error.
    const int status = o.gucStatus.trimmed().toInt(&ok);
    if (!ok || status < 100 || status > 599)
      throw RestError(500, QStringLiteral("PGRST112"), QStringLiteral("response.status guc must be a valid status code"));
    r.status = status;
  }
  // Each array element must be an object with exactly one key and a string value. It replaces any
  // header of the same name, compared case-insensitively, that is already in the response,
  // including Content-Type added by respond. A later element therefore overrides an earlier one.
  if (!o.gucHeaders.isEmpty()) {
    const RestError bad(500, QStringLiteral("PGRST111"),
                        QStringLiteral("response.headers guc must be a JSON array composed of objects with a single "
                                       "key and a string value"));
    const QJsonDocument doc = QJsonDocument::fromJson(o.gucHeaders.toUtf8());
    if (!doc.isArray()) throw bad;
    for (const QJsonValue& v : doc.array()) {
      const QJsonObject h = v.toObject();
      if (h.size() != 1 || !h.begin().value().isString()) throw bad;
      const QByteArray name = h.begin().key().toUtf8();
      r.headers.removeIf([&](const auto& existing) { return existing.first.compare(name, Qt::CaseInsensitive) == 0; });
      r.headers.append({name, h.begin().value().toString().toUtf8()});
    }
  }
}

// A body, and its Content-Type, is sent only when withBody is set and the SQL returned a non-NULL
// body. The GUC overrides run last, so they win over the status and headers chosen here. HEAD
// clears the body afterwards and keeps the headers a GET would send.
ApiResponse respond(const Context& ctx, int status, const Outcome& o, bool withBody, const QByteArray& range) {
  ApiResponse r;
  r.status = status;
  if (withBody && o.body) {
    r.body = *o.body;
    r.headers.append({QByteArrayLiteral("Content-Type"), ctx.singular ? kObjectType : kJsonType});
  }
  if (!range.isEmpty()) r.headers.append({QByteArrayLiteral("Content-Range"), range});
  if (!ctx.prefs.applied.isEmpty())
    r.headers.append({QByteArrayLiteral("Preference-Applied"), ctx.prefs.applied.join(QStringLiteral(", ")).toUtf8()});
  applyGucs(o, r);
  if (ctx.req.method == "HEAD") r.body.clear();
  return r;
}

// Splits a Cookie header on ';'. A part needs an '=' after its first character to count.
// Everything after the first '=' is kept, so "a=b=c" maps a to "b=c". A repeated name keeps its
// last value.
QJsonObject cookies(const QByteArray& header) {
  QJsonObject out;
  for (const QByteArray& part : header.split(';')) {
    const qsizetype eq = part.indexOf('=');
    if (eq > 0) out.insert(QString::fromUtf8(part.left(eq).trimmed()), QString::fromUtf8(part.mid(eq + 1).trimmed()));
  }
  return out;
}

// Runs fn in the request's own transaction, as the caller, with the request settings the
// hosted service provides to SQL (request.method, request.path, request.headers, ...). An
// unknown time zone preference is ignored, as the hosted service does.
template <typename Fn>
ApiResponse inRequestTransaction(const Context& ctx, bool readOnly, Fn&& fn) {
  // The role switch and the set_config calls run first inside the same transaction as fn. SQL in
  // fn therefore sees the caller's role and the request settings, and the local (true) settings
  // end with the transaction. An empty role maps to anon.
  return ctx.conn.transaction([&] {
    const Caller& caller = ctx.req.caller;
    ctx.conn.actAs(caller.role.isEmpty() ? QStringLiteral("anon") : caller.role, caller.claims);
    QJsonObject headers;
    for (auto it = ctx.req.headers.cbegin(); it != ctx.req.headers.cend(); ++it)
      headers.insert(QString::fromUtf8(it.key()), QString::fromUtf8(it.value()));
    QString sql = QStringLiteral(
        "select set_config('request.method', $1, true), set_config('request.path', $2, true), "
        "set_config('request.headers', $3, true), set_config('request.cookies', $4, true), "
        "set_config('timezone', ");
    // The zone list is read only when a zone was asked for.
    sql += ctx.prefs.timezone ? QStringLiteral("coalesce((select name from pg_timezone_names where name = $5), 'UTC')")
                              : QStringLiteral("$5");
    sql += QStringLiteral(", true)");
    // Used for GET and HEAD on tables and functions, so those statements cannot write.
    if (readOnly) sql += QStringLiteral(", set_config('transaction_read_only', 'on', true)");
    // Headers and cookies are passed as compact JSON object text, so SQL can read them with a json
    // cast of current_setting.
    ctx.conn.exec(sql, {QString::fromUtf8(ctx.req.method), ctx.req.path,
                        QString::fromUtf8(QJsonDocument(headers).toJson(QJsonDocument::Compact)),
                        QString::fromUtf8(QJsonDocument(cookies(ctx.req.header("cookie"))).toJson(QJsonDocument::Compact)),
                        ctx.prefs.timezone.value_or(QStringLiteral("UTC"))});
    return fn();
  });
}

// Binds the builder's parameters in the order SqlParams collected them; the statement must yield
// the row shape readOutcome expects.
Outcome runMain(const Context& ctx, const QString& sql, const SqlParams& params) {
  return readOutcome(ctx.conn.exec(sql, params.values()));
}

// Range: 0-24 (with Range-Unit: items) when the query string gives no limit/offset.
void applyRangeHeader(const ApiRequest& req, ParsedQuery& q) {
  const QByteArray range = req.header("range").trimmed();
  if (range.isEmpty()) return;
  const QByteArray unit = req.header("range-unit").trimmed();
  if (!unit.isEmpty() && unit != "items") return;
  QByteArray spec = range;
  if (spec.startsWith("items=")) spec = spec.mid(6);
  const qsizetype dash = spec.indexOf('-');
  // A negative or zero index rejects both a missing dash and a suffix form such as "-5".
  if (dash <= 0) return;
  bool okLow = false;
  const qint64 low = spec.left(dash).toLongLong(&okLow);
  if (!okLow) return;
  // operator[] creates the root level's parameters if the query string had none.
  LevelParams& root = q.levels[QString()];
  const QByteArray upperText = spec.mid(dash + 1);
  if (!upperText.isEmpty()) {
    bool okHigh = false;
    const qint64 high = upperText.toLongLong(&okHigh);
    if (!okHigh) return;
    // A lower bound above the upper bound, such as "20-10", is the one malformed case that raises
    // 416 instead of being ignored.
    if (low > high)
      throw RestError(416, QStringLiteral("PGRST103"), QStringLiteral("Requested range not satisfiable"),
                      QStringLiteral("The lower boundary must be lower than or equal to the upper boundary in the Range "
                                     "header."));
    if (!root.limit) root.limit = high - low + 1;
  }
  if (!root.offset) root.offset = low;
}

// Raises 404 PGRST205 when the schema cache has no such table; handle treats that code as a
// catalog miss and may reload the cache and retry.
const Table& findTable(const SchemaCache& schema, const QString& name) {
  const Table* t = schema.table(name);
  if (!t)
    throw RestError(404, QStringLiteral("PGRST205"),
                    QStringLiteral("Could not find the table 'public.") + name + QStringLiteral("' in the schema cache"));
  return *t;
}

// PGRST204 is one of the codes isCatalogMiss accepts, so a column added after the cache loaded
// triggers one reload.
[[noreturn]] void throwColumnNotFound(const Table& t, const QString& column) {
  throw RestError(400, QStringLiteral("PGRST204"),
                  QStringLiteral("Could not find the '") + column + QStringLiteral("' column of '") + t.name +
                      QStringLiteral("' in the schema cache"));
}

// A write body: one object, or (where allowed) an array of objects.
struct Payload {
  // For a single object, isArray stays false and rows is 1; keysDiffer is only ever set for
  // arrays.
  bool isArray = false;
  QStringList keys;  // of the first object
  bool keysDiffer = false;
  qsizetype rows = 0;
};

// Invalid JSON, or anything other than an object (or an array when allowArray is true), is a 400.
// An empty array gives rows 0 and no keys. Every element must be an object, and keysDiffer records
// whether any later element's key list differs from the first element's.
Payload parsePayload(const QByteArray& body, bool allowArray) {
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
  if (err.error != QJsonParseError::NoError || (!doc.isObject() && !(allowArray && doc.isArray())))
    throw RestError::badBody(QStringLiteral("Empty or invalid json"));
  Payload p;
  if (doc.isObject()) {
    p.keys = doc.object().keys();
    p.rows = 1;
    return p;
  }
  p.isArray = true;
  const QJsonArray arr = doc.array();
  p.rows = arr.size();
  for (qsizetype i = 0; i < arr.size(); ++i) {
    if (!arr[i].isObject()) throw RestError::badBody(QStringLiteral("All object keys must match"));
    const QStringList keys = arr[i].toObject().keys();
    if (i == 0) p.keys = keys;
    else if (keys != p.keys) p.keysDiffer = true;
  }
  return p;
}

bool wantsRepresentation(const Context& ctx) {
  return ctx.prefs.returnPref == Preferences::Return::Representation;
}

// value() yields default parameters when the root level is absent, so a query with no limit or
// offset passes.
void refuseLimitOnWrite(const ParsedQuery& q) {
  const LevelParams root = q.levels.value(QString());
  if (root.limit || root.offset)
    throw RestError(400, QStringLiteral("PGRST127"), QStringLiteral("Feature not implemented"),
                    QStringLiteral("limit and offset are not supported on PATCH and DELETE"));
}

// ---- reads --------------------------------------------------------------------------------------

ApiResponse finishRead(const Context& ctx, const Outcome& o, qint64 offset) {
  // A singular request fails unless exactly one row came back; a plural request accepts any count.
  if (ctx.singular && o.page != 1) throw singularityError(o.page);
  int status = 200;
  if (o.total) {
    // Only checked when an exact count was requested. Example: offset 50 with total 42 is a 416,
    // while offset 42 is allowed and returns an empty page.
    if (offset > *o.total)
      throw RestError(416, QStringLiteral("PGRST103"), QStringLiteral("Requested range not satisfiable"),
                      QString(QStringLiteral("An offset of ") + QString::number(offset) +
                              QStringLiteral(" was requested, but there are only ") + QString::number(*o.total) +
                              QStringLiteral(" rows.")));
    // A page smaller than the total is partial: 25 rows of 42 gives 206.
    if (o.page < *o.total) status = 206;
  }
  return respond(ctx, status, o, true, contentRange(offset, offset + o.page - 1, o.total));
}

// The inner SELECT, aliased s0, applies filters, ordering and limit/offset capped by maxRows. The
// outer SELECT aggregates s0 into the body and counts the page. For count=exact, total reruns the
// same FROM and WHERE text without limit, so its bound parameters are shared with the page query.
ApiResponse readTable(const Context& ctx, const Table& table) {
  ParsedQuery q = parseQuery(decodeQuery(ctx.req.rawQuery));
  applyRangeHeader(ctx.req, q);
  SqlParams params;
  ReadBuilder b(ctx.schema, params);
  const ReadLevel root = b.plan(table, q);
  const QString from = kPublic + quoteIdent(table.name) + QStringLiteral(" t0");
  const QString where = b.where(root);
  const QString total = ctx.prefs.countExact
                            ? QStringLiteral("(SELECT count(*) FROM ") + from + QStringLiteral(" WHERE ") + where +
                                  QStringLiteral(")")
                            : QStringLiteral("NULL::bigint");
  const QString sql = QStringLiteral("SELECT ") + total + QStringLiteral(" AS total, count(*) AS page, ") +
                      bodyExpr(ctx.singular) + QStringLiteral(" AS body, ") + kGucs + QStringLiteral(" FROM (SELECT ") +
                      b.selectList(root) + QStringLiteral(" FROM ") + from + QStringLiteral(" WHERE ") + where +
                      b.orderBy(root) + b.limitOffset(root, ctx.maxRows) + QStringLiteral(") s0");
  // Read after plan so the offset includes any value filled in from the Range header.
  const qint64 offset = root.params.offset.value_or(0);
  return inRequestTransaction(ctx, true, [&] { return finishRead(ctx, runMain(ctx, sql, params), offset); });
}

// ---- writes -------------------------------------------------------------------------------------

// The statement around a data-changing CTE: either the representation of the changed rows or
// only their count.
QString mutationSql(const Context& ctx, ReadBuilder& b, const ReadLevel* root, const QString& dml, bool upsert) {
  // With count=exact the total is every changed row, since the DML has no limit. Otherwise it is
  // NULL and the Content-Range shows "*".
  const QString total = ctx.prefs.countExact ? QStringLiteral("count(*)") : QStringLiteral("NULL::bigint");
  // Without a representation the body is NULL, so respond sends neither a body nor a Content-Type,
  // only the counts.
  if (!root)
    return QStringLiteral("WITH pgrst_source AS (") + dml + QStringLiteral(") SELECT ") + total +
           QStringLiteral(" AS total, count(*) AS page, NULL::text AS body, ") + kGucs +
           QStringLiteral(" FROM pgrst_source");
  // Counts rows whose pgrst_inserted flag is true. The flag exists only in the RETURNING list
  // insertRows uses for an upsert with a representation.
  const QString inserted =
      upsert ? QStringLiteral(", (SELECT count(*) FROM pgrst_source WHERE pgrst_inserted) AS inserted") : QString();
  return QStringLiteral("WITH pgrst_source AS (") + dml + QStringLiteral(") SELECT ") + total +
         QStringLiteral(" AS total, count(*) AS page, ") + bodyExpr(ctx.singular) + QStringLiteral(" AS body, ") + kGucs +
         inserted + QStringLiteral(" FROM (SELECT ") + b.selectList(*root) + QStringLiteral(" FROM pgrst_source t0") +
         b.orderBy(*root) + QStringLiteral(") s0");
}

ApiResponse insertRows(const Context& ctx, const Table& table) {
  const ParsedQuery q = parseQuery(decodeQuery(ctx.req.rawQuery));
  const Payload payload = parsePayload(ctx.req.body, true);
  QStringList columns;
  // A columns query parameter takes precedence over the payload keys and tolerates objects with
  // differing keys. An object that lacks a listed column gets NULL from json_populate_record
  // unless missing=default applies.
  if (q.columns) {
    columns = *q.columns;
  } else {
    if (payload.keysDiffer) throw RestError::badBody(QStringLiteral("All object keys must match"));
    columns = payload.keys;
  }
  for (const QString& c : columns)
    if (!table.column(c)) throwColumnNotFound(table, c);

  const bool representation = wantsRepresentation(ctx);
  const bool upsert = ctx.prefs.resolution.has_value();
  SqlParams params;
  ReadBuilder b(ctx.schema, params);
  std::optional<ReadLevel> root;
  // The read plan is needed only when rows are returned, because its select list shapes the body.
  // It binds into the same params as the DML.
  if (representation) root = b.plan(table, q);

  const QString target = kPublic + quoteIdent(table.name);
  // The raw body is bound once, and its placeholder is reused in each place below.
  const QString body = params.bind(ctx.req.body) + QStringLiteral("::json");
  // A single object is wrapped into a one-element array so both body forms share one path. WITH
  // ORDINALITY numbers the elements, and json_populate_record converts each one to the table's row
  // type, ignoring keys that are not columns.
  const QString rows = QStringLiteral("json_array_elements(CASE WHEN json_typeof(") + body +
                       QStringLiteral(") = 'array' THEN ") + body + QStringLiteral(" ELSE json_build_array(") + body +
                       QStringLiteral(") END) WITH ORDINALITY AS pgrst_body(j, n), LATERAL json_populate_record(NULL::") +
                       target + QStringLiteral(", pgrst_body.j) AS pgrst_row");
  QStringList quoted, values;
  for (const QString& c : columns) {
    const Column* col = table.column(c);
    quoted.append(quoteIdent(c));
    const QString value = QStringLiteral("pgrst_row.") + quoteIdent(c);
    // With missing=default, a column that has a default uses it when the object lacks the key,
    // tested with the jsonb ? operator. For example, inserting {"a":1} with columns a and b, where
    // b defaults to now(), stores now() in b for that row. The column name is bound as a
    // parameter.
    if (ctx.prefs.missingDefault && !col->defaultExpr.isEmpty())
      values.append(QStringLiteral("CASE WHEN pgrst_body.j::jsonb ? ") + params.bind(c) + QStringLiteral(" THEN ") + value +
                    QStringLiteral(" ELSE (") + col->defaultExpr + QStringLiteral(") END"));
    else
      values.append(value);
  }
  QString dml = QStringLiteral("INSERT INTO ") + target + QStringLiteral(" AS t0");
  // An empty column list, as with [{}], leaves out the column list entirely.
  if (!columns.isEmpty()) dml += QStringLiteral(" (") + quoted.join(QStringLiteral(", ")) + QStringLiteral(")");
  dml += QStringLiteral(" SELECT ") + values.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + rows +
         QStringLiteral(" ORDER BY pgrst_body.n");
  if (upsert) {
    // The conflict target is on_conflict if given, else the primary key. An empty list gives a
    // bare ON CONFLICT.
    const QStringList conflict = q.onConflict.value_or(table.primaryKey);
    for (const QString& c : conflict)
      if (!table.column(c)) throwUnknownColumn(table, c);
    QStringList conflictQuoted;
    for (const QString& c : conflict) conflictQuoted.append(quoteIdent(c));
    const QString targetCols =
        conflict.isEmpty() ? QString() : QStringLiteral(" (") + conflictQuoted.join(QStringLiteral(", ")) + QStringLiteral(")");
    // merge-duplicates overwrites every inserted column from EXCLUDED. Any other resolution, or an
    // insert with no columns, becomes DO NOTHING.
    if (*ctx.prefs.resolution == QLatin1String("merge-duplicates") && !columns.isEmpty()) {
      QStringList sets;
      for (const QString& c : columns) sets.append(quoteIdent(c) + QStringLiteral(" = EXCLUDED.") + quoteIdent(c));
      dml += QStringLiteral(" ON CONFLICT") + targetCols + QStringLiteral(" DO UPDATE SET ") + sets.join(QStringLiteral(", "));
    } else {
      dml += QStringLiteral(" ON CONFLICT") + targetCols + QStringLiteral(" DO NOTHING");
    }
  }
  // RETURNING 1 keeps a minimal insert clear of SELECT policies, as the hosted service does.
  dml += representation ? (upsert ? QStringLiteral(" RETURNING t0.*, (t0.xmax = 0) AS pgrst_inserted")
                                  : QStringLiteral(" RETURNING t0.*"))
                        : QStringLiteral(" RETURNING 1");
  const QString sql = mutationSql(ctx, b, root ? &*root : nullptr, dml, upsert);
  return inRequestTransaction(ctx, false, [&] {
    const Outcome o = runMain(ctx, sql, params);
    if (ctx.singular && o.page != 1) throw singularityError(o.page);
    // An upsert with a representation that returned rows, none of them newly inserted, answers
    // 200; for example, two rows that both already existed give inserted 0 and page 2. Every other
    // insert answers 201.
    const int status = representation && upsert && o.inserted == 0 && o.page > 0 ? 200 : 201;
    return respond(ctx, status, o, representation, contentRange(1, 0, o.total));
  });
}

ApiResponse updateRows(const Context& ctx, const Table& table) {
  const ParsedQuery q = parseQuery(decodeQuery(ctx.req.rawQuery));
  refuseLimitOnWrite(q);
  // An update body must be a single object, and each of its keys must name a column.
  const Payload payload = parsePayload(ctx.req.body, false);
  for (const QString& c : payload.keys)
    if (!table.column(c)) throwColumnNotFound(table, c);
  const bool representation = wantsRepresentation(ctx);
  SqlParams params;
  ReadBuilder b(ctx.schema, params);
  const ReadLevel root = b.plan(table, q);
  const QString target = kPublic + quoteIdent(table.name);
  QString dml;
  // An empty object cannot form a SET list, so the update is replaced by a query that returns no
  // rows; the response then reports zero rows.
  if (payload.keys.isEmpty()) {
    // Nothing to set: an update that changes no row.
    dml = QStringLiteral("SELECT t0.* FROM ") + target + QStringLiteral(" t0 WHERE false");
  } else {
    QStringList sets;
    // Each key takes its value from pgrst_row, the body converted once to the table's row type, so
    // every matched row receives the same values.
    for (const QString& c : payload.keys) sets.append(quoteIdent(c) + QStringLiteral(" = pgrst_row.") + quoteIdent(c));
    // UPDATE ... FROM joins the single body record to the rows selected by the query-string
    // filters from b.where.
    dml = QStringLiteral("UPDATE ") + target + QStringLiteral(" AS t0 SET ") + sets.join(QStringLiteral(", ")) +
          QStringLiteral(" FROM json_populate_record(NULL::") + target + QStringLiteral(", ") +
          params.bind(ctx.req.body) + QStringLiteral("::json) AS pgrst_row WHERE ") + b.where(root) +
          (representation ? QStringLiteral(" RETURNING t0.*") : QStringLiteral(" RETURNING 1"));
  }
  const QString sql = mutationSql(ctx, b, representation ? &root : nullptr, dml, false);
  return inRequestTransaction(ctx, false, [&] {
    const Outcome o = runMain(ctx, sql, params);
    if (ctx.singular && o.page != 1) throw singularityError(o.page);
    return respond(ctx, representation ? 200 : 204, o, representation, contentRange(0, o.page - 1, o.total));
  });
}

// Deletes the rows matched by the query-string filters; a singular request needs exactly one such
// row, checked before the response is built.
ApiResponse deleteRows(const Context& ctx, const Table& table) {
  const ParsedQuery q = parseQuery(decodeQuery(ctx.req.rawQuery));
  refuseLimitOnWrite(q);
  const bool representation = wantsRepresentation(ctx);
  SqlParams params;
  ReadBuilder b(ctx.schema, params);
  const ReadLevel root = b.plan(table, q);
  const QString dml = QStringLiteral("DELETE FROM ") + kPublic + quoteIdent(table.name) + QStringLiteral(" AS t0 WHERE ") +
                      b.where(root) + (representation ? QStringLiteral(" RETURNING t0.*") : QStringLiteral(" RETURNING 1"));
  const QString sql = mutationSql(ctx, b, representation ? &root : nullptr, dml, false);
  return inRequestTransaction(ctx, false, [&] {
    const Outcome o = runMain(ctx, sql, params);
    if (ctx.singular && o.page != 1) throw singularityError(o.page);
    return respond(ctx, representation ? 200 : 204, o, representation, contentRange(1, 0, o.total));
  });
}

// ---- procedures ---------------------------------------------------------------------------------

bool isJsonType(const QString& type) { return type == QLatin1String("json") || type == QLatin1String("jsonb"); }

// Returns the first overload in the list that has exactly one json or jsonb input parameter; with
// unnamedOnly, that parameter must also have no name.
const Function* singleJsonParamFunction(const QList<const Function*>& fns, bool unnamedOnly) {
  for (const Function* f : fns)
    if (f->inParams.size() == 1 && isJsonType(f->inParams.first().type) &&
        (!unnamedOnly || f->inParams.first().name.isEmpty()))
      return f;
  return nullptr;
}

// Example: keys a and b give "Could not find the function public.f(a, b) in the schema cache",
// with details naming "parameters a, b". A single key uses "parameter", and no keys gives "without
// parameters". A POST also mentions the single unnamed json/jsonb fallback.
RestError noFunction(const QString& name, const QStringList& keys, bool post) {
  const QString fn = QStringLiteral("public.") + name;
  const QString list = keys.join(QStringLiteral(", "));
  const QString message = QStringLiteral("Could not find the function ") + fn +
                          (keys.isEmpty() ? QStringLiteral(" without parameters")
                                          : QStringLiteral("(") + list + QStringLiteral(")")) +
                          QStringLiteral(" in the schema cache");
  QString details = QStringLiteral("Searched for the function ") + fn +
                    (keys.isEmpty() ? QStringLiteral(" without parameters")
                                    : (keys.size() > 1 ? QStringLiteral(" with parameters ") : QStringLiteral(" with parameter ")) +
                                          list);
  if (post) details += QStringLiteral(" or with a single unnamed json/jsonb parameter");
  details += QStringLiteral(", but no matches were found in the schema cache.");
  return RestError(404, QStringLiteral("PGRST202"), message, details);
}

// Collects arguments from the POST body or from the query string for GET and HEAD, chooses one
// overload, and builds either a scalar call or a filtered read over the function's rows. The same
// transaction wrapper as table requests runs it.
ApiResponse callFunction(const Context& ctx, const QString& name) {
  const QList<const Function*> fns = ctx.schema.functions(name);
  const bool post = ctx.req.method == "POST";
  QStringList keys;
  QByteArray argsJson;
  QList<QPair<QString, QString>> queryParams = decodeQuery(ctx.req.rawQuery);
  const Function* fn = nullptr;
  bool wholeBody = false;

  if (post) {
    // A blank POST body counts as an empty object, which matches overloads without required
    // parameters.
    const QByteArray body = ctx.req.body.trimmed().isEmpty() ? QByteArrayLiteral("{}") : ctx.req.body;
    argsJson = body;
    // With params=single-object the whole body, which may be any valid JSON, goes to an overload
    // with a single json or jsonb parameter, named or not.
    if (ctx.prefs.singleObjectParams) {
      QJsonParseError err{};
      QJsonDocument::fromJson(body, &err);
      if (err.error != QJsonParseError::NoError) throw RestError::badBody(QStringLiteral("Empty or invalid json"));
      fn = singleJsonParamFunction(fns, false);
      if (!fn) throw noFunction(name, {}, true);
      wholeBody = true;
    } else {
      // Otherwise the body must be one object, and its keys are the argument names.
      keys = parsePayload(body, false).keys;
    }
  } else {
    // A query parameter whose name is a parameter of any overload becomes a string argument. The
    // rest stay as filters and select for the result, so a name that is both an argument and a
    // column is taken as an argument.
    QSet<QString> argNames;
    for (const Function* f : fns)
      for (const FunctionParam& p : f->inParams) argNames.insert(p.name);
    QJsonObject args;
    QList<QPair<QString, QString>> rest;
    for (const auto& pair : queryParams) {
      if (argNames.contains(pair.first)) {
        args.insert(pair.first, pair.second);
        keys.append(pair.first);
      } else {
        rest.append(pair);
      }
    }
    queryParams = rest;
    argsJson = QJsonDocument(args).toJson(QJsonDocument::Compact);
  }

  // An overload matches when every key is one of its parameter names and each of its first
  // requiredCount parameters is given. Example: for f(a, b with default), keys {a} and {a, b}
  // match but {b} does not.
  if (!fn) {
    QList<const Function*> matches;
    for (const Function* f : fns) {
      QSet<QString> names;
      for (const FunctionParam& p : f->inParams) names.insert(p.name);
      bool ok = true;
      for (const QString& k : keys) ok = ok && names.contains(k);
      for (int i = 0; ok && i < f->requiredCount(); ++i) ok = keys.contains(f->inParams[i].name);
      if (ok) matches.append(f);
    }
    // More than one matching overload is reported as 300 PGRST203 instead of being chosen
    // arbitrarily.
    if (matches.size() > 1)
      throw RestError(300, QStringLiteral("PGRST203"),
                      QStringLiteral("Could not choose the best candidate function between: public.") + name,
                      QJsonValue::Null,
                      QStringLiteral("Try renaming the parameters or the function itself in the database so function "
                                     "overloading can be resolved"));
    if (matches.size() == 1) {
      fn = matches.first();
    } else if (post && (fn = singleJsonParamFunction(fns, true))) {
      wholeBody = true;
    } else {
      throw noFunction(name, keys, post);
    }
  }

  SqlParams params;
  QString argsFrom;
  QStringList callArgs;
  if (wholeBody) {
    // The bound body is cast to that parameter's declared type.
    callArgs.append(params.bind(argsJson) + QStringLiteral("::") + fn->inParams.first().type);
  } else if (!keys.isEmpty()) {
    QStringList cols;
    for (const FunctionParam& p : fn->inParams) {
      if (!keys.contains(p.name)) continue;
      cols.append(quoteIdent(p.name) + QStringLiteral(" ") + p.type);
      callArgs.append(quoteIdent(p.name) + QStringLiteral(" := pgrst_args.") + quoteIdent(p.name));
    }
    argsFrom = QStringLiteral("json_to_record(") + params.bind(argsJson) + QStringLiteral("::json) AS pgrst_args(") +
               cols.join(QStringLiteral(", ")) + QStringLiteral(")");
  }
  const QString call = kPublic + quoteIdent(fn->name) + QStringLiteral("(") + callArgs.join(QStringLiteral(", ")) +
                       QStringLiteral(")");
  const QString fromArgs = argsFrom.isEmpty() ? QString() : QStringLiteral(" FROM ") + argsFrom;
  // GET and HEAD calls run read-only; only POST may write.
  const bool readOnly = !post;

  // A function that returns neither a set nor a row is called in one SELECT with no filtering or
  // paging. Its value becomes JSON text, with SQL NULL as 'null'.
  if (!fn->returnsSet && !fn->returnsRow) {
    const QString value = fn->returnsVoid ? QStringLiteral("(") + call + QStringLiteral(")::text")
                                          : QStringLiteral("coalesce(to_json(") + call + QStringLiteral(")::text, 'null')");
    const QString sql = QStringLiteral("SELECT NULL::bigint AS total, 1::bigint AS page, ") + value +
                        QStringLiteral(" AS body, ") + kGucs + fromArgs;
    return inRequestTransaction(ctx, readOnly, [&] {
      Outcome o = runMain(ctx, sql, params);
      // A void function answers 204 without a body.
      if (fn->returnsVoid) return respond(ctx, 204, o, false, {});
      // A scalar result is sent as plain JSON even when the client asked for an object.
      Context scalar = ctx;
      scalar.singular = false;
      return respond(scalar, 200, o, true, {});
    });
  }

  // LATERAL lets the call read the pgrst_args columns. MATERIALIZED runs the function once, even
  // though the count and the page both read pgrst_call.
  const QString source = QStringLiteral("SELECT ") + (fn->returnsRow ? QStringLiteral("t0.*") : QStringLiteral("t0 AS pgrst_scalar")) +
                         QStringLiteral(" FROM ") + (argsFrom.isEmpty() ? QString() : argsFrom + QStringLiteral(", LATERAL ")) +
                         call + QStringLiteral(" t0");
  const QString cte = QStringLiteral("WITH pgrst_call AS MATERIALIZED (") + source + QStringLiteral(") ");
  ParsedQuery q = parseQuery(queryParams);
  applyRangeHeader(ctx.req, q);
  ReadBuilder b(ctx.schema, params);
  Table resultTable;
  if (fn->returnsRow) {
    if (const Table* t = ctx.schema.table(fn->rowTable)) resultTable = *t;
    resultTable.name = resultTable.name.isEmpty() ? fn->name : resultTable.name;
    if (resultTable.columns.isEmpty()) resultTable.columns = fn->outColumns;
  } else {
    // A scalar set is exposed as the single column pgrst_scalar, and the select is forced to that
    // column so the body can aggregate its bare values.
    resultTable.name = fn->name;
    resultTable.columns = {Column{QStringLiteral("pgrst_scalar"), fn->returnType, {}, false}};
    q.select = {SelectItem{SelectItem::Kind::Column, {}, Field{QStringLiteral("pgrst_scalar"), {}}, {}, {}, {}, false, {}}};
  }
  const ReadLevel root = b.plan(resultTable, q);
  const QString where = b.where(root);
  const QString total = ctx.prefs.countExact
                            ? QStringLiteral("(SELECT count(*) FROM pgrst_call t0 WHERE ") + where + QStringLiteral(")")
                            : QStringLiteral("NULL::bigint");
  // A function returning one composite row gives that object, or 'null' when the row is absent,
  // and is answered as an object whatever Accept said.
  const bool singleRow = fn->returnsRow && !fn->returnsSet;
  QString body;
  if (!fn->returnsRow)
    body = ctx.singular ? QStringLiteral("coalesce((json_agg(s0.pgrst_scalar)->0)::text, '')")
                        : QStringLiteral("coalesce(json_agg(s0.pgrst_scalar), '[]')::text");
  else
    body = singleRow ? QStringLiteral("coalesce((json_agg(s0)->0)::text, 'null')") : bodyExpr(ctx.singular);
  const QString sql = cte + QStringLiteral("SELECT ") + total + QStringLiteral(" AS total, count(*) AS page, ") + body +
                      QStringLiteral(" AS body, ") + kGucs + QStringLiteral(" FROM (SELECT ") + b.selectList(root) +
                      QStringLiteral(" FROM pgrst_call t0 WHERE ") + where + b.orderBy(root) +
                      b.limitOffset(root, ctx.maxRows) + QStringLiteral(") s0");
  const qint64 offset = root.params.offset.value_or(0);
  return inRequestTransaction(ctx, readOnly, [&] {
    const Outcome o = runMain(ctx, sql, params);
    if (singleRow) {
      if (ctx.singular && o.page != 1) throw singularityError(o.page);
      Context object = ctx;
      object.singular = true;
      return respond(object, 200, o, true, {});
    }
    // Sets of rows or scalars go through the same paging, 206 and 416 rules as table reads.
    return finishRead(ctx, o, offset);
  });
}

// ---- request level ------------------------------------------------------------------------------

bool negotiateSingular(const ApiRequest& req) {
  // Media types are checked left to right, and the first recognized one decides; parameters such
  // as q are dropped and not weighed. Example: "text/html, application/json" gives false, while
  // "text/csv" alone gives 406. An empty Accept means an array.
  const QByteArray accept = req.header("accept").trimmed();
  if (accept.isEmpty()) return false;
  for (const QByteArray& raw : accept.split(',')) {
    const QByteArray type = raw.split(';').first().trimmed().toLower();
    if (type == "application/vnd.pgrst.object+json" || type == "application/vnd.pgrst.object") return true;
    if (type == "application/json" || type == "*/*" || type == "application/*") return false;
  }
  throw RestError(406, QStringLiteral("PGRST107"),
                  QStringLiteral("None of these media types are available: ") + QString::fromUtf8(accept));
}

void checkProfile(const ApiRequest& req) {
  // Reads are checked against Accept-Profile and writes against Content-Profile. A missing header
  // passes, and any value other than public is a 406.
  const bool reading = req.method == "GET" || req.method == "HEAD";
  const QByteArray profile = req.header(reading ? "accept-profile" : "content-profile").trimmed();
  if (!profile.isEmpty() && profile != "public")
    throw RestError(406, QStringLiteral("PGRST106"), QStringLiteral("Invalid schema: ") + QString::fromUtf8(profile),
                    QJsonValue::Null, QStringLiteral("Only the following schemas are exposed: public"));
}

[[noreturn]] void unsupportedMethod(const ApiRequest& req) {
  throw RestError(405, QStringLiteral("PGRST117"),
                  QStringLiteral("Unsupported HTTP method: ") + QString::fromUtf8(req.method));
}

// An optional /rest/v1 prefix is removed, so "/rest/v1/items" gives ["items"] and "/rpc/f" gives
// ["rpc", "f"]. The profile, preference and Accept checks run before the table lookup, so their
// errors take precedence over a 404 for an unknown table.
ApiResponse serve(const ApiRequest& req, PgConnection& conn, const SchemaCache& schema, qint64 maxRows) {
  QString path = req.path;
  if (path.startsWith(QLatin1String("/rest/v1"))) path = path.mid(8);
  const QStringList segments = path.split(u'/', Qt::SkipEmptyParts);
  if (segments.isEmpty())
    throw RestError(404, QStringLiteral("PGRST126"), QStringLiteral("Root endpoint metadata is disabled"));
  const bool rpc = segments.size() == 2 && segments[0] == QLatin1String("rpc");
  if (!rpc && segments.size() != 1)
    throw RestError(404, QStringLiteral("PGRST125"), QStringLiteral("Invalid path specified in request URL"));

  checkProfile(req);
  Context ctx{req, conn, schema, parsePreferences(req.header("prefer")), negotiateSingular(req),
              req.caller.role.isEmpty() || req.caller.role == QLatin1String("anon"), maxRows};
  // With handling=strict any unrecognized preference is a 400. Otherwise such preferences are
  // ignored.
  if (ctx.prefs.strict && !ctx.prefs.invalid.isEmpty())
    throw RestError(400, QStringLiteral("PGRST122"), QStringLiteral("Invalid preferences given with handling=strict"),
                    QString(QStringLiteral("Invalid preferences: ") + ctx.prefs.invalid.join(QStringLiteral(", "))));

  const QByteArray& m = req.method;
  if (rpc) {
    if (m != "POST" && m != "GET" && m != "HEAD") unsupportedMethod(req);
    return callFunction(ctx, segments[1]);
  }
  const Table& table = findTable(schema, segments[0]);
  if (m == "GET" || m == "HEAD") return readTable(ctx, table);
  if (m == "POST") return insertRows(ctx, table);
  if (m == "PATCH") return updateRows(ctx, table);
  if (m == "DELETE") return deleteRows(ctx, table);
  unsupportedMethod(req);
}

// Names the catalog may not know yet: a reload is worth one retry.
bool isCatalogMiss(const RestError& e) {
  // Includes the codes raised here by findTable (PGRST205), throwColumnNotFound (PGRST204) and
  // noFunction (PGRST202), plus the database's undefined-column SQLSTATE.
  static const QSet<QString> kCodes{QStringLiteral("PGRST200"), QStringLiteral("PGRST202"), QStringLiteral("PGRST204"),
                                    QStringLiteral("PGRST205"), QStringLiteral("42703")};
  return kCodes.contains(e.code);
}

}  // namespace

RestApi::RestApi() : RestApi(Options{}) {}
RestApi::RestApi(Options options) : m_options(options) {}
RestApi::~RestApi() = default;

// Dropping the cache makes the next handle call load a fresh one.
void RestApi::invalidateSchema() {
  const std::lock_guard lock(m_mutex);
  m_schema.reset();
}

// Loading happens under the lock, so concurrent callers wait for one load. Requests that already
// hold the old shared_ptr keep using that cache until they finish.
std::shared_ptr<const SchemaCache> RestApi::schema(PgConnection& conn, bool reload) {
  const std::lock_guard lock(m_mutex);
  if (!m_schema || reload) m_schema = SchemaCache::load(conn);
  return m_schema;
}

// The cache is copied under the lock and used without it. A request that had to load the cache
// first does not reload again on a catalog miss. Any other request retries serve once with a
// reloaded cache, and a second failure is reported as is.
ApiResponse RestApi::handle(const ApiRequest& req, PgConnection& conn) {
  // A refused bearer never falls back to the anonymous role: the client must learn that its
  // token is bad (and refresh an expired one) instead of reading an empty, anonymous view.
  if (req.tokenRefused()) {
    RestError refused(401, req.tokenExpired ? QStringLiteral("PGRST303") : QStringLiteral("PGRST301"),
                      req.tokenExpired ? QStringLiteral("JWT expired") : req.tokenError);
    refused.headers.append({QByteArrayLiteral("WWW-Authenticate"),
                            req.tokenExpired ? QByteArrayLiteral("Bearer error=\"invalid_token\", "
                                                                 "error_description=\"JWT expired\"")
                                             : QByteArrayLiteral("Bearer error=\"invalid_token\"")});
    return refused.toResponse();
  }
  // Passed to fromPgError so database errors can be reported differently for anonymous callers.
  const bool anonymous = req.caller.role.isEmpty() || req.caller.role == QLatin1String("anon");
  try {
    bool loadedNow = false;
    std::shared_ptr<const SchemaCache> cache;
    {
      const std::lock_guard lock(m_mutex);
      cache = m_schema;
    }
    if (!cache) {
      cache = schema(conn, true);
      loadedNow = true;
    }
    try {
      return serve(req, conn, *cache, m_options.maxRows);
    } catch (const RestError& e) {
      // Rethrown errors reach the outer handlers below; a swallowed catalog miss falls through to
      // the single reload and retry.
      if (loadedNow || !isCatalogMiss(e)) throw;
    }
    cache = schema(conn, true);
    return serve(req, conn, *cache, m_options.maxRows);
  } catch (const RestError& e) {
    return e.toResponse();
  } catch (const PgError& e) {
    return fromPgError(e, anonymous).toResponse();
  }
}

// One RestApi is shared by the route closure, so its schema cache persists across all requests on
// this route.
void install(Backend& backend) {
  auto api = std::make_shared<RestApi>();
  backend.gateway().addRoute("/rest/v1", [api](const ApiRequest& request, PgConnection& db) {
    return api->handle(request, db);
  });
}

}  // namespace novaro::local::rest
