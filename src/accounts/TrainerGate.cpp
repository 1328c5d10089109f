/*
 * Keeps the gate state in step with the auth store. evaluate runs at construction and on every
 * store change, and it passes when there is no profile or the profile is a trainer. Otherwise it
 * asks the backend, once per profile id, for an active owner membership, with the state set to
 * Checking in the meantime. The answer is stored in m_owner, and evaluate then settles on Passed
 * or Blocked. setState emits changed only on a real change.
 */
#include "accounts/TrainerGate.h"

#include <QPointer>

#include "accounts/AuthStore.h"
#include "lib/backend/SupabaseClient.h"
#include "lib/util/Errors.h"
#include "lib/util/Logging.h"
#include "lib/util/Detached.h"

namespace novaro::accounts {

TrainerGate::TrainerGate(AuthStore& auth, backend::SupabaseClient& client, QObject* parent)
    : QObject(parent), m_auth(auth), m_client(client) {
  connect(&m_auth, &AuthStore::changed, this, &TrainerGate::evaluate);
  evaluate();
}

void TrainerGate::setState(GateState state) {
  if (state == m_state) return;
  m_state = state;
  Q_EMIT changed();
}

void TrainerGate::evaluate() {
  const auto& profile = m_auth.state().profile;
  if (!profile || profile->isTrainer()) {
    setState(GateState::Passed);
    return;
  }
  if (m_checkedId != profile->id) {
    m_checkedId = profile->id;
    m_owner.reset();
    setState(GateState::Checking);
    util::startDetached(lookup(profile->id), log::auth());
    return;
  }
  if (!m_owner) setState(GateState::Checking);
  else setState(*m_owner ? GateState::Passed : GateState::Blocked);
}

QCoro::Task<void> TrainerGate::lookup(QString profileId) {
  QPointer<TrainerGate> self(this);
  bool owner = false;
  try {
    const backend::QueryResult result = co_await m_client.from(QStringLiteral("gym_memberships"))
                                            .select(QStringLiteral("profile_id"))
                                            .eq(QStringLiteral("profile_id"), profileId)
                                            .eq(QStringLiteral("role"), QStringLiteral("owner"))
                                            .eq(QStringLiteral("status"), QStringLiteral("active"))
                                            .limit(1)
                                            .execute();
    owner = !result.data.toArray().isEmpty();
  } catch (const std::exception& error) {
    qCInfo(log::auth).noquote() << "gym owner lookup failed:" << errorMessage(error);
  }
  // An answer for a profile id that is no longer the one being checked is dropped, so it cannot
  // settle another profile's gate.
  if (!self || m_checkedId != profileId) co_return;
  m_owner = owner;
  evaluate();
}

}  // namespace novaro::accounts
