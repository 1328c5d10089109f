/*
 * Holds the data table's ordering rules. A header click steps the sort direction. Values are
 * compared with missing ones (empty, or NaN) kept last in either direction. sortedOrder turns a
 * column of values into a stable list of row positions. Date columns first turn their text into
 * epoch milliseconds so they sort as numbers.
 */
#include "kit/data_table_sort.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <numeric>

#include "kit/TextCollator.h"

namespace novaro::kit {

SortDirection nextSortDirection(SortDirection current) {
  switch (current) {
    case SortDirection::None:
      return SortDirection::Ascending;
    case SortDirection::Ascending:
      return SortDirection::Descending;
    case SortDirection::Descending:
      return SortDirection::None;
  }
  // Reached only for a value outside the three enumerators.
  return SortDirection::None;
}

bool isMissing(const SortValue& value) {
  if (std::holds_alternative<std::monostate>(value)) return true;
  if (const double* number = std::get_if<double>(&value)) return std::isnan(*number);
  return false;
}

namespace {

QString asText(const SortValue& value) {
  if (const QString* text = std::get_if<QString>(&value)) return *text;
  // Whole numbers without a fraction, as people write them.
  return QString::number(std::get<double>(value), 'g', 17);
}

}  // namespace

int compareSortValues(const SortValue& a, const SortValue& b, bool descending,
                      const TextCollator& collator) {
  const bool aMissing = isMissing(a);
  const bool bMissing = isMissing(b);
  if (aMissing || bMissing) {
    if (aMissing && bMissing) return 0;
    // This is decided before the direction is applied, so a missing value stays after every
    // present one: missing against 5 gives 1 whether or not `descending` is set.
    return aMissing ? 1 : -1;
  }
  int result = 0;
  const double* an = std::get_if<double>(&a);
  const double* bn = std::get_if<double>(&b);
  if (an && bn) {
    result = *an < *bn ? -1 : (*an > *bn ? 1 : 0);
  } else {
    // A number meeting a text is compared as text, so 10 against "abc" makes the collator compare
    // "10" with "abc".
    result = collator.compare(asText(a), asText(b));
  }
  return descending ? -result : result;
}

std::vector<int> sortedOrder(const std::vector<SortValue>& values, SortDirection direction,
                             const TextCollator& collator) {
  std::vector<int> order(values.size());
  std::iota(order.begin(), order.end(), 0);
  if (direction == SortDirection::None) return order;
  const bool descending = direction == SortDirection::Descending;
  // stable_sort keeps equal rows in their given order; the values [3, missing, 1] sorted ascending
  // give [2, 0, 1].
  std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
    return compareSortValues(values[static_cast<size_t>(x)], values[static_cast<size_t>(y)],
                             descending, collator) < 0;
  });
  return order;
}

SortValue dateSortValue(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::monostate{};
  QDateTime time;
  const QDate dateOnly = QDate::fromString(trimmed, Qt::ISODate);
  // The length check sends only a bare ten-character date down this path; longer texts that carry
  // a time part are parsed as full date-times below.
  if (dateOnly.isValid() && trimmed.size() == 10) {
    // A bare date is midnight UTC.
    time = QDateTime(dateOnly, QTime(0, 0), QTimeZone::utc());
  } else {
    time = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!time.isValid()) time = QDateTime::fromString(trimmed, Qt::RFC2822Date);
  }
  if (!time.isValid()) return std::monostate{};
  return static_cast<double>(time.toMSecsSinceEpoch());
}

}  // namespace novaro::kit
