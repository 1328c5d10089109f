#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

namespace novaro::backend {
class SupabaseClient;
}

namespace novaro::accounts {

class AuthStore;

enum class GateState { Passed, Checking, Blocked };

// Admits trainers, and gym owners of any other role. Follows the auth store; the owner
// lookup runs once per profile id and its answer (a failure counts as "not an owner")
// stands until the profile id changes.
class TrainerGate final : public QObject {
  Q_OBJECT

 public:
  TrainerGate(AuthStore& auth, backend::SupabaseClient& client, QObject* parent = nullptr);

  GateState state() const { return m_state; }

 Q_SIGNALS:
  void changed();

 private:
  void evaluate();
  QCoro::Task<void> lookup(QString profileId);
  void setState(GateState state);

  AuthStore& m_auth;
  backend::SupabaseClient& m_client;
  GateState m_state = GateState::Passed;
  std::optional<QString> m_checkedId;
  std::optional<bool> m_owner;  // none while the lookup for m_checkedId runs
};

}  // namespace novaro::accounts
