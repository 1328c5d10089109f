#pragma once

// What the client detail screen shows, decided without widgets: the adherence line, the
// day strip's labels, the log table's cell texts and sort values, the date filter over
// the logs, and the rows and file names of the two exports.

#include <QDate>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "clients/ExerciseLogStore.h"
#include "clients/adherence.h"
#include "routines/routine_export.h"

namespace novaro::clients {

using TranslateValues = std::function<QString(const QString& key, const QVariantMap& values)>;

// One part of the adherence line; the hard-rated count is bold.
struct LinePart {
  QString text;
  bool bold = false;
  friend bool operator==(const LinePart&, const LinePart&) = default;
};
// "This week 2/3 sessions", "last workout 4d ago", "2 hard-rated lifts" (the parts joined
// by " · " when shown).
std::vector<LinePart> adherenceLine(const AdherenceSummary& summary, const TranslateValues& tr);

// What adherence needs of the store's records.
std::vector<AdherenceLog> adherenceLogs(const std::vector<ExerciseLogRecord>& records);

// "3x10 @ 50 kg"; none when the exercise is no longer known (its prescription is unknown).
std::optional<QString> programmedText(const ExerciseLogRecord& log);
// "3x10 @ 50 kg" of what was done.
QString actualText(const ExerciseLogRecord& log);
// "Set 1: 10 × 50 kg" per set log.
QStringList setLines(const ExerciseLogRecord& log, const TranslateValues& tr);
// Easy 0, medium 1, hard 2; none for anything else.
std::optional<int> difficultyRank(const QString& level);

// The logs whose local completion date lies within from..to (each bound only when given).
std::vector<const ExerciseLogRecord*> filterLogsByDate(const std::vector<ExerciseLogRecord>& logs,
                                                       const std::optional<QDate>& from,
                                                       const std::optional<QDate>& to);

// The export rows of these logs, in their order.
QList<routines::WorkoutHistoryRow> historyRows(const std::vector<const ExerciseLogRecord*>& logs);

// "logs-" and the client's full name (else the id), without extension.
QString logsFileBase(const std::optional<QString>& fullName, const QString& clientId);

}  // namespace novaro::clients
