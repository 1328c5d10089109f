/*
 * Reads the dashboard's figures and previews with four bounded queries in one call: the relation
 * count, the routine counts, the latest active clients joined with their profiles, and the latest
 * routines. The shared FROM/WHERE fragments make the counts and the routine preview select the
 * same rows. Each block prepares its statement, binds trainerId as ?1 and, for the previews, limit
 * as ?2. Stored second timestamps become ISO text as DashboardRelation expects.
 */
#include "clients/dashboard_summary.h"

#include <QStringBuilder>

#include "clients/invite_errors.h"
#include "lib/db/Database.h"
#include "lib/db/Statement.h"

namespace novaro::clients {

namespace {

// The relations the client store holds: the trainer's training relations in a live status.
constexpr auto kRelations =
    "FROM professional_clients pc WHERE pc.professional_id = ?1 AND pc.service_type = 'training'"
    " AND pc.status IN ('active', 'inactive', 'pending')";
// The routines the routine store holds.
constexpr auto kRoutines = "FROM routines WHERE trainer_id = ?1 AND deleted_at IS NULL";

}  // namespace

DashboardSummary readDashboardSummary(db::Database& database, const QString& trainerId, int limit) {
  DashboardSummary summary;
  {
    auto statement = database.prepare(u"SELECT COUNT(*) " % QLatin1String(kRelations));
    statement.bindText(1, trainerId);
    // The count stays 0 if the statement yields no row.
    if (statement.step()) summary.figures.clients = int(statement.int64(0));
  }
  {
    // SUM(is_active <> 0) counts rows whose flag is non-zero; COALESCE turns the NULL that SUM
    // gives over zero rows into 0.
    auto statement = database.prepare(u"SELECT COUNT(*), COALESCE(SUM(is_active <> 0), 0) " % QLatin1String(kRoutines));
    statement.bindText(1, trainerId);
    if (statement.step()) {
      summary.figures.routines = int(statement.int64(0));
      summary.figures.activeRoutines = int(statement.int64(1));
    }
  }
  {
    // Newest joined first; ties keep the store's order (newest invited, then id).
    auto statement = database.prepare(QStringLiteral(
        "SELECT pc.client_id, pc.invited_at, pc.accepted_at, p.id, p.email, p.full_name"
        " FROM professional_clients pc LEFT JOIN profiles p ON p.id = pc.client_id"
        " WHERE pc.professional_id = ?1 AND pc.service_type = 'training' AND pc.status = 'active'"
        " ORDER BY COALESCE(pc.accepted_at, pc.invited_at) DESC, pc.invited_at DESC, pc.id LIMIT ?2"));
    statement.bindText(1, trainerId);
    statement.bindInt64(2, limit);
    while (statement.step()) {
      DashboardRelation relation;
      relation.clientId = statement.text(0);
      relation.status = QStringLiteral("active");
      // invited_at and accepted_at are read as seconds and multiplied by 1000 before formatting,
      // so they match the ISO strings the rules compare.
      relation.invitedAt = isoFromMs(statement.int64(1) * 1000);
      if (const auto accepted = statement.optionalInt64(2)) relation.acceptedAt = isoFromMs(*accepted * 1000);
      // Column 3 is the joined profile id; NULL means no profile row matched, so email and
      // fullName stay unset and displayName yields empty.
      if (!statement.isNull(3)) {
        relation.email = statement.text(4);
        relation.fullName = statement.optionalText(5);
      }
      summary.latestClients.push_back(std::move(relation));
    }
  }
  {
    // Reuses kRoutines so the preview matches the counted rows; newest created first, with id
    // breaking ties.
    auto statement = database.prepare(u"SELECT id, trainer_id, client_id, name, is_active " %
                                      QLatin1String(kRoutines) % u" ORDER BY created_at DESC, id LIMIT ?2");
    statement.bindText(1, trainerId);
    statement.bindInt64(2, limit);
    while (statement.step()) {
      routines::Routine routine;
      routine.id = statement.text(0);
      routine.trainerId = statement.text(1);
      routine.clientId = statement.optionalText(2);
      routine.name = statement.text(3);
      // Any non-zero flag counts as active.
      routine.isActive = statement.int64(4) != 0;
      summary.latestRoutines.push_back(std::move(routine));
    }
  }
  return summary;
}

}  // namespace novaro::clients
