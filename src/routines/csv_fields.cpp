#include "routines/csv_fields.h"

namespace novaro::routines {

QString formulaGuard(const QString& text) {
  if (text.isEmpty()) return text;
  switch (text.front().unicode()) {
    case u'=':
    case u'+':
    case u'-':
    case u'@':
    case u'\t':
    case u'\r':
      return QLatin1Char('\'') + text;
    default:
      return text;
  }
}

QString csvField(const QString& text) {
  QString field = formulaGuard(text);
  // A lone carriage return also ends a record for most readers, so it is quoted too.
  const bool needsQuotes = field.contains(u',') || field.contains(u'"') || field.contains(u'\n') ||
                           field.contains(u'\r');
  if (!needsQuotes) return field;
  field.replace(QLatin1String("\""), QLatin1String("\"\""));
  return QLatin1Char('"') + field + QLatin1Char('"');
}

QString csvLine(const QStringList& fields) { return fields.join(QLatin1Char(',')); }

}  // namespace novaro::routines
