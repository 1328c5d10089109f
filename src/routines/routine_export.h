#pragma once

// What a routine and a client's workout history look like once they leave the
// application: the rows of the CSV file and the workbook, translated with the
// language given at export time.

#include <QList>
#include <QString>
#include <optional>

#include "routines/ExportTable.h"
#include "lib/routines/RoutineModel.h"

namespace novaro::db {
struct ExerciseSetLog;
}

namespace novaro::i18n {
class FixedTranslator;
}

namespace novaro::routines {

// One logged exercise as the client detail screen lists it.
struct WorkoutHistoryRow {
  QString completedAt;  // ISO-8601
  QString exerciseName;
  std::optional<int> setsProgrammed;
  QString repsProgrammed;
  std::optional<QString> weightProgrammed;
  std::optional<int> actualSets;
  QString actualReps;
  std::optional<QString> actualWeight;
  QString difficultyLevel;  // easy, medium or hard
  QString setsDetail;

  bool operator==(const WorkoutHistoryRow&) const = default;
};

// One logged set as the summary needs it.
struct LoggedSet {
  int reps = 0;
  std::optional<QString> weight;
};

// "10×80 kg / 8×80 kg / 12": reps, then "×" and the weight when one was logged.
QString setsDetailText(const QList<LoggedSet>& sets);
QString setsDetailText(const QList<db::ExerciseSetLog>& sets);

// Day, Exercise, Set, Type, Reps, Weight, RPE, Rest (s), Notes: one row per
// programmed set, at least one per exercise.
ExportTable routineTable(const Routine& routine, const i18n::FixedTranslator& tr);

// Date, Exercise, Sets Programmed, ... Sets logged: one row per history row.
ExportTable historyTable(const QList<WorkoutHistoryRow>& rows, const i18n::FixedTranslator& tr);

// The table as CSV text: every cell through csvField, lines joined by a line
// feed, no trailing line feed, no byte-order mark.
QString tableCsv(const ExportTable& table);

QString routineCsv(const Routine& routine, const i18n::FixedTranslator& tr);
QString historyCsv(const QList<WorkoutHistoryRow>& rows, const i18n::FixedTranslator& tr);

}  // namespace novaro::routines
