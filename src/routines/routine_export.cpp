/*
 * Shapes a routine or a workout history into an ExportTable of translated headers and typed cells,
 * and writes such a table as CSV. A cell holds text, a 64-bit integer or nothing; routineTable and
 * historyTable fill the cells. tableCsv sends text cells through csvField and writes the other
 * cells through cellText. routineCsv and historyCsv chain the two steps.
 */
#include "routines/routine_export.h"

#include <QStringList>

#include "i18n/FixedTranslator.h"
#include "lib/db/model/ExerciseSetLog.h"
#include "routines/csv_fields.h"
#include "lib/routines/programming.h"

namespace novaro::routines {

namespace {

// A missing value becomes the empty alternative, which cellText turns into an empty field.
ExportCell textCell(const std::optional<QString>& text) {
  if (!text) return std::monostate{};
  return *text;
}

// Widened to qint64, the integer type that cellText reads.
ExportCell numberCell(std::optional<int> number) {
  if (!number) return std::monostate{};
  return static_cast<qint64>(*number);
}

QString header(const i18n::FixedTranslator& tr, const char* key) {
  return tr.t(QStringLiteral("export.headers.") + QLatin1String(key));
}

}  // namespace

// Anything that is neither text nor an integer, such as the empty alternative, yields an empty
// text.
QString cellText(const ExportCell& cell) {
  if (const auto* text = std::get_if<QString>(&cell)) return *text;
  if (const auto* number = std::get_if<qint64>(&cell)) return QString::number(*number);
  return {};
}

// Two sets {10, "80 kg"} and {12, no weight} give "10×80 kg / 12". A weight counts only when
// optionalText returns one.
QString setsDetailText(const QList<LoggedSet>& sets) {
  QStringList entries;
  entries.reserve(sets.size());
  for (const LoggedSet& set : sets) {
    const std::optional<QString> weight = optionalText(set.weight);
    QString entry = QString::number(set.reps);
    if (weight) entry += QChar(0x00D7) + *weight;
    entries.append(entry);
  }
  return entries.join(QLatin1String(" / "));
}

// Adapts stored set logs by taking their actual reps and weight, then formats them like LoggedSet
// values.
QString setsDetailText(const QList<db::ExerciseSetLog>& sets) {
  QList<LoggedSet> logged;
  logged.reserve(sets.size());
  for (const db::ExerciseSetLog& set : sets) logged.append(LoggedSet{set.actualReps, set.actualWeight});
  return setsDetailText(logged);
}

ExportTable routineTable(const Routine& routine, const i18n::FixedTranslator& tr) {
  ExportTable table;
  table.headers = {header(tr, "day"),  header(tr, "exercise"),    header(tr, "set"),
                   header(tr, "setType"), header(tr, "reps"),     header(tr, "weight"),
                   header(tr, "rpe"),  header(tr, "restSeconds"), header(tr, "notes")};
  const WeekdayLabelFn weekdayLabel =
      weekdayLabelsFrom([&tr](const QString& key) { return tr.t(key); });
  for (const RoutineDay& day : routine.days) {
    // The day label is computed once and repeated in every row of the day, so each CSV line stands
    // alone.
    const QString dayLabel = formatDayLabel(day, weekdayLabel);
    for (const Exercise& exercise : day.exercises) {
      for (const ExportRow& row : exportRows(exercise)) {
        // The cells follow the header order; the set number goes in as an integer and the set type
        // as its translated label.
        table.rows.append({dayLabel, row.exercise, static_cast<qint64>(row.setNumber),
                           tr.t(setTypeLabelKey(row.setType)), row.reps, textCell(row.weight),
                           numberCell(row.targetRpe), numberCell(row.restSeconds),
                           textCell(row.notes)});
      }
    }
  }
  return table;
}

ExportTable historyTable(const QList<WorkoutHistoryRow>& rows, const i18n::FixedTranslator& tr) {
  ExportTable table;
  table.headers = {header(tr, "date"),           header(tr, "exercise"),
                   header(tr, "setsProgrammed"), header(tr, "repsProgrammed"),
                   header(tr, "weightProgrammed"), header(tr, "setsCompleted"),
                   header(tr, "repsCompleted"),  header(tr, "weightUsed"),
                   header(tr, "difficulty"),     header(tr, "setsDetail")};
  for (const WorkoutHistoryRow& row : rows) {
    // Ten cells match the ten headers in order; difficulty and sets detail are copied as stored
    // texts.
    table.rows.append({row.completedAt, row.exerciseName, numberCell(row.setsProgrammed),
                       row.repsProgrammed, textCell(row.weightProgrammed), numberCell(row.actualSets),
                       row.actualReps, textCell(row.actualWeight), row.difficultyLevel,
                       row.setsDetail});
  }
  return table;
}

QString tableCsv(const ExportTable& table) {
  QStringList lines;
  lines.reserve(table.rows.size() + 1);
  QStringList fields;
  // Headers are our own texts; the field rule leaves them as they stand unless a
  // translation ever holds a comma.
  for (const QString& text : table.headers) fields.append(csvField(text));
  lines.append(csvLine(fields));
  for (const auto& row : table.rows) {
    fields.clear();
    for (const ExportCell& cell : row) {
      // Only text cells pass through csvField's formula guard and quoting. Numbers and empty cells
      // are written as cellText gives them, so a negative number keeps its leading minus with no
      // apostrophe in front.
      if (std::holds_alternative<QString>(cell))
        fields.append(csvField(std::get<QString>(cell)));
      else
        fields.append(cellText(cell));
    }
    lines.append(csvLine(fields));
  }
  return lines.join(QLatin1Char('\n'));
}

// Uses the same table as the routine workbook, so the CSV and workbook columns agree.
QString routineCsv(const Routine& routine, const i18n::FixedTranslator& tr) {
  return tableCsv(routineTable(routine, tr));
}

QString historyCsv(const QList<WorkoutHistoryRow>& rows, const i18n::FixedTranslator& tr) {
  return tableCsv(historyTable(rows, tr));
}

}  // namespace novaro::routines
