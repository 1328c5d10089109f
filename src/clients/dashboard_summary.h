#pragma once

// What the dashboard's first frame shows, read with bounded queries: the overview figures
// as counts and only the few latest clients and routines, so the first frame costs the same
// whatever the size of the account. The same values the full store loads give.

#include <QString>
#include <vector>

#include "clients/dashboard_rules.h"

namespace novaro::db {
class Database;
}

namespace novaro::clients {

struct DashboardSummary {
  OverviewFigures figures;
  std::vector<DashboardRelation> latestClients;
  std::vector<routines::Routine> latestRoutines;
};

// Throws the database's error.
DashboardSummary readDashboardSummary(db::Database& database, const QString& trainerId,
                                      int limit = DASHBOARD_PREVIEW_LIMIT);

}  // namespace novaro::clients
