/*
 * Builds a one-sheet xlsx through libxlsxwriter, which writes only to files: writeWorkbook
 * assembles the file in a temporary folder, then returns its bytes. worksheetName produces names
 * the format accepts and that are unique among `taken`. columnWidths sizes columns from the same
 * guarded texts the cells receive. Cells are streamed in constant-memory mode, so the header row
 * is written first and the data rows follow in order. Every library error becomes a thrown Error
 * through fail.
 */
#include "routines/workbook_writer.h"

#include <QFile>
#include <QTemporaryDir>
#include <xlsxwriter.h>

#include <algorithm>
#include <memory>

#include "lib/util/Errors.h"
#include "routines/csv_fields.h"

namespace novaro::routines {

namespace {

// Colours of the header format built in writeWorkbook.
constexpr lxw_color_t kHeaderFont = 0xFFFFFF;
constexpr lxw_color_t kHeaderFill = 0x3B82F6;
constexpr lxw_color_t kHeaderBorder = 0xE5E7EB;

bool isSheetNameForbidden(QChar c) {
  switch (c.unicode()) {
    case u'\\':
    case u'/':
    case u'?':
    case u'*':
    case u'[':
    case u']':
    case u':':
      return true;
    default:
      // Control characters have no place in the workbook's XML.
      return c.unicode() < 0x20 || c.unicode() == 0x7F;
  }
}

// At most `limit` UTF-16 units, never ending inside a surrogate pair.
QString cutTo(const QString& text, qsizetype limit) {
  // Example: a 40-unit text, limit 31, whose unit at index 30 is a high surrogate is cut to 30
  // units, dropping the whole pair.
  if (text.size() <= limit) return text;
  qsizetype end = limit;
  if (end > 0 && text.at(end - 1).isHighSurrogate()) --end;
  return text.left(end);
}

QString trimApostrophes(QString text) {
  while (text.startsWith(u'\'')) text.remove(0, 1);
  while (text.endsWith(u'\'')) text.chop(1);
  return text;
}

// Forbidden characters are removed, not replaced. Apostrophes are trimmed before the cut and again
// after it, because the cut can leave one at the new end, for example when the 31st unit is an
// apostrophe.
QString cleanSheetName(const QString& name) {
  QString cleaned;
  cleaned.reserve(name.size());
  for (QChar c : name)
    if (!isSheetNameForbidden(c)) cleaned.append(c);
  // Spreadsheets refuse a name that starts or ends with an apostrophe.
  return trimApostrophes(cutTo(trimApostrophes(cleaned), MAX_SHEET_NAME_LENGTH));
}

bool isTaken(const QString& name, const QStringList& taken) {
  return taken.contains(name, Qt::CaseInsensitive);
}

std::string utf8(const QString& text) { return text.toStdString(); }

[[noreturn]] void fail(const char* what, lxw_error error) {
  throw Error(QStringLiteral("Workbook: %1: %2")
                  .arg(QLatin1String(what), QString::fromUtf8(lxw_strerror(error))));
}

// unique_ptr deleter: if anything throws before the explicit close, the workbook is still closed.
struct WorkbookCloser {
  void operator()(lxw_workbook* workbook) const { workbook_close(workbook); }
};

}  // namespace

QString workbookCreator() { return QStringLiteral("Novaro Coach"); }

// Example: "Push/Pull" with taken {"pushpull"} cleans to "PushPull", which is taken regardless of
// case, so "PushPull (2)" is tried next. A name and fallback that both clean to nothing give
// "Sheet".
QString worksheetName(const QString& name, const QString& fallback, const QStringList& taken) {
  QString base = cleanSheetName(name);
  if (base.isEmpty()) base = cleanSheetName(fallback);
  if (base.isEmpty()) base = QStringLiteral("Sheet");
  if (!isTaken(base, taken)) return base;
  for (int n = 2;; ++n) {
    const QString suffix = QStringLiteral(" (%1)").arg(n);
    // The base is cut to leave room for the suffix: a 31-unit base with " (2)" keeps 27 units,
    // making 31 in all.
    const QString candidate =
        trimApostrophes(cutTo(base, MAX_SHEET_NAME_LENGTH - suffix.size())) + suffix;
    if (!isTaken(candidate, taken)) return candidate;
  }
}

QList<int> columnWidths(const ExportTable& table) {
  QList<int> widths;
  widths.reserve(table.headers.size());
  for (qsizetype column = 0; column < table.headers.size(); ++column) {
    qsizetype longest = formulaGuard(table.headers.at(column)).size();
    for (const auto& row : table.rows) {
      // Rows shorter than the headers add nothing to the missing columns; cells past the last
      // header never affect any width.
      if (column >= row.size()) continue;
      const ExportCell& cell = row.at(column);
      const QString text = std::holds_alternative<QString>(cell) ? formulaGuard(std::get<QString>(cell))
                                                                  : cellText(cell);
      longest = std::max(longest, text.size());
    }
    // Examples: longest text 4 gives 12, 25 gives 27, and 70 gives 72, capped at 60.
    const qsizetype width = std::max<qsizetype>(longest, MIN_COLUMN_WIDTH) + 2;
    widths.append(static_cast<int>(std::min<qsizetype>(width, MAX_COLUMN_WIDTH)));
  }
  return widths;
}

QByteArray writeWorkbook(const ExportTable& table, const QString& sheetName, const QDateTime& created) {
  // This writer only writes to files: assemble in a private folder, then read back.
  QTemporaryDir folder;
  if (!folder.isValid())
    throw Error(QStringLiteral("Workbook: no temporary folder: %1").arg(folder.errorString()));
  const QString path = folder.filePath(QStringLiteral("export.xlsx"));
  const QByteArray pathBytes = QFile::encodeName(path);
  // options.tmpdir points into this buffer, so it must stay alive while the workbook is open;
  // declared first, it outlives the workbook.
  QByteArray tmpBytes = QFile::encodeName(folder.path());

  lxw_workbook_options options{};
  options.tmpdir = tmpBytes.data();
  // Rows go to the file as they are written, so a long history costs no more memory than a
  // short one; cells must then be written row by row, top to bottom (texts are written inline).
  options.constant_memory = LXW_TRUE;
  std::unique_ptr<lxw_workbook, WorkbookCloser> workbook(workbook_new_opt(pathBytes.constData(), &options));
  if (!workbook) throw Error(QStringLiteral("Workbook: could not be created"));

  const std::string creator = utf8(workbookCreator());
  lxw_doc_properties properties{};
  properties.author = const_cast<char*>(creator.c_str());
  properties.created = static_cast<time_t>(created.toSecsSinceEpoch());
  if (const lxw_error error = workbook_set_properties(workbook.get(), &properties); error != LXW_NO_ERROR)
    fail("properties", error);

  const std::string sheet = utf8(sheetName);
  // Checked first so that a refused name is reported with the library's own error text.
  if (const lxw_error error = workbook_validate_sheet_name(workbook.get(), sheet.c_str());
      error != LXW_NO_ERROR)
    fail("sheet name", error);
  lxw_worksheet* worksheet = workbook_add_worksheet(workbook.get(), sheet.c_str());
  if (!worksheet) throw Error(QStringLiteral("Workbook: the worksheet could not be added"));

  lxw_format* headerFormat = workbook_add_format(workbook.get());
  format_set_bold(headerFormat);
  format_set_font_color(headerFormat, kHeaderFont);
  format_set_pattern(headerFormat, LXW_PATTERN_SOLID);
  format_set_bg_color(headerFormat, kHeaderFill);
  format_set_align(headerFormat, LXW_ALIGN_LEFT);
  format_set_align(headerFormat, LXW_ALIGN_VERTICAL_CENTER);
  format_set_bottom(headerFormat, LXW_BORDER_THIN);
  format_set_bottom_color(headerFormat, kHeaderBorder);

  const QList<int> widths = columnWidths(table);
  // One width for each header; columns without a header keep the sheet's default width.
  for (qsizetype column = 0; column < widths.size(); ++column) {
    const auto col = static_cast<lxw_col_t>(column);
    if (const lxw_error error = worksheet_set_column(worksheet, col, col, widths.at(column), nullptr);
        error != LXW_NO_ERROR)
      fail("column width", error);
  }
  // Freezes row 0, so the headers stay in view while scrolling.
  worksheet_freeze_panes(worksheet, 1, 0);

  for (qsizetype column = 0; column < table.headers.size(); ++column) {
    const std::string text = utf8(formulaGuard(table.headers.at(column)));
    if (const lxw_error error = worksheet_write_string(worksheet, 0, static_cast<lxw_col_t>(column),
                                                       text.c_str(), headerFormat);
        error != LXW_NO_ERROR)
      fail("header", error);
  }

  // Data starts at row 1, under the header; an empty table row still advances it, leaving a blank
  // row on the sheet.
  lxw_row_t rowIndex = 1;
  for (const auto& row : table.rows) {
    for (qsizetype column = 0; column < row.size(); ++column) {
      const auto col = static_cast<lxw_col_t>(column);
      const ExportCell& cell = row.at(column);
      lxw_error error = LXW_NO_ERROR;
      if (const auto* number = std::get_if<qint64>(&cell)) {
        error = worksheet_write_number(worksheet, rowIndex, col, static_cast<double>(*number), nullptr);
      } else if (const auto* text = std::get_if<QString>(&cell); text && !text->isEmpty()) {
        const std::string value = utf8(formulaGuard(*text));
        error = worksheet_write_string(worksheet, rowIndex, col, value.c_str(), nullptr);
      }
      // Nothing and empty texts are left as blank cells.
      if (error != LXW_NO_ERROR) fail("cell", error);
    }
    ++rowIndex;
  }


  // release() hands the pointer over so the deleter cannot close it a second time; only this
  // explicit close reports whether the file was written.
  if (const lxw_error error = workbook_close(workbook.release()); error != LXW_NO_ERROR)
    fail("close", error);

  // Read while `folder` still exists: when the function returns, it is deleted together with the
  // file.
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw Error(QStringLiteral("Workbook: could not be read back: %1").arg(file.errorString()));
  return file.readAll();
}

}  // namespace novaro::routines
