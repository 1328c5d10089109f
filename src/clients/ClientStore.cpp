/*
 * Reads a trainer's training-service relations from the local mirror and publishes them through
 * ClientStore's state and its changed signal. loadClients marks the state as loading and clears
 * the last error, then reads synchronously through readClients. It stores either the rows or the
 * user text of the failure, but only if no reset has bumped the generation in the meantime. reset
 * empties the state and bumps the generation.
 */
#include "clients/ClientStore.h"

#include "clients/invite_errors.h"
#include "lib/db/Database.h"
#include "lib/db/LocalDatabase.h"
#include "lib/db/Statement.h"
#include "lib/util/UserMessage.h"

namespace novaro::clients {

namespace {

// One statement with only the columns shown, times turned into text straight from their
// stored seconds: a thousand relations read this way cost a fraction of typed rows, whose
// times each take a trip through the local time zone.
std::vector<ClientRelation> readClients(db::LocalDatabase& database, const QString& professionalId) {
  db::Database& db = database.getDb();
  auto statement = db.prepare(QStringLiteral(
      "SELECT pc.id, pc.professional_id, pc.client_id, pc.gym_id, pc.service_type, pc.status,"
      " pc.share_cross_data, pc.invited_at, pc.accepted_at, p.id, p.email, p.full_name, p.role"
      " FROM professional_clients pc LEFT JOIN profiles p ON p.id = pc.client_id"
      " WHERE pc.professional_id = ?1 AND pc.service_type = 'training'"
      " AND pc.status IN ('active', 'inactive', 'pending')"
      " ORDER BY pc.invited_at DESC, pc.id"));
  statement.bindText(1, professionalId);
  std::vector<ClientRelation> clients;
  while (statement.step()) {
    ClientRelation relation;
    relation.id = statement.text(0);
    relation.professionalId = statement.text(1);
    relation.clientId = statement.text(2);
    relation.gymId = statement.optionalText(3);
    relation.serviceType = statement.text(4);
    relation.status = statement.text(5);
    relation.shareCrossData = statement.int64(6) != 0;
    // The column holds seconds and isoFromMs takes milliseconds, so a stored 90 becomes 90000
    // before formatting.
    relation.invitedAt = isoFromMs(statement.int64(7) * 1000);
    if (const auto accepted = statement.optionalInt64(8)) relation.acceptedAt = isoFromMs(*accepted * 1000);
    // With the LEFT JOIN, p.id is null when the mirror has no profile row for the client; the
    // relation is still kept, with no profile.
    if (!statement.isNull(9)) {
      relation.profile = ClientProfile{statement.text(9), statement.text(10), statement.optionalText(11),
                                       statement.text(12)};
    }
    clients.push_back(std::move(relation));
  }
  return clients;
}

}  // namespace

ClientStore::ClientStore(db::LocalDatabase& database, QObject* parent) : QObject(parent), m_database(database) {}

QCoro::Task<void> ClientStore::loadClients(QString professionalId) {
  // Captured before the read; if a reset bumps the counter before the writes below, the result or
  // error is dropped and the reset state stands.
  const quint64 generation = m_generation;
  m_state.isLoadingClients = true;
  m_state.error.reset();
  Q_EMIT changed();
  try {
    auto clients = readClients(m_database, professionalId);
    if (generation == m_generation) {
      m_state.clients = std::move(clients);
      m_state.isLoadingClients = false;
      Q_EMIT changed();
    }
  } catch (const std::exception& error) {
    if (generation == m_generation) {
      m_state.error = toUserMessage(error);
      m_state.isLoadingClients = false;
      Q_EMIT changed();
    }
    // The error is raised again after being stored, so whoever awaits the task sees it as well.
    throw;
  }
  co_return;
}

void ClientStore::reset() {
  ++m_generation;
  m_state = ClientState{};
  Q_EMIT changed();
}

}  // namespace novaro::clients
