#include "clients/ClientStore.h"

#include <QHash>

#include "clients/invite_errors.h"
#include "lib/db/Database.h"
#include "lib/db/LocalDatabase.h"
#include "lib/util/UserMessage.h"

namespace novaro::clients {

namespace {

QString iso(const QDateTime& when) { return isoFromMs(when.toMSecsSinceEpoch()); }

std::vector<ClientRelation> readClients(db::LocalDatabase& database, const QString& professionalId) {
  db::Database& db = database.getDb();
  const auto& objects = database.objects();
  static const QString kRelationFilter = QStringLiteral(
      "professional_id = ? AND service_type = 'training' AND status IN ('active', 'inactive', 'pending')");
  const auto relations = objects.professionalClients().select(db, kRelationFilter, {professionalId},
                                                              QStringLiteral("invited_at DESC, id"));
  QHash<QString, db::Profile> profiles;
  if (!relations.empty()) {
    const auto rows = objects.profiles().select(
        db, QStringLiteral("id IN (SELECT client_id FROM professional_clients WHERE ") + kRelationFilter +
                QLatin1Char(')'),
        {professionalId});
    for (const auto& profile : rows) profiles.insert(profile.id, profile);
  }

  std::vector<ClientRelation> clients;
  clients.reserve(relations.size());
  for (const auto& row : relations) {
    ClientRelation relation;
    relation.id = row.id;
    relation.professionalId = row.professionalId;
    relation.clientId = row.clientId;
    relation.gymId = row.gymId;
    relation.serviceType = row.serviceType;
    relation.status = row.status;
    relation.shareCrossData = row.shareCrossData;
    relation.invitedAt = iso(row.invitedAt);
    if (row.acceptedAt) relation.acceptedAt = iso(*row.acceptedAt);
    const auto profile = profiles.constFind(row.clientId);
    if (profile != profiles.constEnd())
      relation.profile = ClientProfile{profile->id, profile->email, profile->fullName, profile->role};
    clients.push_back(std::move(relation));
  }
  return clients;
}

}  // namespace

ClientStore::ClientStore(db::LocalDatabase& database, QObject* parent) : QObject(parent), m_database(database) {}

QCoro::Task<void> ClientStore::loadClients(QString professionalId) {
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
