#pragma once

// Cell safety for every exported text: spreadsheets evaluate a cell that starts
// like a formula, so such texts are defused before they reach a file.

#include <QString>
#include <QStringList>

namespace novaro::routines {

// The text with an apostrophe in front when it starts with "=", "+", "-", "@",
// a tab or a carriage return; any other text (and the empty text) unchanged.
QString formulaGuard(const QString& text);

// The guarded text as one CSV field: enclosed in double quotes, inner quotes
// doubled, when it holds a comma, a double quote, a line feed or a carriage return.
QString csvField(const QString& text);

// Fields joined by commas; each already a CSV field.
QString csvLine(const QStringList& fields);

}  // namespace novaro::routines
