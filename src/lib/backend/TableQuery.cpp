/*
 * Builds table-API requests for one table through a chained builder and runs them through
 * SupabaseClient::sendRest. Builder calls write filters, select, order, limit and range into
 * m_query, set the method and body, and record return, upsert, count and single choices. request()
 * turns that state into an HttpRequest against the REST base URL. execute sends it, maps failures
 * through restError, and fills status, data and count; for maybeSingle it reduces the array answer
 * to one row or null. executeBody sends the same request but returns the raw body instead.
 */
#include "lib/backend/TableQuery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "lib/backend/SupabaseClient.h"
#include "lib/util/Errors.h"

namespace novaro::backend {

namespace {

// Maps the value to the keyword written after "is."; a value outside the listed enumerators falls
// back to "null".
QString isName(IsValue value) {
  switch (value) {
    case IsValue::Null: return QStringLiteral("null");
    case IsValue::NotNull: return QStringLiteral("not_null");
    case IsValue::True: return QStringLiteral("true");
    case IsValue::False: return QStringLiteral("false");
    case IsValue::Unknown: return QStringLiteral("unknown");
  }
  return QStringLiteral("null");
}

// None, or any unlisted value, gives an empty string; request() calls this only when the mode is
// not None.
QString countName(CountMode mode) {
  switch (mode) {
    case CountMode::Exact: return QStringLiteral("exact");
    case CountMode::Planned: return QStringLiteral("planned");
    case CountMode::Estimated: return QStringLiteral("estimated");
    case CountMode::None: break;
  }
  return {};
}

// The column names of a bulk insert: the union of keys, in first-seen order, quoted.
QString columnsOf(const QJsonArray& rows) {
  // QJsonObject iterates its keys in sorted order, so [{"b":1,"a":2},{"c":3}] gives "a","b","c". A
  // key containing a double quote has that quote doubled, and non-object rows add nothing.
  QStringList names;
  QSet<QString> seen;
  for (const QJsonValue& row : rows) {
    const QJsonObject object = row.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
      if (seen.contains(it.key())) continue;
      seen.insert(it.key());
      QString quoted = it.key();
      quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
      names.append(QLatin1Char('"') + quoted + QLatin1Char('"'));
    }
  }
  return names.join(QLatin1Char(','));
}

std::optional<qint64> countFromContentRange(const QByteArray& header) {
  const qsizetype slash = header.lastIndexOf('/');
  if (slash < 0) return std::nullopt;
  bool ok = false;
  const qint64 total = header.mid(slash + 1).toLongLong(&ok);
  return ok ? std::optional<qint64>(total) : std::nullopt;
}

}  // namespace

TableQuery::TableQuery(SupabaseClient* client, QString table) : m_client(client), m_table(std::move(table)) {}

// Gives the operator keyword used in a filter operand; a value outside the listed enumerators
// falls back to "eq".
QString TableQuery::opName(FilterOp op) {
  switch (op) {
    case FilterOp::Eq: return QStringLiteral("eq");
    case FilterOp::Neq: return QStringLiteral("neq");
    case FilterOp::Gt: return QStringLiteral("gt");
    case FilterOp::Gte: return QStringLiteral("gte");
    case FilterOp::Lt: return QStringLiteral("lt");
    case FilterOp::Lte: return QStringLiteral("lte");
    case FilterOp::Like: return QStringLiteral("like");
    case FilterOp::Ilike: return QStringLiteral("ilike");
    case FilterOp::Is: return QStringLiteral("is");
    case FilterOp::In: return QStringLiteral("in");
  }
  return QStringLiteral("eq");
}

QString TableQuery::cleanSelect(const QString& columns) {
  // Blanks outside double quotes mean nothing to the table API; drop them.
  QString out;
  // The quote flag toggles on each double quote, so spaces inside a quoted name survive: ` a, "b
  // c" ` becomes `a,"b c"`. Empty or blank-only input becomes "*".
  bool quoted = false;
  for (const QChar c : columns) {
    if (c.isSpace() && !quoted) continue;
    if (c == QLatin1Char('"')) quoted = !quoted;
    out += c;
  }
  return out.isEmpty() ? QStringLiteral("*") : out;
}

// An element of an in(...) list stays bare unless it is empty, starts or ends with whitespace, or
// contains one of , ( ) " . : \. Otherwise it is wrapped in double quotes with backslashes and
// quotes escaped, so `a,b` becomes `"a,b"`, `x"y` becomes `"x\"y"` and `abc` stays as it is.
QString TableQuery::listElement(const QString& value) {
  static const QString special = QStringLiteral(",()\".:\\");
  bool needsQuotes = value.isEmpty() || value.front().isSpace() || value.back().isSpace();
  for (const QChar c : value) {
    if (special.contains(c)) {
      needsQuotes = true;
      break;
    }
  }
  // A bare null would read as SQL NULL in some versions; quoted it is the text.
  if (value.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0) needsQuotes = true;
  if (!needsQuotes) return value;
  QString escaped;
  escaped.reserve(value.size() + 2);
  for (const QChar c : value) {
    if (c == QLatin1Char('\\') || c == QLatin1Char('"')) escaped += QLatin1Char('\\');
    escaped += c;
  }
  return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// Each element is quoted separately, so {"a", "1.5"} becomes (a,"1.5") because only the second
// contains a dot.
QString TableQuery::listOperand(const QStringList& values) {
  QStringList elements;
  elements.reserve(values.size());
  for (const QString& value : values) elements.append(listElement(value));
  return QLatin1Char('(') + elements.join(QLatin1Char(',')) + QLatin1Char(')');
}

// Filters go through add, while select, limit, offset and order use set on their keys.
void TableQuery::addOperation(const QString& column, const QString& operand) { m_query.add(column, operand); }

TableQuery& TableQuery::select(const QString& columns) {
  m_query.set(QStringLiteral("select"), cleanSelect(columns));
  // After insert, update or delete, a select asks the server to return the affected rows. insert,
  // update and remove also check for an existing select, so either call order sets m_returnRows.
  if (m_method != Method::Get) m_returnRows = true;
  return *this;
}

TableQuery& TableQuery::insert(const QJsonValue& rows) {
  m_method = Method::Post;
  m_body = rows;
  // For an array body, the columns parameter lists every key found across the rows, built by
  // columnsOf.
  if (rows.isArray()) m_query.set(QStringLiteral("columns"), columnsOf(rows.toArray()));
  if (m_query.value(QStringLiteral("select"))) m_returnRows = true;
  return *this;
}

TableQuery& TableQuery::upsert(const QJsonValue& rows, const UpsertOptions& options) {
  // insert sets the method, body, columns and return flag; upsert adds the conflict handling on
  // top.
  insert(rows);
  m_upsert = true;
  m_upsertOptions = options;
  // on_conflict passes through cleanSelect, so "a, b" is sent as "a,b".
  if (!options.onConflict.isEmpty()) m_query.set(QStringLiteral("on_conflict"), cleanSelect(options.onConflict));
  return *this;
}

TableQuery& TableQuery::update(const QJsonObject& values) {
  m_method = Method::Patch;
  m_body = values;
  if (m_query.value(QStringLiteral("select"))) m_returnRows = true;
  return *this;
}

TableQuery& TableQuery::remove() {
  m_method = Method::Delete;
  if (m_query.value(QStringLiteral("select"))) m_returnRows = true;
  return *this;
}

TableQuery& TableQuery::filter(const QString& column, FilterOp op, const FilterValue& value) {
  // An In filter given one value becomes a one-element list, and listElement quotes its text when
  // needed. Other operators put the value text in raw after "<op>.".
  if (op == FilterOp::In) return in(column, QStringList{value.text()});
  addOperation(column, opName(op) + QLatin1Char('.') + value.text());
  return *this;
}

TableQuery& TableQuery::is(const QString& column, IsValue value) {
  addOperation(column, QStringLiteral("is.") + isName(value));
  return *this;
}

TableQuery& TableQuery::in(const QString& column, const QStringList& values) {
  addOperation(column, QStringLiteral("in.") + listOperand(values));
  return *this;
}

// Converts each FilterValue to its text, then follows the same path as the string-list overload.
TableQuery& TableQuery::in(const QString& column, const QList<FilterValue>& values) {
  QStringList texts;
  texts.reserve(values.size());
  for (const FilterValue& value : values) texts.append(value.text());
  return in(column, texts);
}

TableQuery& TableQuery::notFilter(const QString& column, FilterOp op, const FilterValue& value) {
  if (op == FilterOp::In) return notIn(column, QStringList{value.text()});
  // The operand is the same as filter's with "not." in front, for example "not.eq.<text>".
  addOperation(column, QStringLiteral("not.") + opName(op) + QLatin1Char('.') + value.text());
  return *this;
}

TableQuery& TableQuery::notIs(const QString& column, IsValue value) {
  addOperation(column, QStringLiteral("not.is.") + isName(value));
  return *this;
}

TableQuery& TableQuery::notIn(const QString& column, const QStringList& values) {
  addOperation(column, QStringLiteral("not.in.") + listOperand(values));
  return *this;
}

// Repeated calls append terms: ordering by a ascending and then by b descending gives
// "a.asc,b.desc". A referenced table uses the "<table>.order" key, and an unset nullsFirst adds no
// nulls term.
TableQuery& TableQuery::order(const QString& column, const OrderOptions& options) {
  const QString key =
      options.referencedTable.isEmpty() ? QStringLiteral("order") : options.referencedTable + QStringLiteral(".order");
  QString term = column + (options.ascending ? QStringLiteral(".asc") : QStringLiteral(".desc"));
  if (options.nullsFirst) term += *options.nullsFirst ? QStringLiteral(".nullsfirst") : QStringLiteral(".nullslast");
  const auto existing = m_query.value(key);
  m_query.set(key, existing ? *existing + QLatin1Char(',') + term : term);
  return *this;
}

// set replaces any earlier limit for the same key, including one written by range.
TableQuery& TableQuery::limit(int count, const QString& referencedTable) {
  m_query.set(referencedTable.isEmpty() ? QStringLiteral("limit") : referencedTable + QStringLiteral(".limit"),
              QString::number(count));
  return *this;
}

// Both bounds are inclusive, so range(10, 19) sets offset=10 and limit=10.
TableQuery& TableQuery::range(int from, int to, const QString& referencedTable) {
  const QString prefix = referencedTable.isEmpty() ? QString() : referencedTable + QLatin1Char('.');
  m_query.set(prefix + QStringLiteral("offset"), QString::number(from));
  m_query.set(prefix + QStringLiteral("limit"), QString::number(to - from + 1));
  return *this;
}

TableQuery& TableQuery::count(CountMode mode) {
  m_count = mode;
  return *this;
}

// single and maybeSingle exclude each other; whichever is called last wins.
TableQuery& TableQuery::single() {
  m_single = true;
  m_maybeSingle = false;
  return *this;
}

TableQuery& TableQuery::maybeSingle() {
  m_maybeSingle = true;
  m_single = false;
  return *this;
}

HttpRequest TableQuery::request(const QUrl& restBase) const {
  HttpRequest request;
  switch (m_method) {
    case Method::Get: request.method = "GET"; break;
    case Method::Post: request.method = "POST"; break;
    case Method::Patch: request.method = "PATCH"; break;
    case Method::Delete: request.method = "DELETE"; break;
  }
  QUrl url = restBase;
  url.setPath(restBase.path() + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(m_table)),
              QUrl::TolerantMode);
  request.url = m_query.applyTo(url);

  QStringList prefer;
  // Every write sends either return=representation or return=minimal; GET sends neither.
  if (m_method != Method::Get) prefer.append(m_returnRows ? QStringLiteral("return=representation") : QStringLiteral("return=minimal"));
  if (m_upsert)
    prefer.append(m_upsertOptions.ignoreDuplicates ? QStringLiteral("resolution=ignore-duplicates")
                                                   : QStringLiteral("resolution=merge-duplicates"));
  // Upserts fill missing columns from their defaults unless defaultToNull is set.
  if (m_upsert && !m_upsertOptions.defaultToNull) prefer.append(QStringLiteral("missing=default"));
  if (m_count != CountMode::None) prefer.append(QStringLiteral("count=") + countName(m_count));
  // The chosen parts are joined with commas, so an insert with a select and an exact count sends
  // "return=representation,count=exact".
  if (!prefer.isEmpty()) request.setHeader("Prefer", prefer.join(QLatin1Char(',')).toUtf8());
  // Only single asks the server for one object. maybeSingle keeps the plain JSON array and is
  // reduced on the client in execute.
  if (m_single) request.setHeader("Accept", "application/vnd.pgrst.object+json");
  else request.setHeader("Accept", "application/json");
  // Only POST and PATCH carry a body. An array body is sent as an array, and any other value is
  // sent in its object form.
  if (m_method == Method::Post || m_method == Method::Patch) {
    request.setHeader("Content-Type", "application/json");
    request.body = m_body.isArray() ? QJsonDocument(m_body.toArray()).toJson(QJsonDocument::Compact)
                                    : QJsonDocument(m_body.toObject()).toJson(QJsonDocument::Compact);
  }
  return request;
}

QCoro::Task<QueryResult> TableQuery::execute() const {
  // Everything from `this` is read before the first suspension: the builder is usually a
  // temporary of the caller's full expression.
  if (!m_client) throw Error(QStringLiteral("query has no client"));
  SupabaseClient* client = m_client;
  HttpRequest request = this->request(client->restUrl());
  const bool maybeSingle = m_maybeSingle;
  const bool wantsCount = m_count != CountMode::None;

  const HttpResponse response = co_await client->sendRest(std::move(request));
  // restError maps the failure through error_mapping::fromRest.
  if (!response.isSuccess()) throw client->restError(response);
  QueryResult result;
  result.status = response.status;
  result.data = response.json();
  // The count is the total from Content-Range; it is nullopt when that header is missing or shows
  // "*".
  if (wantsCount) result.count = countFromContentRange(response.header("Content-Range"));
  // With maybeSingle, more than one row throws a 406 error with code PGRST116, no rows give null,
  // and exactly one row becomes the data.
  if (maybeSingle) {
    const QJsonArray rows = result.data.toArray();
    if (rows.size() > 1)
      throw BackendError(406, QStringLiteral("PGRST116"), QStringLiteral("Cannot coerce the result to a single JSON object"),
                         {}, QStringLiteral("Results contain %1 rows, application/vnd.pgrst.object+json requires 1 row").arg(rows.size()));
    result.data = rows.isEmpty() ? QJsonValue(QJsonValue::Null) : rows.first();
  }
  co_return result;
}

// Builds the request before the only suspension, as execute does. It ignores count and maybeSingle
// and returns the undecoded body.
QCoro::Task<QByteArray> TableQuery::executeBody() const {
  if (!m_client) throw Error(QStringLiteral("query has no client"));
  SupabaseClient* client = m_client;
  HttpRequest request = this->request(client->restUrl());
  const HttpResponse response = co_await client->sendRest(std::move(request));
  if (!response.isSuccess()) throw client->restError(response);
  co_return response.body;
}

}  // namespace novaro::backend
