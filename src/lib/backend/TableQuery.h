#pragma once

#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "lib/backend/FilterValue.h"
#include "lib/backend/HttpResponse.h"
#include "lib/backend/QueryString.h"

namespace novaro::backend {

class SupabaseClient;

enum class FilterOp { Eq, Neq, Gt, Gte, Lt, Lte, Like, Ilike, Is, In };
enum class IsValue { Null, NotNull, True, False, Unknown };
enum class CountMode { None, Exact, Planned, Estimated };

struct OrderOptions {
  bool ascending = true;
  std::optional<bool> nullsFirst;
  QString referencedTable;  // order inside an embedded resource
};

struct UpsertOptions {
  QString onConflict;              // column list of a unique constraint; primary key when empty
  bool ignoreDuplicates = false;   // DO NOTHING instead of merging
  bool defaultToNull = true;       // false: missing keys take the column default
};

struct QueryResult {
  int status = 0;
  QJsonValue data;             // array, object (single), or null
  std::optional<qint64> count;  // when a count was asked for
};

// A table request built step by step, as the table API reads it:
//   client.from("routines").select("*,routine_days(*)").eq("trainer_id", id).order("created_at", {false})
// Every value is percent-encoded; list elements are quoted where the list syntax needs it.
class TableQuery final {
 public:
  TableQuery(SupabaseClient* client, QString table);

  // Reads, or the columns a write returns (asks for the written rows back).
  TableQuery& select(const QString& columns = QStringLiteral("*"));
  TableQuery& insert(const QJsonValue& rows);
  TableQuery& upsert(const QJsonValue& rows, const UpsertOptions& options = {});
  TableQuery& update(const QJsonObject& values);
  TableQuery& remove();

  TableQuery& eq(const QString& column, const FilterValue& value) { return filter(column, FilterOp::Eq, value); }
  TableQuery& neq(const QString& column, const FilterValue& value) { return filter(column, FilterOp::Neq, value); }
  TableQuery& gt(const QString& column, const FilterValue& value) { return filter(column, FilterOp::Gt, value); }
  TableQuery& gte(const QString& column, const FilterValue& value) { return filter(column, FilterOp::Gte, value); }
  TableQuery& lt(const QString& column, const FilterValue& value) { return filter(column, FilterOp::Lt, value); }
  TableQuery& lte(const QString& column, const FilterValue& value) { return filter(column, FilterOp::Lte, value); }
  TableQuery& like(const QString& column, const FilterValue& pattern) { return filter(column, FilterOp::Like, pattern); }
  TableQuery& ilike(const QString& column, const FilterValue& pattern) { return filter(column, FilterOp::Ilike, pattern); }
  TableQuery& is(const QString& column, IsValue value);
  TableQuery& in(const QString& column, const QList<FilterValue>& values);
  TableQuery& in(const QString& column, const QStringList& values);
  // `column=not.<op>.<value>`
  TableQuery& notFilter(const QString& column, FilterOp op, const FilterValue& value);
  TableQuery& notIs(const QString& column, IsValue value);
  TableQuery& notIn(const QString& column, const QStringList& values);
  TableQuery& filter(const QString& column, FilterOp op, const FilterValue& value);

  TableQuery& order(const QString& column, const OrderOptions& options = {});
  TableQuery& limit(int count, const QString& referencedTable = {});
  TableQuery& range(int from, int to, const QString& referencedTable = {});
  TableQuery& count(CountMode mode);
  // Exactly one row as an object (406 PGRST116 otherwise).
  TableQuery& single();
  // Zero rows: null; one row: the object; more: a PGRST116 error.
  TableQuery& maybeSingle();

  // The request this builder stands for, against `restBase` (…/rest/v1).
  HttpRequest request(const QUrl& restBase) const;
  // Runs it; a refused request throws BackendError.
  QCoro::Task<QueryResult> execute() const;
  // Runs a read and hands back the answer's body undecoded, for callers that decode large
  // pages themselves; a refused request throws BackendError as execute() does.
  QCoro::Task<QByteArray> executeBody() const;

  // Pure helpers (exposed for tests).
  static QString cleanSelect(const QString& columns);
  static QString listElement(const QString& value);
  static QString listOperand(const QStringList& values);
  static QString opName(FilterOp op);

 private:
  enum class Method { Get, Post, Patch, Delete };
  void addOperation(const QString& column, const QString& operand);

  SupabaseClient* m_client;
  QString m_table;
  Method m_method = Method::Get;
  QueryString m_query;
  QJsonValue m_body;
  bool m_returnRows = false;
  bool m_upsert = false;
  UpsertOptions m_upsertOptions;
  CountMode m_count = CountMode::None;
  bool m_single = false;
  bool m_maybeSingle = false;
};

}  // namespace novaro::backend
