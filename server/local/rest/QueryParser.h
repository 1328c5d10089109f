#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace novaro::local::rest {

// A column, optionally followed by a JSON path: meta->size, meta->>color, tags->0.
struct JsonStep {
  bool asText = false;  // ->> rather than ->
  QString key;
};
struct Field {
  QString name;
  QList<JsonStep> path;
  // The JSON key a selected field gets when no alias is given.
  QString defaultKey() const { return path.isEmpty() ? name : path.last().key; }
};

struct SelectItem {
  enum class Kind { Star, Column, Embed };
  Kind kind = Kind::Star;
  QString alias;  // empty: the field or relation name
  Field field;    // Column
  QString cast;   // Column: type name after ::
  // Embed: target relation, the foreign-key hint after '!', inner join, nested items.
  QString relation;
  QString hint;
  bool inner = false;
  QList<SelectItem> children;

  QString key() const { return !alias.isEmpty() ? alias : (kind == Kind::Embed ? relation : field.defaultKey()); }
};

enum class Op {
  Eq, Neq, Gt, Gte, Lt, Lte, Like, Ilike, Match, Imatch, In, Is, IsDistinct,
  Cs, Cd, Ov, Sl, Sr, Nxr, Nxl, Adj, Fts, Plfts, Phfts, Wfts
};
enum class Quantifier { None, Any, All };

// A node of a filter tree: one condition, or an and/or of nodes; any node may be negated.
struct Filter {
  enum class Kind { Condition, And, Or };
  Kind kind = Kind::Condition;
  bool negated = false;
  Field field;
  Op op = Op::Eq;
  Quantifier quantifier = Quantifier::None;
  QString value;        // simple operators, `is` (lower-cased keyword), fts query
  QStringList values;   // in
  QString language;     // fts(<language>)
  std::vector<Filter> children;
};

struct OrderTerm {
  Field field;
  bool descending = false;
  std::optional<bool> nullsFirst;
};

// Parameters that belong to one level of the select tree ("" is the top level, "days.exercises" a nested embed).
struct LevelParams {
  std::vector<Filter> filters;
  std::optional<QList<OrderTerm>> order;
  std::optional<qint64> limit;
  std::optional<qint64> offset;
};

struct ParsedQuery {
  QList<SelectItem> select;  // defaults to a single star
  QHash<QString, LevelParams> levels;
  std::optional<QStringList> onConflict;
  std::optional<QStringList> columns;
};

// Splits a raw query string into decoded pairs with form semantics: '+' is a blank, then %XX.
QList<QPair<QString, QString>> decodeQuery(const QByteArray& rawQuery);

QList<SelectItem> parseSelect(const QString& text);
// A filter value such as "not.in.(1,2)" for the given field.
Filter parseFilter(const Field& field, const QString& value);
// A logic tree value such as "(a.eq.1,or(b.gt.2,c.is.null))" for and/or.
Filter parseLogicTree(bool isOr, bool negated, const QString& value);
QList<OrderTerm> parseOrder(const QString& text);
Field parseField(const QString& text);
// Comma-separated names, each optionally double-quoted (columns, on_conflict).
QStringList parseNameList(const QString& text);

// Reads every parameter of a table request. Throws RestError (PGRST100) on syntax errors.
ParsedQuery parseQuery(const QList<QPair<QString, QString>>& params);

struct Preferences {
  enum class Return { Minimal, Representation, HeadersOnly };
  std::optional<Return> returnPref;
  bool countExact = false;
  std::optional<QString> resolution;  // "merge-duplicates" | "ignore-duplicates"
  bool missingDefault = false;
  bool strict = false;
  bool singleObjectParams = false;
  std::optional<QString> timezone;
  QStringList applied;  // honoured preferences, echoed in Preference-Applied
  QStringList invalid;  // unknown ones, refused only with handling=strict
};
Preferences parsePreferences(const QByteArray& header);

}  // namespace novaro::local::rest
