#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>
#include <vector>

namespace novaro::db {
class LocalDatabase;
}

namespace novaro::clients {

// The client's local profile, as far as the mirror knows it.
struct ClientProfile {
  QString id;
  QString email;
  std::optional<QString> fullName;
  QString role;

  friend bool operator==(const ClientProfile&, const ClientProfile&) = default;
};

// One trainer-client relation of the "training" service.
struct ClientRelation {
  QString id;
  QString professionalId;
  QString clientId;
  std::optional<QString> gymId;
  QString serviceType;
  QString status;  // pending, active or inactive
  bool shareCrossData = true;
  QString invitedAt;                  // ISO-8601
  std::optional<QString> acceptedAt;  // ISO-8601
  std::optional<ClientProfile> profile;

  friend bool operator==(const ClientRelation&, const ClientRelation&) = default;
};

struct ClientState {
  std::vector<ClientRelation> clients;
  bool isLoadingClients = false;
  std::optional<QString> error;  // user text of the last failure
};

// The trainer's client relations, read from the local mirror (works offline).
class ClientStore final : public QObject {
  Q_OBJECT

 public:
  explicit ClientStore(db::LocalDatabase& database, QObject* parent = nullptr);

  const ClientState& state() const { return m_state; }

  // Relations of this trainer (pending, active, inactive) with their local profiles.
  // A failure sets `error` and is raised.
  QCoro::Task<void> loadClients(QString professionalId);
  void reset();

 Q_SIGNALS:
  void changed();

 private:
  db::LocalDatabase& m_database;
  ClientState m_state;
  quint64 m_generation = 0;  // bumps on reset: a load running then leaves the state alone
};

}  // namespace novaro::clients
