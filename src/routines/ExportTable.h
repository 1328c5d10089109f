#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <variant>

namespace novaro::routines {

// One cell of an exported table: nothing, a text, or a whole number. Texts are
// kept as they stand; each writer applies its own cell-safety rule.
using ExportCell = std::variant<std::monostate, QString, qint64>;

// The rows an export writes, in the same order and with the same values for the
// CSV file and the workbook.
struct ExportTable {
  QStringList headers;
  QList<QList<ExportCell>> rows;
};

// The cell as plain text: empty for nothing, decimal digits for numbers.
QString cellText(const ExportCell& cell);

}  // namespace novaro::routines
