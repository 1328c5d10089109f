/*
 * Keeps the local picture of link invites in step with the server. Each public operation awaits
 * one call on InviteActions, applies the answer to m_state and emits changed so views rebuild.
 * Per-id operations claim the id with enter and release it with leave, so a second request on a
 * busy id gets busyResult without reaching the server. Every awaited answer is checked against
 * m_epoch, which reset bumps, so answers arriving after a reset change nothing. touch and
 * removeLocally stamp ids with the rising m_opCounter, and loadOpenInvites hands those stamps to
 * mergeOpenInvites with the counter value from before its request.
 */
#include "clients/InviteLinkStore.h"

#include <algorithm>

#include "clients/invite_list_merge.h"
#include "lib/util/Clock.h"

namespace novaro::clients {

namespace {

// Trims and lowercases, so addresses typed with stray spaces or capitals are stored and compared
// in one form.
QString normalizedEmail(const QString& email) { return email.trimmed().toLower(); }

// Not-found and already-used answers mean the invite no longer exists on the server, so callers
// drop it locally instead of only reporting an error.
bool inviteIsGone(const InviteActionResult& result) {
  const auto code = result.code();
  return code == InviteErrorCode::InviteNotFound || code == InviteErrorCode::InviteAlreadyUsed;
}

}  // namespace

InviteLinkStore::InviteLinkStore(InviteActions& actions, const Clock& clock, QObject* parent)
    : QObject(parent), m_actions(actions), m_clock(clock) {}

InviteActionResult InviteLinkStore::busyResult() { return InviteActionResult::failure({}); }

// Returns false, changing nothing, when the id already has an operation running; otherwise marks
// it busy and emits so rows can show the running state.
bool InviteLinkStore::enter(const QString& id) {
  if (m_state.busy.contains(id)) return false;
  m_state.busy.insert(id);
  Q_EMIT changed();
  return true;
}

// An answer from before a reset finds busy already emptied by the fresh state, so it neither
// touches it nor emits.
void InviteLinkStore::leave(const QString& id, quint64 epoch) {
  if (epoch != m_epoch) return;
  m_state.busy.remove(id);
  Q_EMIT changed();
}

// Each stamp is larger than every earlier one; touching the same id again replaces its stamp.
void InviteLinkStore::touch(const QString& id) { m_touched.insert(id, ++m_opCounter); }

OpenInvite* InviteLinkStore::find(const QString& id) {
  const auto it = std::find_if(m_state.openInvites.begin(), m_state.openInvites.end(),
                               [&id](const OpenInvite& invite) { return invite.id == id; });
  return it == m_state.openInvites.end() ? nullptr : &*it;
}

// Records the removal stamp before erasing, so a list load that started earlier can still learn
// this id is gone; the cached link and cooldown go with the row.
void InviteLinkStore::removeLocally(const QString& id) {
  m_removed.insert(id, ++m_opCounter);
  m_state.links.remove(id);
  m_state.cooldownUntil.remove(id);
  std::erase_if(m_state.openInvites, [&id](const OpenInvite& invite) { return invite.id == id; });
}

// Does nothing when the id is already listed; otherwise adds a row at the front, keeping the
// newest-first order, stamped with the current time and zero sends.
void InviteLinkStore::putInFront(const IssuedInvite& invite, const QString& email) {
  if (find(invite.inviteId)) return;
  OpenInvite row;
  row.id = invite.inviteId;
  row.email = normalizedEmail(email);
  row.serviceType = kServiceType;
  row.createdAt = isoFromMs(m_clock.nowMs());
  row.expiresAt = invite.expiresAt;
  row.sendCount = 0;
  m_state.openInvites.insert(m_state.openInvites.begin(), std::move(row));
}

void InviteLinkStore::storeCooldown(const QString& id, const std::optional<qint64>& until) {
  if (until) m_state.cooldownUntil.insert(id, *until);
}

// Both the epoch and a per-load sequence number are captured: a reset or a newer load during the
// await makes this answer stale, and it returns without touching state.
QCoro::Task<void> InviteLinkStore::loadOpenInvites() {
  const quint64 epoch = m_epoch;
  const quint64 load = ++m_loadSeq;
  const quint64 startOp = m_opCounter;
  m_state.isLoading = true;
  Q_EMIT changed();

  InviteActionResult result;
  try {
    result = co_await m_actions.listOpen();
  } catch (...) {
    result = InviteActionResult::failure({});
  }
  if (epoch != m_epoch || load != m_loadSeq) co_return;

  if (result.ok) {
    // The merge gets the server list, the current local list, the counter from before the request
    // and the touch and remove stamps, so local changes made meanwhile can be weighed against the
    // answer.
    m_state.openInvites = mergeOpenInvites(result.invites, m_state.openInvites, startOp, m_touched, m_removed);
    m_state.loadFailed = false;
    m_state.loaded = true;
  } else {
    m_state.loadFailed = true;
  }
  m_state.isLoading = false;
  Q_EMIT changed();
}

QCoro::Task<InviteActionResult> InviteLinkStore::createInvite(QString email) {
  const quint64 epoch = m_epoch;
  InviteActionResult result = co_await m_actions.create(email, kServiceType);
  // Failures and answers without an invite are passed back unchanged; only a successful answer
  // stores the link and adds the row.
  if (epoch != m_epoch || !result.ok || !result.invite) co_return result;
  const IssuedInvite invite = *result.invite;
  touch(invite.inviteId);
  m_state.links.insert(invite.inviteId, invite.url);
  putInFront(invite, email);
  Q_EMIT changed();
  co_return result;
}

QCoro::Task<InviteActionResult> InviteLinkStore::getLink(LinkRequest row) {
  if (!enter(row.id)) co_return busyResult();
  const quint64 epoch = m_epoch;
  InviteActionResult result = co_await m_actions.linkFor(row.email, kServiceType);
  if (epoch != m_epoch) co_return result;
  if (result.ok && result.invite) {
    const IssuedInvite invite = *result.invite;
    touch(invite.inviteId);
    m_state.links.insert(invite.inviteId, invite.url);
    if (invite.inviteId != row.id) {
      // The old invite was replaced (an expired one is renewed under a new id).
      removeLocally(row.id);
      putInFront(invite, row.email);
    }
  }
  leave(row.id, epoch);
  co_return result;
}

QCoro::Task<InviteActionResult> InviteLinkStore::updateInviteEmail(QString inviteId, QString email) {
  if (!enter(inviteId)) co_return busyResult();
  const quint64 epoch = m_epoch;
  const QString address = normalizedEmail(email);
  InviteActionResult result = co_await m_actions.updateEmail(inviteId, address);
  if (epoch != m_epoch) co_return result;
  if (result.ok && result.invite) {
    const IssuedInvite invite = *result.invite;
    touch(inviteId);
    // A new address starts afresh: its cooldown, send time and send count are cleared while the
    // new link and expiry are stored.
    m_state.cooldownUntil.remove(inviteId);
    m_state.links.insert(inviteId, invite.url);
    if (OpenInvite* row = find(inviteId)) {
      row->email = address;
      row->expiresAt = invite.expiresAt;
      row->sentAt.reset();
      row->sendCount = 0;
    }
  } else if (inviteIsGone(result)) {
    removeLocally(inviteId);
  }
  leave(inviteId, epoch);
  co_return result;
}

QCoro::Task<InviteActionResult> InviteLinkStore::deleteInvite(QString inviteId) {
  if (!enter(inviteId)) co_return busyResult();
  const quint64 epoch = m_epoch;
  InviteActionResult result = co_await m_actions.remove(inviteId);
  if (epoch != m_epoch) co_return result;
  // A gone invite is removed as if the delete had succeeded, though the failed result is still
  // returned to the caller.
  if (result.ok || inviteIsGone(result)) removeLocally(inviteId);
  leave(inviteId, epoch);
  co_return result;
}

QCoro::Task<InviteActionResult> InviteLinkStore::sendEmail(QString inviteId) {
  if (!enter(inviteId)) co_return busyResult();
  const quint64 epoch = m_epoch;
  InviteActionResult result = co_await m_actions.sendEmail(inviteId);
  if (epoch != m_epoch) co_return result;
  // Cooldown and link are kept whenever the answer carries them, even on failure.
  storeCooldown(inviteId, result.cooldownUntil);
  if (!result.url.isEmpty()) m_state.links.insert(inviteId, result.url);
  // Only a successful "resend" delivery stamps the row: for example sendCount 1 becomes 2 and
  // sentAt becomes now.
  if (result.ok && result.delivery == QLatin1String("resend")) {
    touch(inviteId);
    if (OpenInvite* row = find(inviteId)) {
      row->sentAt = isoFromMs(m_clock.nowMs());
      row->sendCount += 1;
    }
  }
  leave(inviteId, epoch);
  co_return result;
}

QCoro::Task<InviteActionResult> InviteLinkStore::resendRelation(QString relationId) {
  if (!enter(relationId)) co_return busyResult();
  const quint64 epoch = m_epoch;
  // Relation ids share busy and cooldownUntil with invite ids; the pending-invitation rows read
  // their wait from here.
  InviteActionResult result = co_await m_actions.resendRelation(relationId);
  if (epoch != m_epoch) co_return result;
  storeCooldown(relationId, result.cooldownUntil);
  leave(relationId, epoch);
  co_return result;
}

// Bumping both counters makes every answer in flight stale before the state is replaced, and the
// stamps are cleared with it.
void InviteLinkStore::reset() {
  ++m_epoch;
  ++m_loadSeq;
  m_touched.clear();
  m_removed.clear();
  m_state = InviteLinkState{};
  Q_EMIT changed();
}

}  // namespace novaro::clients
