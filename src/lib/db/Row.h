#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <memory>

namespace novaro::db {

// One result row: the values of a select keyed by column name (and by position).
// A NULL column reads as an invalid QVariant; an empty text as an empty QString.
class Row final {
 public:
  Row(std::shared_ptr<const QStringList> columns, QVariantList values);

  const QStringList& columns() const { return *m_columns; }
  const QVariantList& values() const { return m_values; }
  qsizetype size() const { return m_values.size(); }

  bool contains(const QString& column) const;
  // The column's value; an invalid QVariant for NULL and for an unknown column.
  QVariant value(const QString& column) const;
  QVariant at(qsizetype index) const { return m_values.at(index); }
  bool isNull(const QString& column) const { return !value(column).isValid(); }

  QVariantMap toMap() const;

 private:
  std::shared_ptr<const QStringList> m_columns;
  QVariantList m_values;
};

}  // namespace novaro::db
