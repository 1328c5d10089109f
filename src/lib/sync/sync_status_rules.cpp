/*
 * Derives the text of the sync status pill and its pop-up from plain inputs and a translate
 * callback. pillState picks one state by a fixed priority. pillLabel and pillDetail turn that
 * state into a label and an optional detail, and pillText and pillAccessibleName join them. The
 * remaining functions build the refused-changes list, the waiting lines per table and the
 * pull-progress figures.
 */
#include "lib/sync/sync_status_rules.h"

#include <QSet>
#include <algorithm>

namespace novaro::sync {

namespace {
QString t(const StatusTranslate& tr, const char* key, const QVariantMap& values = {}) {
  return tr(QString::fromLatin1(key), values);
}
QVariantMap countOf(qint64 n) { return {{QStringLiteral("count"), n}}; }
}  // namespace

QString pillStateName(PillState state) {
  switch (state) {
    case PillState::Attention: return QStringLiteral("attention");
    case PillState::Offline: return QStringLiteral("offline");
    case PillState::Syncing: return QStringLiteral("syncing");
    case PillState::Pending: return QStringLiteral("pending");
    case PillState::Synced: return QStringLiteral("synced");
  }
  return {};
}

// The order decides which state wins. Dead letters show Attention even when offline, while refused
// pushes alone show Offline when offline: online false with failures 2 gives Offline. Syncing
// outranks pending work.
PillState pillState(const PillInputs& in) {
  if (in.deadLettered > 0) return PillState::Attention;
  if (!in.online) return PillState::Offline;
  if (in.failures > 0) return PillState::Attention;
  if (in.syncing) return PillState::Syncing;
  if (in.pendingUnknown || in.pendingTotal > 0) return PillState::Pending;
  return PillState::Synced;
}

QString pillLabel(PillState state, const PillInputs& in, const StatusTranslate& tr) {
  if (state == PillState::Synced && !in.lastSyncAt) return t(tr, "coachDesktop.sync.never");
  if (state == PillState::Pending && in.pendingUnknown) return t(tr, "coachDesktop.sync.unknown");
  // Other cases use "sync.pill." plus the state name, such as "sync.pill.offline".
  return tr(QStringLiteral("sync.pill.") + pillStateName(state), {});
}

std::optional<QString> pillDetail(PillState state, const PillInputs& in, const StatusTranslate& tr) {
  switch (state) {
    case PillState::Attention:
      // Attention reached through refused pushes alone has no detail; only dead-lettered rows are
      // counted here.
      if (in.deadLettered > 0) return t(tr, "sync.pill.notSent", countOf(in.deadLettered));
      return std::nullopt;
    case PillState::Pending:
    case PillState::Offline:
      // Offline shares the waiting detail, so the pending count stays visible without a
      // connection. An unknown count shows no detail.
      if (!in.pendingUnknown && in.pendingTotal > 0) return t(tr, "sync.pill.waiting", countOf(in.pendingTotal));
      return std::nullopt;
    case PillState::Synced:
      // Without a last sync the label already says so.
      if (!in.lastSyncAt) return std::nullopt;
      return relativeSyncTime(in.lastSyncAt, in.nowMs, tr);
    case PillState::Syncing:
      return std::nullopt;
  }
  return std::nullopt;
}

QString pillText(const PillInputs& in, const StatusTranslate& tr) {
  const PillState state = pillState(in);
  QString text = pillLabel(state, in, tr);
  if (const auto detail = pillDetail(state, in, tr)) text += QStringLiteral(" · ") + *detail;
  return text;
}

QString pillAccessibleName(const PillInputs& in, const StatusTranslate& tr) {
  return t(tr, "coachDesktop.sync.title") + QStringLiteral(": ") + pillText(in, tr);
}

QString relativeSyncTime(std::optional<qint64> lastSyncAt, qint64 nowMs, const StatusTranslate& tr) {
  if (!lastSyncAt) return t(tr, "coachDesktop.sync.never");
  const qint64 elapsed = nowMs - *lastSyncAt;
  // Minutes round towards the past, and a last sync in the future gives a negative count that
  // reads as just now. Traced: 90 minutes gives 1 hour, and 1500 minutes gives 25 hours and so 1
  // day.
  const qint64 minutes = elapsed >= 0 ? elapsed / 60'000 : -((-elapsed + 59'999) / 60'000);
  if (minutes < 1) return t(tr, "coachDesktop.sync.justNow");
  if (minutes < 60) return t(tr, "coachDesktop.sync.minutesAgo", countOf(minutes));
  const qint64 hours = minutes / 60;
  if (hours < 24) return t(tr, "coachDesktop.sync.hoursAgo", countOf(hours));
  return t(tr, "coachDesktop.sync.daysAgo", countOf(hours / 24));
}

QString failureReasonKey(const FailureItem& item) {
  // Mirrors from older versions stored the English text.
  if (item.message == QLatin1String(kDeletedOnServerKey) || item.message == QLatin1String("Deleted on the server"))
    return QString::fromLatin1(kDeletedOnServerKey);
  // Every other item uses its table's key, so table "routines" gives
  // "coachDesktop.sync.failures.reason.routines".
  return QStringLiteral("coachDesktop.sync.failures.reason.") + item.table;
}

std::vector<FailureItem> combinedFailures(const std::vector<DeadLetter>& deadLettered,
                                          const QList<PushFailure>& failures) {
  std::vector<FailureItem> items;
  QSet<QString> parked;
  for (const DeadLetter& letter : deadLettered) {
    // The key joins table and row id with a newline. A refused push whose row is already
    // dead-lettered is skipped, so that row appears once, with the dead letter's entry.
    parked.insert(letter.table + QLatin1Char('\n') + letter.rowId);
    items.push_back({letter.table, letter.rowId, true, letter.lastError, letter.subjectId});
  }
  for (const PushFailure& failure : failures) {
    if (parked.contains(failure.table + QLatin1Char('\n') + failure.rowId)) continue;
    items.push_back({failure.table, failure.rowId, false, failure.message, failure.subjectId});
  }
  return items;
}

std::vector<std::pair<QString, qint64>> waitingLines(const QMap<QString, qint64>& counts) {
  std::vector<std::pair<QString, qint64>> lines;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (it.value() > 0) lines.emplace_back(it.key(), it.value());
  // QMap yields keys in ascending order and the sort is stable, so tables with equal counts stay
  // alphabetical.
  std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return lines;
}

qint64 pendingTotal(const QMap<QString, qint64>& counts) {
  qint64 total = 0;
  // Every count is summed, zero or not, unlike in waitingLines.
  for (const qint64 n : counts) total += n;
  return total;
}

QString pullCountText(const TableProgress& progress, const QLocale& locale, const StatusTranslate& tr) {
  // The total shown is never below the pulled count, so 1,300 rows pulled against a stale total of
  // 1,200 reads as 1,300 of 1,300.
  if (progress.total)
    return tr(QStringLiteral("coachDesktop.sync.pull.rowsOf"),
              {{QStringLiteral("pulled"), locale.toString(progress.pulled)},
               {QStringLiteral("total"), locale.toString(std::max(*progress.total, progress.pulled))}});
  return tr(QStringLiteral("coachDesktop.sync.pull.rows"), {{QStringLiteral("rows"), locale.toString(progress.pulled)}});
}

std::optional<int> pullPermille(const TableProgress& progress) {
  if (!progress.total) return std::nullopt;
  // A total of zero or less counts as complete. Otherwise the share is truncated, so 1 of 3 rows
  // gives 333.
  if (*progress.total <= 0 || progress.pulled >= *progress.total) return 1000;
  return static_cast<int>(progress.pulled * 1000 / *progress.total);
}

}  // namespace novaro::sync
