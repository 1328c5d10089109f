#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace novaro::local {
class PgConnection;
}

namespace novaro::local::rest {

struct Column {
  QString name;
  QString type;          // format_type() text, e.g. "timestamp with time zone"
  QString defaultExpr;   // catalog text of the default; empty when none
  bool hasDefault = false;
};

struct Table {
  QString name;
  bool insertable = true;  // base tables; views may refuse writes themselves
  QList<Column> columns;
  QStringList primaryKey;
  QList<QStringList> uniqueKeys;  // primary key included

  const Column* column(const QString& name) const;
  bool isUnique(const QStringList& cols) const;
};

struct ForeignKey {
  QString name;
  QString table;  // the referencing table
  QStringList columns;
  QString refTable;
  QStringList refColumns;
};

struct FunctionParam {
  QString name;
  QString type;
};

struct Function {
  QString name;
  QList<FunctionParam> inParams;  // in order; the last `defaults` of them have defaults
  int defaults = 0;
  QString returnType;   // format_type() of the result
  bool returnsSet = false;
  bool returnsVoid = false;
  bool returnsRow = false;  // a composite or record result: rows of named columns
  QString rowTable;         // the public table whose row type it returns, if any
  QList<Column> outColumns;  // OUT / TABLE columns when the result is a record

  int requiredCount() const { return static_cast<int>(inParams.size()) - defaults; }
};

// The exposed schema as the catalog describes it: what may be named in a request.
class SchemaCache {
 public:
  static std::shared_ptr<const SchemaCache> load(PgConnection& conn);

  const Table* table(const QString& name) const;
  QList<const Function*> functions(const QString& name) const;
  const QList<ForeignKey>& foreignKeys() const { return m_foreignKeys; }

 private:
  QHash<QString, Table> m_tables;
  QHash<QString, QList<Function>> m_functions;
  QList<ForeignKey> m_foreignKeys;
};

}  // namespace novaro::local::rest
