#pragma once

// What the dashboard shows, as pure functions over the stores' state: the active
// clients who need attention and why, the overview figures and the latest clients
// and routines. Everything comes from the local database, so it works offline.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "clients/adherence.h"
#include "clients/seen_hard_ratings.h"
#include "lib/routines/RoutineModel.h"

namespace novaro::db {
class Database;
}

namespace novaro::clients {

class NameCollator;

// What the dashboard needs of one trainer-client relation.
struct DashboardRelation {
  QString clientId;
  QString status;  // pending, active or inactive
  std::optional<QString> fullName;
  std::optional<QString> email;
  QString invitedAt;                  // ISO-8601
  std::optional<QString> acceptedAt;  // ISO-8601

  friend bool operator==(const DashboardRelation&, const DashboardRelation&) = default;
};

struct AttentionReason {
  enum class Kind { NoRoutine, NeverLogged, Quiet, Hard };
  Kind kind = Kind::NoRoutine;
  int value = 0;  // Quiet: days since the last workout; Hard: new hard ratings

  QString name() const;  // "noRoutine", "neverLogged", "quiet", "hard"
  friend bool operator==(const AttentionReason&, const AttentionReason&) = default;
};

struct AttentionRow {
  QString clientId;
  QString name;  // full name, else e-mail, else empty
  std::vector<AttentionReason> reasons;

  friend bool operator==(const AttentionRow&, const AttentionRow&) = default;
};

struct AttentionResult {
  enum class Kind { Loading, Error, AllGood, List };
  Kind kind = Kind::Loading;
  std::vector<AttentionRow> rows;  // List only

  QString name() const;  // "loading", "error", "allGood", "list"
};

struct OverviewFigures {
  int clients = 0;         // every loaded relation, whatever its status
  int routines = 0;        // the trainer's routines (the store holds no deleted ones)
  int activeRoutines = 0;

  friend bool operator==(const OverviewFigures&, const OverviewFigures&) = default;
};

inline constexpr int DASHBOARD_PREVIEW_LIMIT = 5;

// Full name, else e-mail, else empty.
QString displayName(const DashboardRelation& relation);
QStringList activeClientIds(const std::vector<DashboardRelation>& relations);

// The active clients with at least one reason, more reasons first, then by name in the
// collator's order.
std::vector<AttentionRow> attentionRows(const std::vector<DashboardRelation>& relations,
                                        const std::vector<routines::Routine>& routines, const LogsByClient& logs,
                                        const SeenHardRatings& seen, const AdherenceClock& now,
                                        const NameCollator& collator);

// Loads the active clients' logs and planned sessions and ranks them; a failing local
// read gives Error (logged), no row AllGood.
AttentionResult computeAttention(db::Database& db, const std::vector<DashboardRelation>& relations,
                                 const std::vector<routines::Routine>& routines, const SeenHardRatings& seen,
                                 const AdherenceClock& now, const NameCollator& collator);

OverviewFigures overviewFigures(const std::vector<DashboardRelation>& relations,
                                const std::vector<routines::Routine>& routines);

// Active relations by acceptance (else invitation) time, newest first.
std::vector<DashboardRelation> latestClients(const std::vector<DashboardRelation>& relations,
                                             int limit = DASHBOARD_PREVIEW_LIMIT);
// The first routines in the store's order (newest created first).
std::vector<routines::Routine> latestRoutines(const std::vector<routines::Routine>& routines,
                                              int limit = DASHBOARD_PREVIEW_LIMIT);

}  // namespace novaro::clients
