#pragma once

// The export files the builder and the client detail screen hand over. Each
// returns the path it saved to; workbooks throw novaro::Error when they cannot
// be written, and the caller logs that and shows the generic error.

#include <QList>
#include <QString>
#include <optional>

#include "lib/routines/RoutineModel.h"
#include "routines/downloads.h"
#include "routines/routine_export.h"

namespace novaro {
class Clock;
}

namespace novaro::routines {

// The CSV text as a UTF-8 file (no byte-order mark).
QString downloadCsv(const QString& csv, const QString& fileName,
                    const QString& folder = defaultDownloadFolder());

// The routine's workbook: worksheet named after the routine (or "Routine"),
// created at the clock's time.
QString routineWorkbook(const Routine& routine, const i18n::FixedTranslator& tr,
                        const QString& fileName, const Clock& clock,
                        const QString& folder = defaultDownloadFolder());

// The history workbook: worksheet named after the client (or "Exercise Logs").
QString historyWorkbook(const QList<WorkoutHistoryRow>& rows, const i18n::FixedTranslator& tr,
                        const QString& fileName, const Clock& clock,
                        const std::optional<QString>& clientName = std::nullopt,
                        const QString& folder = defaultDownloadFolder());

}  // namespace novaro::routines
