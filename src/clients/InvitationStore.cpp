/*
 * Keeps a trainer's pending direct invitations for the UI. Inviting and cancelling go to the
 * backend first and are then mirrored into the local database, while the list itself is always
 * read back from local tables. Each coroutine operation brackets its work with begin and finish,
 * which set isLoading and error and emit changed. A generation counter, captured at the start of
 * each operation and bumped by reset, stops a task that ends after reset from writing into the
 * fresh state. Failures are stored as user text and also rethrown to the caller.
 */
#include "clients/InvitationStore.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <stdexcept>

#include "clients/invite_errors.h"
#include "lib/backend/SupabaseClient.h"
#include "lib/db/Database.h"
#include "lib/db/LocalDatabase.h"
#include "lib/db/Transaction.h"
#include "lib/sync/SyncService.h"
#include "lib/util/Clock.h"
#include "lib/util/Errors.h"
#include "lib/util/UserMessage.h"

namespace novaro::clients {

namespace {
// Used only by applyResentInvitation, whose failures are logged rather than raised.
Q_LOGGING_CATEGORY(lcInvitations, "invitations")

const QString kRelations = QStringLiteral("professional_clients");
}  // namespace

InvitationStore::InvitationStore(backend::SupabaseClient& client, db::LocalDatabase& database,
                                 sync::SyncService& sync, const Clock& clock, QObject* parent)
    : QObject(parent), m_client(client), m_database(database), m_sync(sync), m_clock(clock) {}

// Clears the previous error before any work, so an old message does not remain visible during a
// new attempt.
void InvitationStore::begin() {
  m_state.isLoading = true;
  m_state.error.reset();
  Q_EMIT changed();
}

void InvitationStore::finish(quint64 generation, const std::exception_ptr& failure) {
  // A result from before the last reset is dropped entirely: neither error nor isLoading is
  // touched, because reset already cleared both.
  if (generation != m_generation) return;
  if (failure) m_state.error = toUserMessage(failure);
  m_state.isLoading = false;
  Q_EMIT changed();
}

// The left join keeps an invitation listed when no local profile matches; its email and name then
// stay empty. Ordering by invited_at descending and then by id puts the newest first and breaks
// ties consistently.
std::vector<PendingInvitation> InvitationStore::readPending(const QString& trainerId) {
  const auto rows = m_database.getDb().select(
      QStringLiteral("SELECT pc.id, pc.professional_id, pc.client_id, pc.status, pc.invited_at, "
                     "p.email AS client_email, p.full_name AS client_name "
                     "FROM professional_clients pc LEFT JOIN profiles p ON p.id = pc.client_id "
                     "WHERE pc.professional_id = ? AND pc.service_type = 'training' AND pc.status = 'pending' "
                     "ORDER BY pc.invited_at DESC, pc.id"),
      {trainerId});
  std::vector<PendingInvitation> pending;
  pending.reserve(rows.size());
  for (const auto& row : rows) {
    PendingInvitation invitation;
    invitation.id = row.value(QStringLiteral("id")).toString();
    invitation.professionalId = row.value(QStringLiteral("professional_id")).toString();
    invitation.clientId = row.value(QStringLiteral("client_id")).toString();
    invitation.status = row.value(QStringLiteral("status")).toString();
    // invited_at is scaled by 1000 before formatting, so a stored 1700000000 is passed on as
    // 1700000000000.
    invitation.invitedAt = isoFromMs(row.value(QStringLiteral("invited_at")).toLongLong() * 1000);
    // A null joined column, as when no profile row matched, leaves the optional unset rather than
    // holding an empty string.
    if (!row.isNull(QStringLiteral("client_email")))
      invitation.clientEmail = row.value(QStringLiteral("client_email")).toString();
    if (!row.isNull(QStringLiteral("client_name")))
      invitation.clientName = row.value(QStringLiteral("client_name")).toString();
    pending.push_back(std::move(invitation));
  }
  return pending;
}

// Both timestamps come from the injected clock, so invitedAt is the local time of mirroring, not
// the server's time.
void InvitationStore::mirrorInvitation(const QString& trainerId, const QString& relationId, const QString& clientId,
                                       const QString& clientEmail) {
  db::Database& db = m_database.getDb();
  const auto& objects = m_database.objects();
  const QDateTime now = m_clock.now();

  db::ProfessionalClient relation;
  relation.id = relationId;
  relation.professionalId = trainerId;
  relation.clientId = clientId;
  relation.status = QStringLiteral("pending");
  relation.serviceType = QStringLiteral("training");
  relation.shareCrossData = true;
  relation.invitedAt = now;
  relation.syncedAt = now;
  relation.pendingSync = false;

  db::Profile profile;
  profile.id = clientId;
  profile.email = clientEmail;
  profile.role = QStringLiteral("client");
  profile.createdAt = now;
  profile.syncedAt = now;
  profile.pendingSync = false;

  // The server already holds both rows: nothing here is pending.
  auto transaction = db.transaction();
  // Upserts on the trainer, client and service triple. An existing local row for that pair takes
  // the server's id, pending status and fresh times instead of a second row being added.
  objects.professionalClients().upsert(
      db, relation, {QStringLiteral("professional_id"), QStringLiteral("client_id"), QStringLiteral("service_type")},
      {QStringLiteral("id"), QStringLiteral("status"), QStringLiteral("invited_at"), QStringLiteral("synced_at"),
       QStringLiteral("pending_sync")});
  // An existing profile is kept as it is; the stub holding only email and role is written only
  // when the client is unknown locally.
  objects.profiles().insert(db, profile, db::OnConflict::Ignore);
  // Commit is reached only when both writes succeeded.
  transaction.commit();
}

// The generation is read before begin so that later writes can be checked against the state as it
// was when the call started.
QCoro::Task<void> InvitationStore::inviteClient(QString trainerId, QString email) {
  const quint64 generation = m_generation;
  begin();
  std::exception_ptr failure;
  try {
    QJsonObject args;
    args.insert(QStringLiteral("p_client_email"), email);
    const QJsonValue answer = co_await m_client.rpc(QStringLiteral("invite_client"), args);
    QJsonValue first = answer;
    // The procedure may answer with a row object or a list of rows. Only the first row is used,
    // and an empty list becomes a non-object that fails on the next check.
    if (first.isArray()) first = first.toArray().isEmpty() ? QJsonValue() : first.toArray().first();
    if (!first.isObject()) throw Error(QStringLiteral("invite_client returned no row"));
    const QJsonObject row = first.toObject();
    const QString relationId = row.value(QLatin1String("relation_id")).toString();
    const QString clientId = row.value(QLatin1String("client_id")).toString();
    const QString clientEmail = row.value(QLatin1String("client_email")).toString();
    // An empty clientEmail is accepted; only the two ids are required.
    if (relationId.isEmpty() || clientId.isEmpty()) throw Error(QStringLiteral("invite_client returned no row"));
    mirrorInvitation(trainerId, relationId, clientId, clientEmail);
    auto pending = readPending(trainerId);
    // Guarded because the await above lets reset run in between.
    if (generation == m_generation) m_state.pendingInvitations = std::move(pending);
  } catch (...) {
    failure = std::current_exception();
  }
  finish(generation, failure);
  // Rethrown after finish, so the caller also receives the backend's refusal that state.error
  // already shows.
  if (failure) std::rethrow_exception(failure);
}

// The delete matches only a row that is still pending and belongs to this trainer. Selecting the
// id back makes the answer list the rows that were actually deleted.
QCoro::Task<CancelOutcome> InvitationStore::cancelInvitation(QString relationId, QString trainerId) {
  const quint64 generation = m_generation;
  begin();
  std::exception_ptr failure;
  CancelOutcome outcome = CancelOutcome::NotPending;
  try {
    auto query = m_client.from(kRelations);
    query.remove()
        .eq(QStringLiteral("id"), relationId)
        .eq(QStringLiteral("status"), QStringLiteral("pending"))
        .eq(QStringLiteral("professional_id"), trainerId)
        .select(QStringLiteral("id"));
    const backend::QueryResult answer = co_await query.execute();
    // An empty list means no row matched, for example because the client already answered. In that
    // case nothing local changes and NotPending is returned.
    if (!answer.data.toArray().isEmpty()) {
      // The local row is removed only after the server confirmed the delete, so a failed request
      // leaves both sides as they were.
      m_sync.store().hardDeleteRow(kRelations, relationId);
      if (generation == m_generation)
        std::erase_if(m_state.pendingInvitations,
                      [&relationId](const PendingInvitation& invitation) { return invitation.id == relationId; });
      outcome = CancelOutcome::Cancelled;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  finish(generation, failure);
  if (failure) std::rethrow_exception(failure);
  co_return outcome;
}

// Purely local with no await, but it still goes through begin and finish so isLoading and error
// behave as in the online operations.
QCoro::Task<void> InvitationStore::loadPendingInvitations(QString trainerId) {
  const quint64 generation = m_generation;
  begin();
  std::exception_ptr failure;
  try {
    auto pending = readPending(trainerId);
    if (generation == m_generation) m_state.pendingInvitations = std::move(pending);
  } catch (...) {
    failure = std::current_exception();
  }
  finish(generation, failure);
  if (failure) std::rethrow_exception(failure);
  co_return;
}

// Not bracketed by begin and finish: state.error and isLoading are left alone, and only
// std::exception failures are caught and logged.
void InvitationStore::applyResentInvitation(const QString& relationId, const QString& invitedAt,
                                            const QString& trainerId) {
  try {
    // A time that cannot be parsed fails before anything is written.
    const auto when = parseIsoMs(invitedAt);
    if (!when) throw Error(QStringLiteral("unreadable invitation time: ") + invitedAt);
    m_database.objects().professionalClients().update(
        m_database.getDb(), relationId, {{QStringLiteral("invited_at"), QDateTime::fromMSecsSinceEpoch(*when)}});
    // The list is reloaded rather than patched in place, so the newest-first order reflects the
    // new time.
    m_state.pendingInvitations = readPending(trainerId);
    Q_EMIT changed();
  } catch (const std::exception& error) {
    qCWarning(lcInvitations).noquote() << "Mirroring the resent invitation failed:" << errorMessage(error);
  }
}

// Bumping the generation first makes every task still in flight skip its state writes and its
// finish.
void InvitationStore::reset() {
  ++m_generation;
  m_state = InvitationState{};
  Q_EMIT changed();
}

}  // namespace novaro::clients
