/*
 * Turns a parsed table-API read into PostgreSQL text with positional parameters. ReadBuilder::plan
 * first resolves the requested embeddings against the cached foreign keys. It gives each level an
 * alias t0, t1, and so on, plus its own filters, ordering and paging. selectList, where, orderBy
 * and limitOffset then render that tree, with each embedding becoming a correlated subquery that
 * returns JSON. Identifiers are quoted and every request value goes through SqlParams::bind, which
 * numbers placeholders in call order, so the rendering order fixes the $n numbering.
 */
#include "rest/SqlBuilder.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include "rest/RestError.h"

namespace novaro::local::rest {

// Doubles embedded quotes and wraps the name in quotes, so a"b becomes "a""b" and always reads as
// an identifier, never a keyword or expression.
QString quoteIdent(const QString& name) {
  QString out = name;
  out.replace(u'"', QStringLiteral("\"\""));
  return QStringLiteral("\"") + out + QStringLiteral("\"");
}

// Placeholders are 1-based and follow the order of calls: the first bound value becomes $1, the
// third $3, whatever its position in the text.
QString SqlParams::bind(const QVariant& value) {
  m_values.append(value);
  return QStringLiteral("$") + QString::number(m_values.size());
}

// Reported as a 400 with SQLSTATE 42703 as the code, for example "column posts.titel does not
// exist".
void throwUnknownColumn(const Table& table, const QString& column) {
  throw RestError(400, QStringLiteral("42703"),
                  QStringLiteral("column ") + table.name + QStringLiteral(".") + column + QStringLiteral(" does not exist"));
}

namespace {

// Every table reference is schema-qualified, so the session's search_path plays no part in which
// relation is read.
const QString kPublic = QStringLiteral("\"public\".");

// Decides how a JSON path key is cast: "0" and "-1" become ::int array indexes, while anything
// else, like "1a", becomes a ::text object key.
bool isIndex(const QString& key) {
  static const QRegularExpression re(QStringLiteral("^-?[0-9]+$"));
  return re.match(key).hasMatch();
}

// Cast targets are spliced into SQL, so only plain type spellings pass.
QString checkedType(const QString& type) {
  // Allows letters, digits, underscores and spaces with an optional trailing []. So "double
  // precision" and "int[]" pass, but "numeric(10,2)" or anything with quotes or semicolons is
  // refused.
  static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_ ]*(\\[\\])?$"));
  if (!re.match(type).hasMatch())
    throw RestError::badParameter(QStringLiteral("\"failed to parse select parameter (::") + type + QStringLiteral(")\""),
                                  QStringLiteral("a cast takes a plain type name"));
  return type;
}

QString fmtColumns(const QStringList& cols) { return QStringLiteral("(") + cols.join(QStringLiteral(", ")) + QStringLiteral(")"); }

// manyToOne is true when the parent table holds the foreign key and the embed points at the
// referenced side. It is false when the embedded table references the parent.
struct Candidate {
  const ForeignKey* fk;
  bool manyToOne;
};

// Builds one entry of the ambiguity details, for example {cardinality: many-to-one, embedding:
// orders with customers, relationship: orders_customer_fkey using orders(customer_id) and
// customers(id)}.
QJsonObject describe(const Candidate& c, const QString& from, const QString& to, bool toOne) {
  const QString cardinality = c.manyToOne ? QStringLiteral("many-to-one")
                                          : (toOne ? QStringLiteral("one-to-one") : QStringLiteral("one-to-many"));
  return QJsonObject{
      {QStringLiteral("cardinality"), cardinality},
      {QStringLiteral("embedding"), QString(from + QStringLiteral(" with ") + to)},
      {QStringLiteral("relationship"), QString(c.fk->name + QStringLiteral(" using ") + c.fk->table +
                                               fmtColumns(c.fk->columns) + QStringLiteral(" and ") + c.fk->refTable +
                                               fmtColumns(c.fk->refColumns))}};
}

// Gathers the dotted path of every level, including the root's empty path.
void collectPaths(const ReadLevel& level, QSet<QString>& out) {
  out.insert(level.path);
  for (const ReadLevel& e : level.embeds) collectPaths(e, out);
}

// Operators without a plain SQL symbol fall to null. condition handles In, Is, IsDistinct and the
// full-text operators before it would reach this.
const char* comparison(Op op) {
  switch (op) {
    case Op::Eq: return "=";
    case Op::Neq: return "<>";
    case Op::Gt: return ">";
    case Op::Gte: return ">=";
    case Op::Lt: return "<";
    case Op::Lte: return "<=";
    case Op::Like: return "LIKE";
    case Op::Ilike: return "ILIKE";
    case Op::Match: return "~";
    case Op::Imatch: return "~*";
    case Op::Cs: return "@>";
    case Op::Cd: return "<@";
    case Op::Ov: return "&&";
    case Op::Sl: return "<<";
    case Op::Sr: return ">>";
    case Op::Nxr: return "&<";
    case Op::Nxl: return "&>";
    case Op::Adj: return "-|-";
    default: return nullptr;
  }
}

}  // namespace

// The root always takes alias t0 and the empty path. After embeds resolve, per-path parameters
// whose path names no embedding are refused with PGRST108, quoting only the last segment. For
// example, parameters under author.books without that embed report 'books'.
ReadLevel ReadBuilder::plan(const Table& root, const ParsedQuery& query) {
  ReadLevel level;
  level.table = &root;
  level.alias = QStringLiteral("t0");
  level.items = query.select;
  int counter = 0;
  resolveLevel(level, query, counter);
  QSet<QString> known;
  collectPaths(level, known);
  for (auto it = query.levels.cbegin(); it != query.levels.cend(); ++it) {
    if (known.contains(it.key())) continue;
    const QString name = it.key().section(u'.', -1);
    throw RestError(400, QStringLiteral("PGRST108"),
                    QStringLiteral("'") + name + QStringLiteral("' is not an embedded resource in this request"),
                    QJsonValue::Null,
                    QString(QStringLiteral("Verify that '") + name +
                            QStringLiteral("' is included in the 'select' query parameter.")));
  }
  return level;
}

// Aliases come from one counter shared across the whole tree and are numbered depth-first: for
// select a(b),c the levels get t1, t2, t3 in that order. Each child's relationship is resolved
// before recursing, since its own embeds need child.table as their parent. A path with no
// parameters gets default ones.
void ReadBuilder::resolveLevel(ReadLevel& level, const ParsedQuery& query, int& aliasCounter) {
  level.params = query.levels.value(level.path);
  for (SelectItem& item : level.items) {
    if (item.kind != SelectItem::Kind::Embed) continue;
    ReadLevel child;
    child.alias = QStringLiteral("t") + QString::number(++aliasCounter);
    child.key = item.key();
    child.path = level.path.isEmpty() ? child.key : level.path + QStringLiteral(".") + child.key;
    child.inner = item.inner;
    child.items = item.children;
    resolveEmbed(level, item, child);
    resolveLevel(child, query, aliasCounter);
    level.embeds.push_back(std::move(child));
  }
}

// Collects every foreign key linking the parent table and the requested name in either direction,
// narrows the list by hint, and needs exactly one left.
void ReadBuilder::resolveEmbed(const ReadLevel& parent, SelectItem& item, ReadLevel& child) {
  const QString& src = parent.table->name;
  const QString& target = item.relation;
  QList<Candidate> found;
  for (const ForeignKey& fk : m_schema.foreignKeys()) {
    // A single-column foreign key can also be chosen by its column name. For example, embedding
    // customer_id from orders follows orders(customer_id) to its referenced table.
    const bool byColumn = fk.columns.size() == 1 && fk.columns.first() == target;
    if (fk.table == src && (fk.refTable == target || fk.name == target || byColumn)) found.append({&fk, true});
    if (fk.refTable == src && fk.table == target) found.append({&fk, false});
  }
  // A hint keeps only candidates whose constraint name matches it, or whose one-column key on
  // either side equals it.
  if (!item.hint.isEmpty()) {
    QList<Candidate> hinted;
    for (const Candidate& c : found) {
      const QStringList single{item.hint};
      if (c.fk->name == item.hint || c.fk->columns == single || c.fk->refColumns == single) hinted.append(c);
    }
    found = hinted;
  }
  if (found.isEmpty()) {
    throw RestError(400, QStringLiteral("PGRST200"),
                    QStringLiteral("Could not find a relationship between '") + src + QStringLiteral("' and '") + target +
                        QStringLiteral("' in the schema cache"),
                    QString(QStringLiteral("Searched for a foreign key relationship between '") + src +
                            QStringLiteral("' and '") + target +
                            (item.hint.isEmpty() ? QString() : QString(QStringLiteral("' using the hint '") + item.hint)) +
                            QStringLiteral("' in the schema 'public', but no matches were found.")));
  }
  const auto targetTable = [&](const Candidate& c) { return m_schema.table(c.manyToOne ? c.fk->refTable : c.fk->table); };
  // Many-to-one always gives a single row. The reverse direction is one-to-one only when the
  // referencing columns form a unique key on the embedded table.
  const auto toOne = [&](const Candidate& c) {
    const Table* t = targetTable(c);
    return c.manyToOne || (t && t->isUnique(c.fk->columns));
  };
  // Ambiguity is reported with status 300 and one hint per candidate in the form
  // target!constraint, for example 'customers!orders_billing_fkey'.
  if (found.size() > 1) {
    QJsonArray details;
    QStringList hints;
    for (const Candidate& c : found) {
      details.append(describe(c, src, target, toOne(c)));
      hints.append(QStringLiteral("'") + target + QStringLiteral("!") + c.fk->name + QStringLiteral("'"));
    }
    throw RestError(300, QStringLiteral("PGRST201"),
                    QStringLiteral("Could not embed because more than one relationship was found for '") + src +
                        QStringLiteral("' and '") + target + QStringLiteral("'"),
                    details,
                    QString(QStringLiteral("Try changing '") + target + QStringLiteral("' to one of the following: ") +
                            hints.join(QStringLiteral(", ")) +
                            QStringLiteral(". Find the desired relationship in the 'details' key.")));
  }
  const Candidate c = found.first();
  child.table = targetTable(c);
  // Raised when the chosen relationship names a table that is not among the cached relations.
  if (!child.table) throw RestError(500, QStringLiteral("PGRST002"), QStringLiteral("Schema cache is inconsistent"));
  child.toOne = toOne(c);
  QStringList conditions;
  // Columns pair by position. For orders(customer_id) referencing customers(id), embedding
  // customers from orders with child alias t1 gives t1."id" = t0."customer_id". Embedding orders
  // from customers gives t1."customer_id" = t0."id".
  for (qsizetype i = 0; i < c.fk->columns.size(); ++i) {
    const QString& childCol = c.manyToOne ? c.fk->refColumns[i] : c.fk->columns[i];
    const QString& parentCol = c.manyToOne ? c.fk->columns[i] : c.fk->refColumns[i];
    conditions.append(child.alias + QStringLiteral(".") + quoteIdent(childCol) + QStringLiteral(" = ") + parent.alias +
                      QStringLiteral(".") + quoteIdent(parentCol));
  }
  child.join = conditions.join(QStringLiteral(" AND "));
}

// Rejects a name that is not a column of the level's table before any SQL is written. A path like
// data->a->>0 renders as (t0."data"->$1::text->>$2::int), with the keys bound as parameters; a
// bare column is left unparenthesized.
QString ReadBuilder::fieldSql(const ReadLevel& level, const Field& field) {
  if (!level.table->column(field.name)) throwUnknownColumn(*level.table, field.name);
  QString sql = level.alias + QStringLiteral(".") + quoteIdent(field.name);
  if (field.path.isEmpty()) return sql;
  for (const JsonStep& step : field.path) {
    sql += step.asText ? QStringLiteral("->>") : QStringLiteral("->");
    sql += m_params.bind(step.key) + (isIndex(step.key) ? QStringLiteral("::int") : QStringLiteral("::text"));
  }
  return QStringLiteral("(") + sql + QStringLiteral(")");
}

QString ReadBuilder::selectList(const ReadLevel& level) {
  QStringList parts;
  size_t embedIndex = 0;
  // Embed items consume level.embeds in step. This lines up because resolveLevel pushed one child
  // per Embed item, in this same item order.
  for (const SelectItem& item : level.items) {
    switch (item.kind) {
      case SelectItem::Kind::Star:
        for (const Column& c : level.table->columns)
          parts.append(level.alias + QStringLiteral(".") + quoteIdent(c.name));
        break;
      case SelectItem::Kind::Column: {
        QString expr = fieldSql(level, item.field);
        if (!item.cast.isEmpty())
          expr = QStringLiteral("CAST(") + expr + QStringLiteral(" AS ") + checkedType(item.cast) + QStringLiteral(")");
        parts.append(expr + QStringLiteral(" AS ") + quoteIdent(item.key()));
        break;
      }
      case SelectItem::Kind::Embed:
        parts.append(embedValue(level.embeds[embedIndex++]) + QStringLiteral(" AS ") + quoteIdent(item.key()));
        break;
    }
  }
  return parts.join(QStringLiteral(", "));
}

// The child's rows come from a correlated subquery joined to the parent alias, filtered, ordered
// and paged with no row cap. Its wrapper alias swaps the leading t for s, so t3 becomes s3. A
// to-one embed yields one JSON object, or null when no row matches. A to-many embed aggregates
// into a JSON array, and coalesce turns no rows into [].
QString ReadBuilder::embedValue(const ReadLevel& e) {
  const QString rows = QStringLiteral("SELECT ") + selectList(e) + QStringLiteral(" FROM ") + kPublic +
                       quoteIdent(e.table->name) + QStringLiteral(" ") + e.alias + QStringLiteral(" WHERE ") + e.join +
                       QStringLiteral(" AND ") + where(e) + orderBy(e) + limitOffset(e, 0);
  const QString s = QStringLiteral("s") + e.alias.mid(1);
  if (e.toOne)
    return QStringLiteral("(SELECT row_to_json(") + s + QStringLiteral(") FROM (") + rows + QStringLiteral(") ") + s +
           QStringLiteral(")");
  return QStringLiteral("coalesce((SELECT json_agg(") + s + QStringLiteral(") FROM (") + rows + QStringLiteral(") ") + s +
         QStringLiteral("), '[]'::json)");
}

// Applies the child's own filters too, so an inner embed or an is-null test on an embed respects
// them.
QString ReadBuilder::embedExists(const ReadLevel& e) {
  return QStringLiteral("EXISTS (SELECT 1 FROM ") + kPublic + quoteIdent(e.table->name) + QStringLiteral(" ") + e.alias +
         QStringLiteral(" WHERE ") + e.join + QStringLiteral(" AND ") + where(e) + QStringLiteral(")");
}

// Returns the literal true when there is nothing to test, so callers can always splice the result
// after AND. Inner embeds add an EXISTS, so parent rows without a matching child drop out.
QString ReadBuilder::where(const ReadLevel& level) {
  QStringList conditions;
  for (const Filter& f : level.params.filters) conditions.append(condition(level, f));
  for (const ReadLevel& e : level.embeds)
    if (e.inner) conditions.append(embedExists(e));
  return conditions.isEmpty() ? QStringLiteral("true") : conditions.join(QStringLiteral(" AND "));
}

QString ReadBuilder::condition(const ReadLevel& level, const Filter& f) {
  // And/Or groups recurse over their children and are wrapped in parentheses; negation applies to
  // the whole group.
  if (f.kind != Filter::Kind::Condition) {
    QStringList parts;
    for (const Filter& child : f.children) parts.append(condition(level, child));
    const QString joined = QStringLiteral("(") +
                           parts.join(f.kind == Filter::Kind::Or ? QStringLiteral(" OR ") : QStringLiteral(" AND ")) +
                           QStringLiteral(")");
    return f.negated ? QStringLiteral("NOT ") + joined : joined;
  }
  // A filter whose name matches an embedding's key tests whether that embedding exists instead of
  // testing a column.
  if (f.field.path.isEmpty()) {
    for (const ReadLevel& e : level.embeds) {
      if (e.key != f.field.name) continue;
      const bool nullCheck =
          f.op == Op::Is && (f.value == QLatin1String("null") || f.value == QLatin1String("not_null"));
      if (!nullCheck)
        throw RestError(400, QStringLiteral("PGRST120"),
                        QStringLiteral("Bad operator on the '") + e.key + QStringLiteral("' embedded resource"),
                        QStringLiteral("Only is null or not is null filters are allowed on embedded resources"));
      // The comparison folds negation in: is.null gives NOT EXISTS, not.is.null gives EXISTS,
      // is.not_null gives EXISTS, and not.is.not_null gives NOT EXISTS. This return also skips the
      // generic NOT at the end.
      const bool wantsNull = (f.value == QLatin1String("null")) != f.negated;
      const QString exists = embedExists(e);
      return wantsNull ? QStringLiteral("NOT ") + exists : exists;
    }
  }
  const QString expr = fieldSql(level, f.field);
  QString body;
  switch (f.op) {
    case Op::In: {
      // An empty in() list matches no row, so it is rendered as false rather than as an invalid IN
      // ().
      if (f.values.isEmpty()) {
        body = QStringLiteral("false");
        break;
      }
      QStringList placeholders;
      for (const QString& v : f.values) placeholders.append(m_params.bind(v));
      body = expr + QStringLiteral(" IN (") + placeholders.join(QStringLiteral(", ")) + QStringLiteral(")");
      break;
    }
    case Op::Is: {
      static const QHash<QString, QString> kIs{{QStringLiteral("null"), QStringLiteral("IS NULL")},
                                                {QStringLiteral("not_null"), QStringLiteral("IS NOT NULL")},
                                                {QStringLiteral("true"), QStringLiteral("IS TRUE")},
                                                {QStringLiteral("false"), QStringLiteral("IS FALSE")},
                                                {QStringLiteral("unknown"), QStringLiteral("IS UNKNOWN")}};
      // The IS keyword comes from this fixed table, not from the request text, so nothing is bound
      // here.
      body = expr + QStringLiteral(" ") + kIs.value(f.value);
      break;
    }
    case Op::IsDistinct:
      body = expr + QStringLiteral(" IS DISTINCT FROM ") + m_params.bind(f.value);
      break;
    case Op::Fts: case Op::Plfts: case Op::Phfts: case Op::Wfts: {
      const QString fn = f.op == Op::Fts     ? QStringLiteral("to_tsquery")
                         : f.op == Op::Plfts ? QStringLiteral("plainto_tsquery")
                         : f.op == Op::Phfts ? QStringLiteral("phraseto_tsquery")
                                             : QStringLiteral("websearch_to_tsquery");
      // The optional language is bound and cast to regconfig. So language english with value cat
      // renders as col @@ to_tsquery($1::regconfig, $2), because the language is bound first.
      const QString lang = f.language.isEmpty() ? QString() : m_params.bind(f.language) + QStringLiteral("::regconfig, ");
      body = expr + QStringLiteral(" @@ ") + fn + QStringLiteral("(") + lang + m_params.bind(f.value) + QStringLiteral(")");
      break;
    }
    default: {
      QString value = f.value;
      // LIKE patterns accept * as the wildcard, so a*b becomes a%b.
      if (f.op == Op::Like || f.op == Op::Ilike) value.replace(u'*', u'%');
      const QString op = QString::fromLatin1(comparison(f.op));
      // With a quantifier, the single bound value goes inside ANY(...) or ALL(...), for example
      // col = ANY($1).
      if (f.quantifier == Quantifier::None) {
        body = expr + QStringLiteral(" ") + op + QStringLiteral(" ") + m_params.bind(value);
      } else {
        const QString q = f.quantifier == Quantifier::Any ? QStringLiteral("ANY") : QStringLiteral("ALL");
        body = expr + QStringLiteral(" ") + op + QStringLiteral(" ") + q + QStringLiteral("(") + m_params.bind(value) +
               QStringLiteral(")");
      }
    }
  }
  return f.negated ? QStringLiteral("NOT (") + body + QStringLiteral(")") : body;
}

QString ReadBuilder::orderBy(const ReadLevel& level) {
  // No order, or an empty one, adds nothing. Every term states ASC or DESC, and NULLS FIRST or
  // NULLS LAST appears only when the request set it.
  if (!level.params.order || level.params.order->isEmpty()) return {};
  QStringList terms;
  for (const OrderTerm& t : *level.params.order) {
    QString term = fieldSql(level, t.field) + (t.descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
    if (t.nullsFirst) term += *t.nullsFirst ? QStringLiteral(" NULLS FIRST") : QStringLiteral(" NULLS LAST");
    terms.append(term);
  }
  return QStringLiteral(" ORDER BY ") + terms.join(QStringLiteral(", "));
}

// cap limits the requested limit: with cap 1000, limit 5000 becomes 1000, no limit becomes 1000,
// and limit 10 stays 10. Cap 0 leaves the request's limit as it is. OFFSET is written only when
// above zero, and both numbers are bound as text.
QString ReadBuilder::limitOffset(const ReadLevel& level, qint64 cap) {
  std::optional<qint64> limit = level.params.limit;
  if (cap > 0) limit = limit ? std::min(*limit, cap) : cap;
  QString sql;
  if (limit) sql += QStringLiteral(" LIMIT ") + m_params.bind(QString::number(*limit));
  if (level.params.offset && *level.params.offset > 0)
    sql += QStringLiteral(" OFFSET ") + m_params.bind(QString::number(*level.params.offset));
  return sql;
}

}  // namespace novaro::local::rest
