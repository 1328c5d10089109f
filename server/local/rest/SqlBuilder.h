#pragma once

#include <QString>
#include <QVariantList>
#include <optional>
#include <vector>

#include "rest/QueryParser.h"
#include "rest/SchemaCache.h"

namespace novaro::local::rest {

// Quotes a name that was already checked against the catalog.
QString quoteIdent(const QString& name);

// Collects bound values; SQL text only ever holds $n placeholders for them.
class SqlParams {
 public:
  QString bind(const QVariant& value);
  const QVariantList& values() const { return m_values; }

 private:
  QVariantList m_values;
};

// One level of a read: the root resource or an embedded one, resolved against the schema.
struct ReadLevel {
  const Table* table = nullptr;
  QString alias;  // t0, t1, ...
  QString path;   // "" for the root, "days.exercises" for nested embeds
  QList<SelectItem> items;
  LevelParams params;
  // Embedded levels only:
  QString key;
  bool toOne = false;
  bool inner = false;
  QString join;  // condition tying this level's rows to its parent's
  std::vector<ReadLevel> embeds;
};

// Builds the SQL of reads (and of the representation returned by writes) from a parsed query.
class ReadBuilder {
 public:
  ReadBuilder(const SchemaCache& schema, SqlParams& params) : m_schema(schema), m_params(params) {}

  // Resolves the select tree and every level's parameters. Throws RestError.
  ReadLevel plan(const Table& root, const ParsedQuery& query);

  QString selectList(const ReadLevel& level);
  // Conditions of this level (own filters, inner embeds, embed null checks); "true" when none.
  QString where(const ReadLevel& level);
  QString orderBy(const ReadLevel& level);
  // LIMIT/OFFSET; `cap` bounds the row count (0: no cap).
  QString limitOffset(const ReadLevel& level, qint64 cap);

  // A field of a level as SQL (column plus JSON path); checks the column exists.
  QString fieldSql(const ReadLevel& level, const Field& field);

 private:
  void resolveLevel(ReadLevel& level, const ParsedQuery& query, int& aliasCounter);
  void resolveEmbed(const ReadLevel& parent, SelectItem& item, ReadLevel& child);
  QString condition(const ReadLevel& level, const Filter& filter);
  QString embedExists(const ReadLevel& embed);
  QString embedValue(const ReadLevel& embed);

  const SchemaCache& m_schema;
  SqlParams& m_params;
};

// Refusal for a column that is not in a table, as the database words it.
[[noreturn]] void throwUnknownColumn(const Table& table, const QString& column);

}  // namespace novaro::local::rest
