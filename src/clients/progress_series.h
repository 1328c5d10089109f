#pragma once

// The figures of the progress charts, computed from the client's local logs: which
// exercises they logged, the strength and volume of each session of one exercise, and
// sessions per week. Logs later than "now" are left out everywhere. Days are local
// calendar days; a week starts on Monday, as adherence counts them.

#include <QDate>
#include <QString>
#include <optional>
#include <vector>

#include "clients/ExerciseLogStore.h"

namespace novaro::clients {

// Epley holds only for low repetition counts; sets outside these bounds give no estimate.
inline constexpr int EPLEY_MIN_REPS = 1;
inline constexpr int EPLEY_MAX_REPS = 12;
inline constexpr int CONSISTENCY_WEEKS = 12;

// The leading number of a weight as clients type it ("72.5 kg", "60,5", "135lb");
// none when there is no number or it is not above 0.
std::optional<double> parseWeight(QStringView text);
// The unit written after the number, lower case ("kg", "lb"); empty when none.
QString weightUnit(QStringView text);
// Reps as written: "10" gives {10}; "10,10,8" or "10/10/8" gives one entry per set;
// a range "8-10" gives its lower end. Nothing readable gives {}.
std::vector<int> parseReps(QStringView text);

// weight × (1 + reps / 30) for 1–12 reps and a weight above 0; otherwise none.
std::optional<double> epleyOneRepMax(double weight, int reps);

// One set as the charts read it.
struct ProgressSet {
  int reps = 0;
  std::optional<double> weight;

  friend bool operator==(const ProgressSet&, const ProgressSet&) = default;
};

// The sets of a log: its set logs when it has any, else its totals (the sets done, each
// with the reps done and the weight used).
std::vector<ProgressSet> progressSets(const ExerciseLogRecord& log);

// Names compared without case, accents or extra blanks: "Press  Banca" and "press banca"
// and "Prèss banca" share a key.
QString exerciseKey(const QString& name);

struct ExerciseChoice {
  QString key;   // exerciseKey of the name
  QString name;  // the spelling used most often
  int logCount = 0;

  friend bool operator==(const ExerciseChoice&, const ExerciseChoice&) = default;
};

// The exercises the client logged up to now, most logged first (then by key).
std::vector<ExerciseChoice> exerciseChoices(const std::vector<ExerciseLogRecord>& logs, qint64 nowMs);

// One local day on which the exercise was logged (several logs that day make one session).
struct SessionPoint {
  QDate day;
  std::optional<double> bestWeight;  // the heaviest set's weight; none without weights
  int bestReps = 0;                  // that set's reps (the most reps for bodyweight work)
  std::optional<double> oneRepMax;   // the best Epley estimate of the day's sets
  double volume = 0;                 // Σ reps × weight; Σ reps for bodyweight work

  friend bool operator==(const SessionPoint&, const SessionPoint&) = default;
};

struct ExerciseSeries {
  QString key;
  bool bodyweight = true;  // no set of the exercise carries a weight
  QString unit;            // the weight unit written most often; may be empty
  std::vector<SessionPoint> sessions;  // oldest first
};

// The sessions of the exercise with this key, up to now.
ExerciseSeries exerciseSeries(const std::vector<ExerciseLogRecord>& logs, const QString& key, qint64 nowMs);

enum class ProgressRange { Weeks4, Weeks12, Months6, All };
// The first day a range shows for `today`; none for All.
std::optional<QDate> rangeStart(ProgressRange range, QDate today);
// The sessions from the range's first day on (sessions are oldest first).
std::vector<SessionPoint> sessionsInRange(const std::vector<SessionPoint>& sessions, ProgressRange range, QDate today);

struct WeekBucket {
  QDate monday;
  int sessions = 0;  // distinct local days with a log
  bool current = false;

  friend bool operator==(const WeekBucket&, const WeekBucket&) = default;
};

// Sessions per week for the `weeks` weeks ending with now's week, oldest first.
std::vector<WeekBucket> weeklySessions(const std::vector<ExerciseLogRecord>& logs, qint64 nowMs,
                                       int weeks = CONSISTENCY_WEEKS);

}  // namespace novaro::clients
