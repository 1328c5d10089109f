/*
 * Adapts the CSV text and the export tables to saveDownload. CSV text is encoded as UTF-8 as it
 * stands. Workbooks are built by writeWorkbook from routineTable or historyTable, with a worksheet
 * name and the clock's current time as the creation time.
 */
#include "routines/export_files.h"

#include "i18n/FixedTranslator.h"
#include "lib/util/Clock.h"
#include "routines/workbook_writer.h"

namespace novaro::routines {

QString downloadCsv(const QString& csv, const QString& fileName, const QString& folder) {
  return saveDownload(csv.toUtf8(), fileName, folder);
}

QString routineWorkbook(const Routine& routine, const i18n::FixedTranslator& tr,
                        const QString& fileName, const Clock& clock, const QString& folder) {
  const QString sheet = worksheetName(routine.name, tr.t(QStringLiteral("export.routine")));
  return saveDownload(writeWorkbook(routineTable(routine, tr), sheet, clock.now()), fileName, folder);
}

QString historyWorkbook(const QList<WorkoutHistoryRow>& rows, const i18n::FixedTranslator& tr,
                        const QString& fileName, const Clock& clock,
                        const std::optional<QString>& clientName, const QString& folder) {
  // A missing client name is passed as an empty text, next to the translated "export.exerciseLogs"
  // label that worksheetName receives as its second text.
  const QString sheet =
      worksheetName(clientName.value_or(QString()), tr.t(QStringLiteral("export.exerciseLogs")));
  return saveDownload(writeWorkbook(historyTable(rows, tr), sheet, clock.now()), fileName, folder);
}

}  // namespace novaro::routines
