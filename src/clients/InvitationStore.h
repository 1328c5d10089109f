#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>
#include <vector>

namespace novaro {
class Clock;
}
namespace novaro::backend {
class SupabaseClient;
}
namespace novaro::db {
class LocalDatabase;
}
namespace novaro::sync {
class SyncService;
}

namespace novaro::clients {

// A direct invitation the client has not answered yet.
struct PendingInvitation {
  QString id;  // relation id
  QString professionalId;
  QString clientId;
  QString status;
  QString invitedAt;  // ISO-8601
  std::optional<QString> clientEmail;
  std::optional<QString> clientName;

  friend bool operator==(const PendingInvitation&, const PendingInvitation&) = default;
};

struct InvitationState {
  std::vector<PendingInvitation> pendingInvitations;  // newest first
  bool isLoading = false;
  std::optional<QString> error;  // user text of the last failure
};

enum class CancelOutcome { Cancelled, NotPending };

// Direct invitations of existing client accounts: invite (online), cancel (online) and the
// pending list (local). Each operation sets `error` from a failure and raises it.
class InvitationStore final : public QObject {
  Q_OBJECT

 public:
  InvitationStore(backend::SupabaseClient& client, db::LocalDatabase& database, sync::SyncService& sync,
                  const Clock& clock, QObject* parent = nullptr);

  const InvitationState& state() const { return m_state; }

  // Invites the client account with this address and mirrors the new pending relation (and a
  // profile stub) locally. The backend's refusal (CLIENT_NOT_FOUND, CLIENT_ALREADY_INVITED, ...)
  // is raised as it came.
  QCoro::Task<void> inviteClient(QString trainerId, QString email);
  // Deletes the relation on the backend while it is still pending, then locally.
  QCoro::Task<CancelOutcome> cancelInvitation(QString relationId, QString trainerId);
  QCoro::Task<void> loadPendingInvitations(QString trainerId);
  // After a reminder went out: keeps the server's new invitation time locally and reloads
  // the list. Failures are only logged.
  void applyResentInvitation(const QString& relationId, const QString& invitedAt, const QString& trainerId);
  void reset();

 Q_SIGNALS:
  void changed();

 private:
  std::vector<PendingInvitation> readPending(const QString& trainerId);
  void mirrorInvitation(const QString& trainerId, const QString& relationId, const QString& clientId,
                        const QString& clientEmail);
  void begin();
  void finish(quint64 generation, const std::exception_ptr& failure);

  backend::SupabaseClient& m_client;
  db::LocalDatabase& m_database;
  sync::SyncService& m_sync;
  const Clock& m_clock;
  InvitationState m_state;
  quint64 m_generation = 0;  // bumps on reset
};

}  // namespace novaro::clients
