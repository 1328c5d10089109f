/*
 * Holds one result row as a value list beside a column-name list that rows can share. Lookups by
 * name scan that list and take the first match.
 */
#include "lib/db/Row.h"

#include <utility>

namespace novaro::db {

Row::Row(std::shared_ptr<const QStringList> columns, QVariantList values)
    : m_columns(std::move(columns)), m_values(std::move(values)) {}

bool Row::contains(const QString& column) const { return m_columns->contains(column); }

QVariant Row::value(const QString& column) const {
  const qsizetype index = m_columns->indexOf(column);
  return index < 0 ? QVariant() : m_values.at(index);
}

QVariantMap Row::toMap() const {
  QVariantMap map;
  for (qsizetype i = 0; i < m_values.size(); ++i) map.insert(m_columns->at(i), m_values.at(i));
  return map;
}

}  // namespace novaro::db
