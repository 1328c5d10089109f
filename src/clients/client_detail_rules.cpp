/*
 * Turns adherence summaries and stored exercise logs into what the client detail screen shows: the
 * parts of the adherence line, programmed, actual and per-set texts, difficulty ranks, the
 * date-filtered log list, export rows and the export file name. Texts needing translation go
 * through the caller's tr callback, given a message key and named values. The functions share no
 * state, and filterLogsByDate returns pointers into the records vector, which historyRows then
 * reads.
 */
#include "clients/client_detail_rules.h"

#include <limits>

namespace novaro::clients {

namespace {

QString withWeight(const QString& base, const std::optional<QString>& weight, const QString& separator) {
  // A weight that is empty or only whitespace counts as absent; a kept weight is appended
  // untrimmed.
  if (!weight || weight->trimmed().isEmpty()) return base;
  return base + separator + *weight;
}

}  // namespace

std::vector<LinePart> adherenceLine(const AdherenceSummary& summary, const TranslateValues& tr) {
  std::vector<LinePart> parts;
  // The first part names the planned count only when a plan exists, using a key that omits it
  // otherwise.
  if (summary.plannedSessions > 0) {
    parts.push_back({tr(QStringLiteral("coachDesktop.adherence.thisWeek"),
                        {{QStringLiteral("done"), summary.sessionsThisWeek},
                         {QStringLiteral("planned"), summary.plannedSessions}})});
  } else {
    parts.push_back({tr(QStringLiteral("coachDesktop.adherence.thisWeekNoPlan"),
                        {{QStringLiteral("done"), summary.sessionsThisWeek}})});
  }
  // The second part is "no workouts", "today" when 0, or the day count otherwise.
  if (!summary.lastWorkoutDaysAgo) {
    parts.push_back({tr(QStringLiteral("coachDesktop.adherence.noWorkouts"), {})});
  } else if (*summary.lastWorkoutDaysAgo == 0) {
    parts.push_back({tr(QStringLiteral("coachDesktop.adherence.lastWorkoutToday"), {})});
  } else {
    parts.push_back({tr(QStringLiteral("coachDesktop.adherence.lastWorkoutAgo"),
                        {{QStringLiteral("count"), *summary.lastWorkoutDaysAgo}})});
  }
  // The hard-rated part appears only when there is at least one, and is the only bold part.
  if (summary.hardCount > 0) {
    parts.push_back(
        {tr(QStringLiteral("coachDesktop.adherence.hardLifts"), {{QStringLiteral("count"), summary.hardCount}}), true});
  }
  return parts;
}

std::vector<AdherenceLog> adherenceLogs(const std::vector<ExerciseLogRecord>& records) {
  std::vector<AdherenceLog> logs;
  logs.reserve(records.size());
  for (const ExerciseLogRecord& record : records) {
    const auto difficulty = difficultyFromText(record.difficultyLevel);
    // An unknown or empty difficulty reads as Medium here.
    logs.push_back({record.id, record.completedAt.toMSecsSinceEpoch(), difficulty.value_or(Difficulty::Medium)});
  }
  return logs;
}

std::optional<QString> programmedText(const ExerciseLogRecord& log) {
  // Both missing means no prescription; one missing leaves its side empty, so 3 sets with no reps
  // give "3x" and "10" reps with no sets give "x10".
  if (!log.setsProgrammed && !log.repsProgrammed) return std::nullopt;
  const QString base = (log.setsProgrammed ? QString::number(*log.setsProgrammed) : QString()) + u'x' +
                       log.repsProgrammed.value_or(QString());
  return withWeight(base, log.weightProgrammed, QStringLiteral(" @ "));
}

QString actualText(const ExerciseLogRecord& log) {
  // 3 sets of "10" with weight "50 kg" give "3x10 @ 50 kg".
  return withWeight(QString::number(log.setsCompleted) + u'x' + log.repsCompleted, log.weightUsed,
                    QStringLiteral(" @ "));
}

QStringList setLines(const ExerciseLogRecord& log, const TranslateValues& tr) {
  QStringList lines;
  for (const SetLogEntry& set : log.setLogs) {
    lines.append(tr(QStringLiteral("exercise.setN"), {{QStringLiteral("n"), set.setNumber}}) +
                 QStringLiteral(": ") + withWeight(QString::number(set.actualReps), set.actualWeight, QStringLiteral(" × ")));
  }
  return lines;
}

std::optional<int> difficultyRank(const QString& level) {
  const auto difficulty = difficultyFromText(level);
  if (!difficulty) return std::nullopt;
  switch (*difficulty) {
    case Difficulty::Easy:
      return 0;
    case Difficulty::Medium:
      return 1;
    case Difficulty::Hard:
      return 2;
  }
  return std::nullopt;
}

std::vector<const ExerciseLogRecord*> filterLogsByDate(const std::vector<ExerciseLogRecord>& logs,
                                                       const std::optional<QDate>& from,
                                                       const std::optional<QDate>& to) {
  // The local days' bounds as instants, worked out once: converting every log's time to
  // local time is what a long history would spend its time on.
  const qint64 first = from ? from->startOfDay().toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
  // The end is the midnight after `to`, excluded, so the whole of that day counts; from = to = one
  // day keeps that day's midnight up to the next one.
  const qint64 end = to ? to->addDays(1).startOfDay().toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
  std::vector<const ExerciseLogRecord*> shown;
  shown.reserve(logs.size());
  for (const ExerciseLogRecord& log : logs) {
    const qint64 at = log.completedAt.toMSecsSinceEpoch();
    // The pointers refer into `logs` and stay valid only while that vector is left unchanged.
    if (at >= first && at < end) shown.push_back(&log);
  }
  return shown;
}

QList<routines::WorkoutHistoryRow> historyRows(const std::vector<const ExerciseLogRecord*>& logs) {
  QList<routines::WorkoutHistoryRow> rows;
  rows.reserve(static_cast<qsizetype>(logs.size()));
  for (const ExerciseLogRecord* log : logs) {
    routines::WorkoutHistoryRow row;
    row.completedAt = log->loggedAt;
    row.exerciseName = log->exerciseName;
    row.setsProgrammed = log->setsProgrammed;
    // A missing rep prescription exports as an empty string.
    row.repsProgrammed = log->repsProgrammed.value_or(QString());
    row.weightProgrammed = log->weightProgrammed;
    row.actualSets = log->setsCompleted;
    row.actualReps = log->repsCompleted;
    row.actualWeight = log->weightUsed;
    row.difficultyLevel = log->difficultyLevel;
    QList<routines::LoggedSet> sets;
    for (const SetLogEntry& set : log->setLogs) sets.append({set.actualReps, set.actualWeight});
    row.setsDetail = routines::setsDetailText(sets);
    rows.append(row);
  }
  return rows;
}

QString logsFileBase(const std::optional<QString>& fullName, const QString& clientId) {
  const QString name = fullName ? fullName->trimmed() : QString();
  // A name of only whitespace falls back to the id, giving "logs-" followed by the id.
  return QStringLiteral("logs-") + (name.isEmpty() ? clientId : name);
}

}  // namespace novaro::clients
