#pragma once

// Adherence rules shared by the client detail, the clients list and the dashboard:
// sessions this week, days since the last workout, recent hard ratings and the
// day strip. All figures are computed from local logs, so they work offline.
// Days are local calendar days; a week starts on Monday.

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace novaro::db {
class Database;
}

namespace novaro::clients {

inline constexpr int QUIET_THRESHOLD_DAYS = 7;
// The current calendar day and the six before it.
inline constexpr int HARD_WINDOW_DAYS = 7;

enum class Difficulty { Easy, Medium, Hard };

// "easy", "medium" or "hard"; anything else reads as none.
std::optional<Difficulty> difficultyFromText(const QString& text);
QString difficultyText(Difficulty difficulty);

// What adherence needs of one log.
struct AdherenceLog {
  QString id;
  qint64 completedAtMs = 0;  // ms since the Unix epoch
  Difficulty difficulty = Difficulty::Medium;

  friend bool operator==(const AdherenceLog&, const AdherenceLog&) = default;
};

// Client id -> that client's logs, newest first. Clients without logs are absent.
using LogsByClient = QHash<QString, std::vector<AdherenceLog>>;
// Client id -> days of its active routine. Clients without an active routine are absent.
using PlannedSessionsByClient = QHash<QString, int>;

struct AdherenceSummary {
  int sessionsThisWeek = 0;
  int plannedSessions = 0;
  std::optional<int> lastWorkoutDaysAgo;
  int hardCount = 0;

  friend bool operator==(const AdherenceSummary&, const AdherenceSummary&) = default;
};

struct AdherenceState {
  enum class Kind { NoLogs, Quiet, Recent };
  Kind kind = Kind::NoLogs;
  int daysAgo = 0;  // meaningful for Quiet and Recent

  QString name() const;  // "noLogs", "quiet", "recent"
  friend bool operator==(const AdherenceState&, const AdherenceState&) = default;
};

struct DayStripEntry {
  enum class State { Hard, Trained, Rest };
  QDate date;
  State state = State::Rest;
  bool isToday = false;

  friend bool operator==(const DayStripEntry&, const DayStripEntry&) = default;
};
QString dayStripStateName(DayStripEntry::State state);  // "hard", "trained", "rest"

// Whole calendar days from `from`'s local date to `to`'s local date (negative when
// `from` is later). Daylight-saving changes do not shift it.
int calendarDayDifference(const QDateTime& from, const QDateTime& to);
int calendarDayDifferenceMs(qint64 fromMs, qint64 toMs);

// The log table's date filter: the completion's local date is not before `from` and not
// after `to` (each only when given).
bool passesDateFilter(const QDateTime& completedAt, const std::optional<QDate>& from, const std::optional<QDate>& to);

// Local midnight of the Monday of `now`'s week (Sunday belongs to the week that began
// six days before).
QDateTime weekStart(const QDateTime& now);

// One "now" with its local day boundaries worked out once, so that many clients
// can be summarised against the same instant without converting every log's time.
class AdherenceClock final {
 public:
  explicit AdherenceClock(qint64 nowMs);
  explicit AdherenceClock(const QDateTime& now) : AdherenceClock(now.toMSecsSinceEpoch()) {}

  qint64 nowMs() const { return m_nowMs; }
  QDate today() const { return m_today; }
  qint64 weekStartMs() const { return m_dayStartMs[0]; }

  // Calendar days from the time to today (negative for a later day).
  int daysAgo(qint64 ms) const;
  // Rated hard, and on today or one of the six days before.
  bool isRecentHard(const AdherenceLog& log) const;

  AdherenceSummary summary(const std::vector<AdherenceLog>& logs, int plannedSessions) const;
  std::vector<DayStripEntry> dayStrip(const std::vector<AdherenceLog>& logs) const;
  // The ids of the recent hard ratings, in the order of `logs`.
  QStringList recentHardIds(const std::vector<AdherenceLog>& logs) const;
  // The earliest instant any figure above looks at (the week's Monday or the first day of
  // the hard window, whichever is earlier); older logs only matter as a client's newest.
  qint64 windowStartMs() const { return std::min(m_dayStartMs[0], m_recentStartMs); }

 private:
  qint64 m_nowMs;
  QDate m_today;
  // Local midnights from the week's Monday through the Monday after (8 boundaries).
  std::array<qint64, 8> m_dayStartMs{};
  qint64 m_recentStartMs = 0;    // midnight six days before today
  qint64 m_tomorrowStartMs = 0;  // midnight after today
};

AdherenceSummary adherenceSummary(const std::vector<AdherenceLog>& logs, const QDateTime& now,
                                  int plannedSessions);
AdherenceState adherenceState(const AdherenceSummary& summary);
std::vector<DayStripEntry> dayStrip(const std::vector<AdherenceLog>& logs, const QDateTime& now);

// Every local log of these clients (id, completion time, difficulty), newest first,
// grouped by client. One statement whatever the number of clients. Throws DatabaseError.
LogsByClient loadLogsByClient(db::Database& db, const QStringList& clientIds);

// What the figures of `now` read, for each of these clients: its logs from
// now.windowStartMs() on, or, when it has none there, its newest log alone. Summaries, day
// strips and hard counts come out as from every log, at a fraction of the reading.
// Two statements whatever the number of clients. Throws DatabaseError.
LogsByClient loadAdherenceLogsByClient(db::Database& db, const QStringList& clientIds, const AdherenceClock& now);

// For each of these clients, the number of non-deleted days of its active routine: the
// most recently updated of its active, non-deleted routines. One statement. Throws
// DatabaseError.
PlannedSessionsByClient loadPlannedSessionsByClient(db::Database& db, const QStringList& clientIds);

}  // namespace novaro::clients
