#pragma once

// Ordering rules of the data table, kept apart from the widget so they can be
// checked on plain values.

#include <QString>
#include <variant>
#include <vector>

namespace novaro::kit {

class TextCollator;

// What a column sorts by: nothing (missing), a number or a text. A NaN number
// counts as missing.
using SortValue = std::variant<std::monostate, double, QString>;

enum class SortDirection { None, Ascending, Descending };

// Header clicks cycle ascending → descending → unsorted.
SortDirection nextSortDirection(SortDirection current);

bool isMissing(const SortValue& value);

// Ascending comparison of two present-or-missing values, with missing values
// after every present one; `descending` reverses only present values, so
// missing ones stay last in both directions.
int compareSortValues(const SortValue& a, const SortValue& b, bool descending,
                      const TextCollator& collator);

// Row positions in display order; equal rows keep their given order. `None`
// gives the given order.
std::vector<int> sortedOrder(const std::vector<SortValue>& values, SortDirection direction,
                             const TextCollator& collator);

// A text time as milliseconds since the epoch, for date columns; an empty or
// unreadable text gives a missing value.
SortValue dateSortValue(const QString& text);

}  // namespace novaro::kit
