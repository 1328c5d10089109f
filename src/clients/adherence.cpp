/*
 * Works out a client's adherence figures from exercise logs (distinct training days this week,
 * days since the newest log, recent hard ratings and a seven-day strip) and loads those logs and
 * planned-session counts from SQLite. AdherenceClock converts "now" into local midnights once in
 * its constructor, so summary, dayStrip and recentHardIds compare raw millisecond times against
 * them through the binary search in dayIndex instead of converting each log. The loaders bind the
 * client ids as one JSON array read by json_each, collectLogs appends rows to per-client buckets,
 * and sortNewestFirst must run after the last collectLogs call because rows arrive in query order.
 * The free adherenceSummary and dayStrip build a fresh clock on every call.
 */
#include "clients/adherence.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <bit>

#include "lib/db/Database.h"
#include "lib/db/Statement.h"

#include <sqlite3.h>

namespace novaro::clients {

namespace {

qint64 localMidnightMs(const QDate& date) { return date.startOfDay().toMSecsSinceEpoch(); }

QDate localDate(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms).date(); }

// Index of the day whose start is the last one at or before `ms`; -1 before the first.
// `starts` holds ascending midnights, one more than there are days.
template <std::size_t N>
int dayIndex(const std::array<qint64, N>& starts, qint64 ms) {
  // The last boundary is the exclusive end of the last day, so a time exactly on it falls outside.
  if (ms < starts.front() || ms >= starts.back()) return -1;
  // upper_bound finds the first start later than `ms`; the one before it starts the day. With
  // starts {0, 100, 200}, ms 150 lands at 200 and gives 1, and ms 100 also gives 1, so a midnight
  // belongs to the day it begins.
  const auto it = std::upper_bound(starts.begin(), starts.end(), ms);
  return static_cast<int>(it - starts.begin()) - 1;
}

// One JSON parameter carries any number of ids, so the statements need no per-id placeholders.
QByteArray idsJson(const QStringList& ids) {
  return QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact);
}

}  // namespace

// The match is exact and case-sensitive: "Hard" or " hard" give none.
std::optional<Difficulty> difficultyFromText(const QString& text) {
  if (text == QLatin1String("hard")) return Difficulty::Hard;
  if (text == QLatin1String("medium")) return Difficulty::Medium;
  if (text == QLatin1String("easy")) return Difficulty::Easy;
  return std::nullopt;
}

QString difficultyText(Difficulty difficulty) {
  switch (difficulty) {
    case Difficulty::Easy: return QStringLiteral("easy");
    case Difficulty::Medium: return QStringLiteral("medium");
    case Difficulty::Hard: return QStringLiteral("hard");
  }
  return {};
}

QString AdherenceState::name() const {
  switch (kind) {
    case Kind::NoLogs: return QStringLiteral("noLogs");
    case Kind::Quiet: return QStringLiteral("quiet");
    case Kind::Recent: return QStringLiteral("recent");
  }
  return {};
}

QString dayStripStateName(DayStripEntry::State state) {
  switch (state) {
    case DayStripEntry::State::Hard: return QStringLiteral("hard");
    case DayStripEntry::State::Trained: return QStringLiteral("trained");
    case DayStripEntry::State::Rest: return QStringLiteral("rest");
  }
  return {};
}

// Both ends are turned into local dates before counting, so 23:30 one evening to 00:10 the next
// morning is 1 day, and a day shortened or lengthened by a clock change still counts as one.
int calendarDayDifference(const QDateTime& from, const QDateTime& to) {
  return static_cast<int>(from.toLocalTime().date().daysTo(to.toLocalTime().date()));
}

int calendarDayDifferenceMs(qint64 fromMs, qint64 toMs) {
  return static_cast<int>(localDate(fromMs).daysTo(localDate(toMs)));
}

// Both bounds are inclusive, and each is skipped when absent.
bool passesDateFilter(const QDateTime& completedAt, const std::optional<QDate>& from, const std::optional<QDate>& to) {
  const QDate day = completedAt.toLocalTime().date();
  return (!from || day >= *from) && (!to || day <= *to);
}

QDateTime weekStart(const QDateTime& now) {
  const QDate today = now.toLocalTime().date();
  // dayOfWeek runs 1 (Monday) to 7 (Sunday), so a Sunday moves back 1 - 7 = -6 days and a Monday
  // stays put.
  return today.addDays(1 - today.dayOfWeek()).startOfDay();
}

// For a Wednesday (dayOfWeek 3) the Monday is two days back, the eight midnights run from that
// Monday to the next, and the recent window starts at the midnight six days before today, the
// previous Thursday.
AdherenceClock::AdherenceClock(qint64 nowMs) : m_nowMs(nowMs), m_today(localDate(nowMs)) {
  const QDate monday = m_today.addDays(1 - m_today.dayOfWeek());
  for (std::size_t i = 0; i < m_dayStartMs.size(); ++i) m_dayStartMs[i] = localMidnightMs(monday.addDays(qint64(i)));
  m_recentStartMs = localMidnightMs(m_today.addDays(1 - HARD_WINDOW_DAYS));
  m_tomorrowStartMs = localMidnightMs(m_today.addDays(1));
}

// Times tomorrow or later, and times before this week's Monday, go through a local-date
// conversion; the rest are answered by position in the week. Today's 0-based weekday is dayOfWeek
// - 1, so on a Wednesday (2) a Monday log (index 0) is 2 days ago.
int AdherenceClock::daysAgo(qint64 ms) const {
  // Most logs fall in the last week: answer those from the known midnights.
  if (ms >= m_tomorrowStartMs) return static_cast<int>(localDate(ms).daysTo(m_today));
  if (ms >= weekStartMs()) {
    const int index = dayIndex(m_dayStartMs, ms);
    return (m_today.dayOfWeek() - 1) - index;
  }
  return static_cast<int>(localDate(ms).daysTo(m_today));
}

// The window is half-open, from the midnight six days back up to the midnight after today, so logs
// dated later than today never count.
bool AdherenceClock::isRecentHard(const AdherenceLog& log) const {
  return log.difficulty == Difficulty::Hard && log.completedAtMs >= m_recentStartMs &&
         log.completedAtMs < m_tomorrowStartMs;
}

AdherenceSummary AdherenceClock::summary(const std::vector<AdherenceLog>& logs, int plannedSessions) const {
  AdherenceSummary result;
  result.plannedSessions = plannedSessions;
  // With no logs lastWorkoutDaysAgo stays empty, which adherenceState reads as NoLogs.
  if (logs.empty()) return result;

  // Setting a bit per day makes several logs on one day count as a single session; popcount then
  // gives the number of distinct days.
  unsigned trainedDays = 0;  // one bit per weekday, Monday first
  qint64 latest = logs.front().completedAtMs;
  for (const AdherenceLog& log : logs) {
    latest = std::max(latest, log.completedAtMs);
    // Logs later than now are left out of this week's count even when they fall later today.
    if (log.completedAtMs >= weekStartMs() && log.completedAtMs <= m_nowMs) {
      const int index = dayIndex(m_dayStartMs, log.completedAtMs);
      if (index >= 0) trainedDays |= 1u << index;
    }
    if (isRecentHard(log)) ++result.hardCount;
  }
  result.sessionsThisWeek = std::popcount(trainedDays);
  // The newest time is taken over all logs, future ones included; a log dated tomorrow gives -1,
  // which the max turns into 0.
  result.lastWorkoutDaysAgo = std::max(0, daysAgo(latest));
  return result;
}

std::vector<DayStripEntry> AdherenceClock::dayStrip(const std::vector<AdherenceLog>& logs) const {
  std::array<qint64, HARD_WINDOW_DAYS + 1> starts{};
  // Eight midnights from six days before today through tomorrow, bounding the seven strip days.
  for (int i = 0; i <= HARD_WINDOW_DAYS; ++i) starts[std::size_t(i)] = localMidnightMs(m_today.addDays(i + 1 - HARD_WINDOW_DAYS));

  std::vector<DayStripEntry> strip(HARD_WINDOW_DAYS);
  for (int i = 0; i < HARD_WINDOW_DAYS; ++i) {
    strip[std::size_t(i)].date = m_today.addDays(i + 1 - HARD_WINDOW_DAYS);
    // Entry i is dated today - 6 + i, so only the last entry is today.
    strip[std::size_t(i)].isToday = i == HARD_WINDOW_DAYS - 1;
  }
  for (const AdherenceLog& log : logs) {
    const int index = dayIndex(starts, log.completedAtMs);
    // Logs outside the seven days are ignored.
    if (index < 0) continue;
    DayStripEntry& entry = strip[std::size_t(index)];
    // A hard log always wins and an easier one only lifts Rest to Trained, so the result does not
    // depend on the order of the logs.
    if (log.difficulty == Difficulty::Hard) {
      entry.state = DayStripEntry::State::Hard;
    } else if (entry.state == DayStripEntry::State::Rest) {
      entry.state = DayStripEntry::State::Trained;
    }
  }
  return strip;
}

QStringList AdherenceClock::recentHardIds(const std::vector<AdherenceLog>& logs) const {
  QStringList ids;
  for (const AdherenceLog& log : logs) {
    // Output keeps the order of `logs`, so newest-first input gives newest-first ids.
    if (isRecentHard(log)) ids.append(log.id);
  }
  return ids;
}

AdherenceSummary adherenceSummary(const std::vector<AdherenceLog>& logs, const QDateTime& now, int plannedSessions) {
  // Builds a new clock per call; for many clients, one AdherenceClock and its summary() avoid
  // recomputing the midnights.
  return AdherenceClock(now).summary(logs, plannedSessions);
}

AdherenceState adherenceState(const AdherenceSummary& summary) {
  // No latest log means the default state, NoLogs.
  if (!summary.lastWorkoutDaysAgo) return {};
  const int days = *summary.lastWorkoutDaysAgo;
  // With the threshold at 7, a client whose newest log was 7 days ago is Quiet, and one at 6 days
  // is Recent.
  return {days >= QUIET_THRESHOLD_DAYS ? AdherenceState::Kind::Quiet : AdherenceState::Kind::Recent, days};
}

std::vector<DayStripEntry> dayStrip(const std::vector<AdherenceLog>& logs, const QDateTime& now) {
  return AdherenceClock(now).dayStrip(logs);
}

namespace {

// Rows of (client_id, id, completed_at in seconds, difficulty rank) into per-client buckets,
// then each bucket newest first. Rows of one client arrive together.
void collectLogs(db::Statement& statement, LogsByClient& result) {
  // Raw bytes of the previous row's client id; consecutive rows of one client are compared against
  // them without building a QString.
  QByteArray currentClient;
  std::vector<AdherenceLog>* bucket = nullptr;
  sqlite3_stmt* raw = statement.handle();
  while (statement.step()) {
    const auto* clientText = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
    const int clientSize = sqlite3_column_bytes(raw, 0);
    if (!bucket || QByteArrayView(clientText, clientSize) != QByteArrayView(currentClient)) {
      currentClient = QByteArray(clientText, clientSize);
      // An existing bucket is reused, so a client whose rows reappear later, or whom a second
      // statement reaches, keeps adding to the same vector.
      auto it = result.find(QString::fromUtf8(currentClient));
      if (it == result.end()) it = result.insert(QString::fromUtf8(currentClient), {});
      // The bucket pointer is taken again after every insert, so only the current client's entry
      // is ever used through it.
      bucket = &it.value();
    }
    const auto* idText = reinterpret_cast<const char*>(sqlite3_column_text(raw, 1));
    // Column 3 holds the rank made by kDifficultyRank: 2 hard, 1 medium, anything else, including
    // NULL, reads as Easy.
    const qint64 kind = sqlite3_column_int64(raw, 3);
    // sqlite3_column_bytes is read after sqlite3_column_text so the length matches the converted
    // text; stored whole seconds become milliseconds.
    bucket->push_back(AdherenceLog{QString::fromUtf8(idText, sqlite3_column_bytes(raw, 1)),
                                   sqlite3_column_int64(raw, 2) * 1000,
                                   kind == 2 ? Difficulty::Hard : kind == 1 ? Difficulty::Medium : Difficulty::Easy});
  }
}

void sortNewestFirst(LogsByClient& result) {
  for (auto it = result.begin(); it != result.end(); ++it) {
    std::sort(it->begin(), it->end(), [](const AdherenceLog& a, const AdherenceLog& b) {
      // Ties on time fall back to ascending id, so the order is the same on every load.
      return a.completedAtMs != b.completedAtMs ? a.completedAtMs > b.completedAtMs : a.id < b.id;
    });
  }
}

// Shared SQL expression for the fourth column of every log query, decoded by collectLogs.
const QString kDifficultyRank =
    QStringLiteral("CASE l.difficulty_level WHEN 'hard' THEN 2 WHEN 'medium' THEN 1 ELSE 0 END");

}  // namespace

LogsByClient loadLogsByClient(db::Database& db, const QStringList& clientIds) {
  LogsByClient result;
  // An empty list returns an empty result without touching the database.
  if (clientIds.isEmpty()) return result;
  // Grouped by client in SQL (the client index gives that order without a sort); each
  // client's few hundred logs are then ordered here, which is far cheaper than sorting
  // the whole account's logs in one go.
  auto statement = db.prepare(QStringLiteral("SELECT l.client_id, l.id, l.completed_at, ") + kDifficultyRank +
                              QStringLiteral(" FROM exercise_logs l WHERE l.client_id IN (SELECT value FROM json_each(?1))"
                                             " ORDER BY l.client_id"));
  statement.bindUtf8(1, idsJson(clientIds));
  collectLogs(statement, result);
  // Sorting follows collection, since the query orders only by client.
  sortNewestFirst(result);
  return result;
}

LogsByClient loadAdherenceLogsByClient(db::Database& db, const QStringList& clientIds, const AdherenceClock& now) {
  LogsByClient result;
  if (clientIds.isEmpty()) return result;
  const QByteArray ids = idsJson(clientIds);
  // Stored times are whole seconds; rounding the bound down keeps every log of the window.
  const qint64 sinceSeconds = now.windowStartMs() / 1000;
  // Both statements read only the covering (client_id, completed_at, difficulty_level, id)
  // index, one seek per client.
  auto recent = db.prepare(QStringLiteral("SELECT l.client_id, l.id, l.completed_at, ") + kDifficultyRank +
                           QStringLiteral(" FROM (SELECT DISTINCT value FROM json_each(?1)) j JOIN exercise_logs l ON l.client_id = j.value"
                                          " WHERE l.completed_at >= ?2"));
  // First statement: every log of each client from the window start on.
  recent.bindUtf8(1, ids);
  recent.bindInt64(2, sinceSeconds);
  collectLogs(recent, result);
  // Clients quiet since before the window: their newest log gives the days since it.
  auto newest = db.prepare(QStringLiteral("SELECT l.client_id, l.id, l.completed_at, ") + kDifficultyRank +
                           QStringLiteral(" FROM (SELECT DISTINCT value FROM json_each(?1)) j JOIN exercise_logs l ON l.rowid ="
                                          " (SELECT rowid FROM exercise_logs WHERE client_id = j.value"
                                          "  ORDER BY completed_at DESC LIMIT 1)"
                                          " WHERE l.completed_at < ?2"));
  newest.bindUtf8(1, ids);
  newest.bindInt64(2, sinceSeconds);
  collectLogs(newest, result);
  // The second statement's rows are appended after the first's, so buckets are only newest-first
  // after this sort.
  sortNewestFirst(result);
  return result;
}

PlannedSessionsByClient loadPlannedSessionsByClient(db::Database& db, const QStringList& clientIds) {
  PlannedSessionsByClient result;
  if (clientIds.isEmpty()) return result;
  // The count subquery counts only non-deleted days; ordering by most recent update, then
  // creation, then id, puts each client's preferred active routine first.
  auto statement = db.prepare(QStringLiteral(
      "SELECT r.client_id, "
      "(SELECT COUNT(*) FROM routine_days d WHERE d.routine_id = r.id AND d.deleted_at IS NULL) "
      "FROM routines r "
      "WHERE r.client_id IN (SELECT value FROM json_each(?1)) AND r.is_active = 1 AND r.deleted_at IS NULL "
      "ORDER BY r.updated_at DESC, r.created_at DESC, r.id"));
  statement.bindUtf8(1, idsJson(clientIds));
  while (statement.step()) {
    const QString clientId = statement.text(0);
    // Only the first row per client is kept; clients without an active routine get no entry.
    if (!result.contains(clientId)) result.insert(clientId, static_cast<int>(statement.int64(1)));
  }
  return result;
}

}  // namespace novaro::clients
