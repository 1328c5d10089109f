/*
 * Builds an in-memory, read-only catalog of the public schema from three PostgreSQL catalog
 * queries. The queries return relations with their columns and unique keys, foreign keys between
 * public relations, and functions with their parameters. load runs them in that order on the given
 * connection and fills the private maps. The cache is then handed out as a shared pointer to
 * const, so the pointers that table and functions return stay valid while that pointer is held.
 * Lookup is by exact name; an unknown name yields null or an empty list.
 */
#include "rest/SchemaCache.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "core/PgConnection.h"

namespace novaro::local::rest {

namespace {

// Each query returns one JSON document so that arrays of names arrive without text parsing.
const char* const kTablesSql = R"sql(
select coalesce(json_agg(json_build_object(
  'name', c.relname,
  'kind', c.relkind,
  'columns', (select coalesce(json_agg(json_build_object(
                 'name', a.attname,
                 'type', format_type(a.atttypid, a.atttypmod),
                 -- identity columns draw from their sequence when a default is asked for
                 'default', coalesce(pg_get_expr(d.adbin, d.adrelid),
                                     case when a.attidentity <> '' then format('nextval(%L::regclass)',
                                       pg_get_serial_sequence(format('%I.%I', n.nspname, c.relname), a.attname)) end),
                 'identity', a.attidentity <> '' or a.attgenerated <> '') order by a.attnum), '[]')
              from pg_attribute a
              left join pg_attrdef d on d.adrelid = a.attrelid and d.adnum = a.attnum
              where a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped),
  'keys', (select coalesce(json_agg(json_build_object(
              'primary', k.contype = 'p',
              'columns', (select json_agg(a.attname order by u.ord)
                          from unnest(k.conkey) with ordinality u(attnum, ord)
                          join pg_attribute a on a.attrelid = k.conrelid and a.attnum = u.attnum))), '[]')
           from pg_constraint k where k.conrelid = c.oid and k.contype in ('p', 'u'))
)), '[]')::text
from pg_class c join pg_namespace n on n.oid = c.relnamespace
where n.nspname = 'public' and c.relkind in ('r', 'p', 'v', 'm', 'f')
)sql";

// Only constraints whose referencing and referenced tables both sit in public are listed. Column
// lists keep the constraint's own order through with ordinality, so columns[i] pairs with
// refColumns[i].
const char* const kForeignKeysSql = R"sql(
select coalesce(json_agg(json_build_object(
  'name', k.conname,
  'table', c.relname,
  'refTable', r.relname,
  'columns', (select json_agg(a.attname order by u.ord) from unnest(k.conkey) with ordinality u(attnum, ord)
              join pg_attribute a on a.attrelid = k.conrelid and a.attnum = u.attnum),
  'refColumns', (select json_agg(a.attname order by u.ord) from unnest(k.confkey) with ordinality u(attnum, ord)
                 join pg_attribute a on a.attrelid = k.confrelid and a.attnum = u.attnum)
)), '[]')::text
from pg_constraint k
join pg_class c on c.oid = k.conrelid join pg_namespace cn on cn.oid = c.relnamespace
join pg_class r on r.oid = k.confrelid join pg_namespace rn on rn.oid = r.relnamespace
where k.contype = 'f' and cn.nspname = 'public' and rn.nspname = 'public'
)sql";

// Parameter types come from proallargtypes when the function has any non-IN argument, and
// otherwise from proargtypes. A null proargmodes means every argument is plain IN, hence the 'i'
// fallback. prokind 'f' keeps plain functions only.
const char* const kFunctionsSql = R"sql(
select coalesce(json_agg(json_build_object(
  'name', p.proname,
  'defaults', p.pronargdefaults,
  'returnType', format_type(p.prorettype, null),
  'returnsSet', p.proretset,
  'returnsVoid', p.prorettype = 'void'::regtype,
  'returnsRow', t.typtype = 'c' or p.prorettype = 'record'::regtype,
  'rowTable', (select rc.relname from pg_class rc join pg_namespace rn on rn.oid = rc.relnamespace
               where rc.oid = t.typrelid and rn.nspname = 'public' and rc.relkind in ('r', 'p', 'v', 'm', 'f')),
  'params', (select coalesce(json_agg(json_build_object(
                'name', coalesce(p.proargnames[u.ord], ''),
                'type', format_type(u.typ, null),
                'mode', coalesce(p.proargmodes[u.ord], 'i')) order by u.ord), '[]')
             from unnest(coalesce(p.proallargtypes, p.proargtypes::oid[])) with ordinality u(typ, ord))
)), '[]')::text
from pg_proc p join pg_namespace n on n.oid = p.pronamespace join pg_type t on t.oid = p.prorettype
where n.nspname = 'public' and p.prokind = 'f'
)sql";

// Each catalog query yields one row with one JSON text column. If that text is not a JSON array,
// QJsonDocument gives an empty array and that section loads nothing.
QJsonArray jsonArray(PgConnection& conn, const char* sql) {
  const PgResult r = conn.exec(QString::fromUtf8(sql));
  return QJsonDocument::fromJson(r.bytes(0, 0)).array();
}

// Non-string elements become empty strings, and a null or non-array value gives an empty list.
QStringList strings(const QJsonValue& v) {
  QStringList out;
  for (const QJsonValue& s : v.toArray()) out.append(s.toString());
  return out;
}

}  // namespace

// Linear scan in catalog column order. The returned pointer points into this Table's own column
// list.
const Column* Table::column(const QString& n) const {
  for (const Column& c : columns)
    if (c.name == n) return &c;
  return nullptr;
}

// Matches ignoring order but requiring the same count. So {b, a} is unique when a key {a, b}
// exists, while {a} alone is not unique against that two-column key.
bool Table::isUnique(const QStringList& cols) const {
  for (const QStringList& key : uniqueKeys) {
    if (key.size() != cols.size()) continue;
    bool all = true;
    for (const QString& c : cols) all = all && key.contains(c);
    if (all) return true;
  }
  return false;
}

std::shared_ptr<const SchemaCache> SchemaCache::load(PgConnection& conn) {
  auto cache = std::make_shared<SchemaCache>();
  for (const QJsonValue& tv : jsonArray(conn, kTablesSql)) {
    const QJsonObject t = tv.toObject();
    Table table;
    table.name = t.value(QStringLiteral("name")).toString();
    const QString kind = t.value(QStringLiteral("kind")).toString();
    // Materialized views ('m') are the only listed relation kind left non-insertable.
    table.insertable = kind == QLatin1String("r") || kind == QLatin1String("p") || kind == QLatin1String("v") ||
                       kind == QLatin1String("f");
    for (const QJsonValue& cv : t.value(QStringLiteral("columns")).toArray()) {
      const QJsonObject c = cv.toObject();
      Column col;
      col.name = c.value(QStringLiteral("name")).toString();
      col.type = c.value(QStringLiteral("type")).toString();
      col.defaultExpr = c.value(QStringLiteral("default")).toString();
      // Identity and generated columns count as having a default even when no expression text came
      // back.
      col.hasDefault = !col.defaultExpr.isEmpty() || c.value(QStringLiteral("identity")).toBool();
      table.columns.append(col);
    }
    for (const QJsonValue& kv : t.value(QStringLiteral("keys")).toArray()) {
      const QJsonObject k = kv.toObject();
      const QStringList cols = strings(k.value(QStringLiteral("columns")));
      // Every key, primary or unique, goes into uniqueKeys; the primary one is also kept
      // separately as primaryKey.
      table.uniqueKeys.append(cols);
      if (k.value(QStringLiteral("primary")).toBool()) table.primaryKey = cols;
    }
    cache->m_tables.insert(table.name, table);
  }
  for (const QJsonValue& fv : jsonArray(conn, kForeignKeysSql)) {
    const QJsonObject f = fv.toObject();
    cache->m_foreignKeys.append(ForeignKey{f.value(QStringLiteral("name")).toString(),
                                           f.value(QStringLiteral("table")).toString(),
                                           strings(f.value(QStringLiteral("columns"))),
                                           f.value(QStringLiteral("refTable")).toString(),
                                           strings(f.value(QStringLiteral("refColumns")))});
  }
  // Overloads share a name, so each name maps to a list of signatures in catalog order.
  for (const QJsonValue& pv : jsonArray(conn, kFunctionsSql)) {
    const QJsonObject p = pv.toObject();
    Function fn;
    fn.name = p.value(QStringLiteral("name")).toString();
    fn.defaults = p.value(QStringLiteral("defaults")).toInt();
    fn.returnType = p.value(QStringLiteral("returnType")).toString();
    fn.returnsSet = p.value(QStringLiteral("returnsSet")).toBool();
    fn.returnsVoid = p.value(QStringLiteral("returnsVoid")).toBool();
    fn.returnsRow = p.value(QStringLiteral("returnsRow")).toBool();
    fn.rowTable = p.value(QStringLiteral("rowTable")).toString();
    bool variadic = false;
    for (const QJsonValue& av : p.value(QStringLiteral("params")).toArray()) {
      const QJsonObject a = av.toObject();
      const QString mode = a.value(QStringLiteral("mode")).toString();
      const FunctionParam param{a.value(QStringLiteral("name")).toString(), a.value(QStringLiteral("type")).toString()};
      // Modes route each argument: i and v are inputs, o and t are result columns, and b (INOUT)
      // lands in both lists. Result columns carry no default.
      if (mode == QLatin1String("i") || mode == QLatin1String("b") || mode == QLatin1String("v")) fn.inParams.append(param);
      if (mode == QLatin1String("o") || mode == QLatin1String("b") || mode == QLatin1String("t"))
        fn.outColumns.append(Column{param.name, param.type, {}, false});
      variadic = variadic || mode == QLatin1String("v");
    }
    // The check runs only after every parameter is read, so one variadic argument anywhere removes
    // the whole signature from the cache.
    if (variadic) continue;  // not callable with named JSON arguments here
    cache->m_functions[fn.name].append(fn);
  }
  return cache;
}

// Returns a pointer into the cache's hash, or null for a name outside the cached public relations.
const Table* SchemaCache::table(const QString& name) const {
  const auto it = m_tables.constFind(name);
  return it == m_tables.cend() ? nullptr : &it.value();
}

// An unknown name gives an empty list rather than an error; each pointer refers to one overload
// stored in the cache.
QList<const Function*> SchemaCache::functions(const QString& name) const {
  QList<const Function*> out;
  const auto it = m_functions.constFind(name);
  if (it != m_functions.cend())
    for (const Function& f : it.value()) out.append(&f);
  return out;
}

}  // namespace novaro::local::rest
