/*
 * Decides the dashboard's content from relations, routines and adherence logs. Only
 * computeAttention touches the database. It collects the active client ids, loads their logs, then
 * passes them to attentionRows, which gives each active client its reasons and ranks the rows. A
 * failed read becomes an Error result instead of an escaping exception. overviewFigures,
 * latestClients and latestRoutines work on in-memory lists only. Throughout, active means a status
 * of exactly "active".
 */
#include "clients/dashboard_rules.h"

#include <QLoggingCategory>
#include <QSet>
#include <algorithm>

#include "clients/NameCollator.h"
#include "lib/util/Errors.h"

namespace novaro::clients {

namespace {

const QString kActive = QStringLiteral("active");

bool isActive(const DashboardRelation& relation) { return relation.status == kActive; }

// Acceptance time when present and non-empty, else invitation time; latestClients compares these
// as plain text, which orders ISO-8601 strings of one format chronologically.
QString joinedAt(const DashboardRelation& relation) {
  return relation.acceptedAt && !relation.acceptedAt->isEmpty() ? *relation.acceptedAt : relation.invitedAt;
}

}  // namespace

QString AttentionReason::name() const {
  switch (kind) {
    case Kind::NoRoutine: return QStringLiteral("noRoutine");
    case Kind::NeverLogged: return QStringLiteral("neverLogged");
    case Kind::Quiet: return QStringLiteral("quiet");
    case Kind::Hard: return QStringLiteral("hard");
  }
  return {};
}

QString AttentionResult::name() const {
  switch (kind) {
    case Kind::Loading: return QStringLiteral("loading");
    case Kind::Error: return QStringLiteral("error");
    case Kind::AllGood: return QStringLiteral("allGood");
    case Kind::List: return QStringLiteral("list");
  }
  return {};
}

QString displayName(const DashboardRelation& relation) {
  // An unset optional and an empty string are both skipped.
  if (relation.fullName && !relation.fullName->isEmpty()) return *relation.fullName;
  if (relation.email && !relation.email->isEmpty()) return *relation.email;
  return {};
}

QStringList activeClientIds(const std::vector<DashboardRelation>& relations) {
  QStringList ids;
  for (const DashboardRelation& relation : relations) {
    if (isActive(relation)) ids.append(relation.clientId);
  }
  return ids;
}

std::vector<AttentionRow> attentionRows(const std::vector<DashboardRelation>& relations,
                                        const std::vector<routines::Routine>& routines, const LogsByClient& logs,
                                        const SeenHardRatings& seen, const AdherenceClock& now,
                                        const NameCollator& collator) {
  // Clients with at least one active routine; routines without a client id add nothing.
  QSet<QString> withActiveRoutine;
  for (const routines::Routine& routine : routines) {
    if (routine.isActive && routine.clientId) withActiveRoutine.insert(*routine.clientId);
  }

  // Clients absent from logs share this empty vector, so a summary is still computed and gives no
  // last workout.
  static const std::vector<AdherenceLog> kNoLogs;
  std::vector<AttentionRow> rows;
  for (const DashboardRelation& relation : relations) {
    if (!isActive(relation)) continue;
    const auto found = logs.constFind(relation.clientId);
    const std::vector<AdherenceLog>& clientLogs = found == logs.constEnd() ? kNoLogs : *found;
    const AdherenceSummary summary = now.summary(clientLogs, 0);

    AttentionRow row{relation.clientId, displayName(relation), {}};
    // The three workout reasons exclude each other. No active routine hides NeverLogged and Quiet;
    // with a routine and a last workout QUIET_THRESHOLD_DAYS or more days ago, Quiet carries that
    // day count. Hard is added independently, so a row holds at most two reasons.
    if (!withActiveRoutine.contains(relation.clientId)) {
      row.reasons.push_back({AttentionReason::Kind::NoRoutine, 0});
    } else if (!summary.lastWorkoutDaysAgo) {
      row.reasons.push_back({AttentionReason::Kind::NeverLogged, 0});
    } else if (*summary.lastWorkoutDaysAgo >= QUIET_THRESHOLD_DAYS) {
      row.reasons.push_back({AttentionReason::Kind::Quiet, *summary.lastWorkoutDaysAgo});
    }
    // Counted against what seen holds for this client, or its default value when it holds nothing.
    const int hard = countNewHardRatings(clientLogs, seen.value(relation.clientId), now);
    if (hard > 0) row.reasons.push_back({AttentionReason::Kind::Hard, hard});
    if (!row.reasons.empty()) rows.push_back(std::move(row));
  }

  // Stable sort: two reasons rank before one, then names in ascending collator order; equal names
  // keep the relations' order.
  std::stable_sort(rows.begin(), rows.end(), [&collator](const AttentionRow& a, const AttentionRow& b) {
    if (a.reasons.size() != b.reasons.size()) return a.reasons.size() > b.reasons.size();
    return collator.compare(a.name, b.name) < 0;
  });
  return rows;
}

AttentionResult computeAttention(db::Database& db, const std::vector<DashboardRelation>& relations,
                                 const std::vector<routines::Routine>& routines, const SeenHardRatings& seen,
                                 const AdherenceClock& now, const NameCollator& collator) {
  AttentionResult result;
  LogsByClient logs;
  // Only the id collection and the load are guarded; exceptions from attentionRows propagate to
  // the caller.
  try {
    const QStringList ids = activeClientIds(relations);
    logs = loadAdherenceLogsByClient(db, ids, now);
  } catch (const std::exception& error) {
    qWarning().noquote() << "Failed to load client adherence:" << errorMessage(error);
    result.kind = AttentionResult::Kind::Error;
    return result;
  }
  result.rows = attentionRows(relations, routines, logs, seen, now, collator);
  // An empty list after a successful load means nobody needs attention.
  result.kind = result.rows.empty() ? AttentionResult::Kind::AllGood : AttentionResult::Kind::List;
  return result;
}

OverviewFigures overviewFigures(const std::vector<DashboardRelation>& relations,
                                const std::vector<routines::Routine>& routines) {
  OverviewFigures figures;
  // Counts every relation, whatever its status.
  figures.clients = static_cast<int>(relations.size());
  figures.routines = static_cast<int>(routines.size());
  figures.activeRoutines =
      static_cast<int>(std::count_if(routines.begin(), routines.end(), [](const auto& r) { return r.isActive; }));
  return figures;
}

std::vector<DashboardRelation> latestClients(const std::vector<DashboardRelation>& relations, int limit) {
  std::vector<DashboardRelation> active;
  // Copies the active relations, then sorts them newest joined first; stable, so ties keep the
  // input order.
  std::copy_if(relations.begin(), relations.end(), std::back_inserter(active), isActive);
  std::stable_sort(active.begin(), active.end(),
                   [](const DashboardRelation& a, const DashboardRelation& b) { return joinedAt(a) > joinedAt(b); });
  // A negative limit counts as 0 and yields an empty list; e.g. limit 5 with 8 active keeps the
  // newest 5.
  if (active.size() > std::size_t(std::max(0, limit))) active.resize(std::size_t(std::max(0, limit)));
  return active;
}

std::vector<routines::Routine> latestRoutines(const std::vector<routines::Routine>& routines, int limit) {
  // The first count routines in input order, with a negative limit giving none.
  const auto count = std::min(routines.size(), std::size_t(std::max(0, limit)));
  return {routines.begin(), routines.begin() + std::ptrdiff_t(count)};
}

}  // namespace novaro::clients
