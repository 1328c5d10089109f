#pragma once

// Office Open XML workbooks of one worksheet: the table's headers in a frozen,
// styled first row, its rows below, texts defused, numbers kept as numbers.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "routines/ExportTable.h"

namespace novaro::routines {

inline constexpr int MAX_SHEET_NAME_LENGTH = 31;
inline constexpr int MIN_COLUMN_WIDTH = 10;
inline constexpr int MAX_COLUMN_WIDTH = 60;

// The creator written into every workbook's properties.
QString workbookCreator();

// A worksheet name the format accepts: without \ / ? * [ ] : and control
// characters, without apostrophes at either end, at most 31 characters (a
// surrogate pair is never split). When nothing remains, `fallback` under the
// same rules. A name already in `taken` (compared without case, as spreadsheets
// do) gets " (2)", " (3)", ... within the length limit.
QString worksheetName(const QString& name, const QString& fallback, const QStringList& taken = {});

// Per column: the longest non-empty cell text (header included, texts as
// written, i.e. guarded), at least MIN_COLUMN_WIDTH, plus 2, at most MAX_COLUMN_WIDTH.
QList<int> columnWidths(const ExportTable& table);

// The workbook file's bytes. Throws novaro::Error when the writer refuses a
// value or the file cannot be assembled.
QByteArray writeWorkbook(const ExportTable& table, const QString& sheetName, const QDateTime& created);

}  // namespace novaro::routines
