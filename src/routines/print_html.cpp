/*
 * Builds the printable routine as one HTML string: the head with the embedded style, the escaped
 * title and optional subtitle, then one section per routine day. Each section's table rows come
 * from exportRows for each exercise. Every text taken from the routine or the translator passes
 * through escapeHtml before it is appended; numbers are written as plain digits.
 */
#include "routines/print_html.h"

#include "i18n/FixedTranslator.h"
#include "lib/routines/programming.h"

namespace novaro::routines {

namespace {

const char kPrintStyle[] = R"css(
body { font-family: system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif; padding: 40px; color: #111827; }
h1 { font-size: 24px; margin-bottom: 4px; }
.subtitle { color: #6B7280; font-size: 14px; margin-bottom: 32px; }
.day-section { margin-bottom: 24px; }
.day-section h2 { font-size: 18px; margin-bottom: 8px; color: #3B82F6; }
table { width: 100%; border-collapse: collapse; margin-bottom: 16px; }
th, td { border: 1px solid #E5E7EB; padding: 8px 12px; text-align: left; font-size: 13px; }
th { background: #F9FAFB; font-weight: 600; }
@media print { body { padding: 20px; } }
)css";

// A missing text prints as "-"; a present but empty text prints as nothing.
QString orDash(const std::optional<QString>& text) {
  return text ? escapeHtml(*text) : QStringLiteral("-");
}

// The unit follows the number directly: 90 rest seconds with "s" give "90s".
QString numberOrDash(std::optional<int> number, const QString& unit = {}) {
  return number ? QString::number(*number) + unit : QStringLiteral("-");
}

QString cell(const QString& html) { return QStringLiteral("<td>") + html + QStringLiteral("</td>"); }

}  // namespace

// Maps character by character, so an input already holding "&amp;" becomes "&amp;amp;". Each text
// must therefore be escaped exactly once.
QString escapeHtml(const QString& text) {
  QString escaped;
  escaped.reserve(text.size());
  for (QChar c : text) {
    switch (c.unicode()) {
      case u'&': escaped += QLatin1String("&amp;"); break;
      case u'<': escaped += QLatin1String("&lt;"); break;
      case u'>': escaped += QLatin1String("&gt;"); break;
      case u'"': escaped += QLatin1String("&quot;"); break;
      case u'\'': escaped += QLatin1String("&#39;"); break;
      default: escaped += c;
    }
  }
  return escaped;
}

QString routinePrintHtml(const Routine& routine, const i18n::FixedTranslator& tr,
                         const std::optional<QString>& subtitle) {
  // Each header is looked up as "export.headers." plus the key, then escaped, since translations
  // are text too.
  const auto header = [&tr](const char* key) -> QString {
    return QStringLiteral("<th>") + escapeHtml(tr.t(QStringLiteral("export.headers.") + QLatin1String(key))) +
           QStringLiteral("</th>");
  };
  // An unnamed routine takes the translated "export.routine" label. The escaped title serves both
  // the title element and the heading.
  const QString title =
      escapeHtml(routine.name.isEmpty() ? tr.t(QStringLiteral("export.routine")) : routine.name);
  const WeekdayLabelFn weekdayLabel = weekdayLabelsFrom([&tr](const QString& key) { return tr.t(key); });
  // Built once and repeated in every day's table head, in the same column order as the row cells
  // below.
  const QString headRow = QStringLiteral("<tr>") + header("exercise") + header("set") + header("setType") +
                          header("reps") + header("weight") + header("rpe") + header("rest") +
                          header("notes") + QStringLiteral("</tr>");

  QString html;
  // The language code is escaped because a quote in it would otherwise end the lang attribute.
  html += QStringLiteral("<!DOCTYPE html>\n<html lang=\"") + escapeHtml(tr.language()) +
          QStringLiteral("\">\n<head>\n<meta charset=\"utf-8\">\n<title>") + title +
          QStringLiteral("</title>\n<style>") + QLatin1String(kPrintStyle) +
          QStringLiteral("</style>\n</head>\n<body>\n<h1>") + title + QStringLiteral("</h1>\n");
  if (subtitle)
    html += QStringLiteral("<p class=\"subtitle\">") + escapeHtml(*subtitle) + QStringLiteral("</p>\n");

  for (const RoutineDay& day : routine.days) {
    html += QStringLiteral("<section class=\"day-section\">\n<h2>") +
            escapeHtml(formatDayLabel(day, weekdayLabel)) + QStringLiteral("</h2>\n<table>\n<thead>") +
            headRow + QStringLiteral("</thead>\n<tbody>\n");
    for (const Exercise& exercise : day.exercises) {
      const QList<ExportRow> rows = exportRows(exercise);
      for (qsizetype i = 0; i < rows.size(); ++i) {
        const ExportRow& row = rows.at(i);
        html += QStringLiteral("<tr>");
        // Only an exercise's first row gets the name cell, spanning all its rows. With three rows
        // it carries rowspan="3", and the next two rows start with the set number, which keeps the
        // columns aligned.
        if (i == 0)
          html += QStringLiteral("<td rowspan=\"%1\">").arg(rows.size()) + escapeHtml(row.exercise) +
                  QStringLiteral("</td>");
        // Weight, notes, RPE and rest print as "-" when missing; the set type shows its translated
        // label.
        html += cell(QString::number(row.setNumber)) + cell(escapeHtml(tr.t(setTypeLabelKey(row.setType)))) +
                cell(escapeHtml(row.reps)) + cell(orDash(row.weight)) + cell(numberOrDash(row.targetRpe)) +
                cell(numberOrDash(row.restSeconds, QStringLiteral("s"))) + cell(orDash(row.notes)) +
                QStringLiteral("</tr>\n");
      }
    }
    html += QStringLiteral("</tbody>\n</table>\n</section>\n");
  }
  html += QStringLiteral("</body>\n</html>\n");
  return html;
}

}  // namespace novaro::routines
