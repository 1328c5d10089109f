#pragma once

#include "routines/TrainerDirectory.h"

namespace novaro::accounts {
class AuthStore;
}
namespace novaro::clients {
class ClientStore;
}

namespace novaro::shell {

// The routine screens' view of the signed-in trainer and their clients, read from the
// account and client stores.
class StoreTrainerDirectory final : public routines::TrainerDirectory {
 public:
  StoreTrainerDirectory(accounts::AuthStore& auth, clients::ClientStore& clients, QObject* parent = nullptr);

  std::optional<QString> trainerId() const override;
  QList<routines::ClientChoice> activeClients() const override;
  std::optional<QString> clientFullName(const QString& clientId) const override;
  void loadClients() override;

 private:
  accounts::AuthStore& m_auth;
  clients::ClientStore& m_clients;
};

}  // namespace novaro::shell
