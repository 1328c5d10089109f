/*
 * Answers the routine screens' questions about the signed-in trainer and their clients from the
 * auth and client stores. Either store's change signal is relayed as this directory's changed
 * signal. Loading clients runs detached, with failures only logged.
 */
#include "shell/StoreTrainerDirectory.h"

#include <QCoro/QCoroTask>
#include <QDebug>

#include "accounts/AuthStore.h"
#include "clients/ClientStore.h"
#include "lib/util/Detached.h"
#include "lib/util/Errors.h"
#include "lib/util/Logging.h"

namespace novaro::shell {

namespace {

// Catches and logs any std::exception, so the detached run always ends normally.
QCoro::Task<void> loadQuietly(QCoro::Task<void> task) {
  try {
    co_await std::move(task);
  } catch (const std::exception& error) {
    // The clients store keeps the user text; the screens show what it holds.
    qWarning().noquote() << "[routines] loading clients failed:" << errorMessage(error);
  }
}

}  // namespace

StoreTrainerDirectory::StoreTrainerDirectory(accounts::AuthStore& auth, clients::ClientStore& clients, QObject* parent)
    : TrainerDirectory(parent), m_auth(auth), m_clients(clients) {
  connect(&auth, &accounts::AuthStore::changed, this, &TrainerDirectory::changed);
  connect(&clients, &clients::ClientStore::changed, this, &TrainerDirectory::changed);
}

std::optional<QString> StoreTrainerDirectory::trainerId() const {
  const auto& profile = m_auth.state().profile;
  return profile ? std::optional<QString>(profile->id) : std::nullopt;
}

QList<routines::ClientChoice> StoreTrainerDirectory::activeClients() const {
  QList<routines::ClientChoice> choices;
  for (const auto& relation : m_clients.state().clients) {
    // Only relations whose status is exactly "active" are offered.
    if (relation.status != QLatin1String("active")) continue;
    QString name = relation.clientId;
    if (relation.profile) {
      const QString full = relation.profile->fullName.value_or(QString()).trimmed();
      // The name falls back from the trimmed full name to the email to the client id. For example,
      // full name "  " with email "a@b" gives "a@b", and a relation with no profile keeps the id.
      name = !full.isEmpty() ? full : !relation.profile->email.isEmpty() ? relation.profile->email : relation.clientId;
    }
    // The third field records only whether the relation has a gym id.
    choices.append({relation.clientId, name, relation.gymId.has_value()});
  }
  return choices;
}

std::optional<QString> StoreTrainerDirectory::clientFullName(const QString& clientId) const {
  for (const auto& relation : m_clients.state().clients) {
    // The first matching relation with a non-blank full name wins; a match with a blank or absent
    // name lets the search go on.
    if (relation.clientId != clientId || !relation.profile) continue;
    const QString full = relation.profile->fullName.value_or(QString()).trimmed();
    if (!full.isEmpty()) return full;
  }
  return std::nullopt;
}

void StoreTrainerDirectory::loadClients() {
  const auto id = trainerId();
  // Without a signed-in profile there is no trainer id, so nothing loads.
  if (!id) return;
  util::startDetached(loadQuietly(m_clients.loadClients(*id)), log::errors());
}

}  // namespace novaro::shell
