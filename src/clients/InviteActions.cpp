/*
 * Wraps each link-invite backend call into an InviteActionResult instead of an exception. When
 * offline, each public action returns a Network failure without making a call. Otherwise it
 * performs one procedure, edge-function or table call and classifies any thrown error into a
 * failure that carries a message and an optional cooldown. Procedure answers go through
 * procedureRow, which accepts an object or the first element of a list. create and updateEmail
 * share issue for the four-field issued-invite answer, and sendEmail and resendRelation also
 * compute when the same action may be tried again.
 */
#include "clients/InviteActions.h"

#include <QJsonArray>
#include <QJsonObject>

#include "lib/backend/FunctionResponse.h"
#include "lib/backend/SupabaseClient.h"
#include "lib/util/Clock.h"
#include "lib/util/Connectivity.h"
#include "lib/util/Errors.h"

namespace novaro::clients {

namespace {

// All four fields must come back as JSON strings, or the answer counts as unreadable.
const QStringList kIssuedFields{QStringLiteral("invite_id"), QStringLiteral("token"), QStringLiteral("url"),
                                QStringLiteral("expires_at")};

// Returned before any backend call whenever Connectivity reports offline.
InviteActionResult offlineResult() { return InviteActionResult::failure({InviteErrorCode::Network, std::nullopt}); }

// A default InviteError with no cooldown, for answers that arrived but could not be read.
InviteActionResult unknownResult() { return InviteActionResult::failure({}); }

}  // namespace

// The message is always derived from the error, so every failure carries display text without the
// caller building it.
InviteActionResult InviteActionResult::failure(const InviteError& error, std::optional<qint64> cooldownUntil) {
  InviteActionResult result;
  result.ok = false;
  result.error = error;
  result.message = inviteErrorMessage(error);
  result.cooldownUntil = cooldownUntil;
  return result;
}

InviteActions::InviteActions(backend::SupabaseClient& client, Connectivity& connectivity, const Clock& clock,
                             LanguageFn language)
    : m_client(client), m_connectivity(connectivity), m_clock(clock), m_language(std::move(language)) {}

bool InviteActions::online() const { return m_connectivity.isOnline(); }

// Example: [{"invite_id":"a",...}] yields the object, and [] becomes a null value and yields none.
// A required field that holds a number instead of text also yields none. Extra fields are kept.
std::optional<QJsonObject> InviteActions::procedureRow(const QJsonValue& answer, const QStringList& required) {
  QJsonValue row = answer;
  if (row.isArray()) row = row.toArray().isEmpty() ? QJsonValue() : row.toArray().first();
  if (!row.isObject()) return std::nullopt;
  const QJsonObject object = row.toObject();
  for (const QString& field : required)
    if (!object.value(field).isString()) return std::nullopt;
  return object;
}

std::optional<OpenInvite> InviteActions::openInviteFromJson(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject row = value.toObject();
  for (const char* field : {"id", "email", "created_at", "expires_at"})
    if (!row.value(QLatin1String(field)).isString()) return std::nullopt;
  const QString serviceType = row.value(QLatin1String("service_type")).toString();
  if (serviceType != QLatin1String("training") && serviceType != QLatin1String("nutrition")) return std::nullopt;
  const QJsonValue sendCount = row.value(QLatin1String("send_count"));
  if (!sendCount.isDouble()) return std::nullopt;
  const QJsonValue sentAt = row.value(QLatin1String("sent_at"));
  if (!sentAt.isNull() && !sentAt.isString()) return std::nullopt;

  OpenInvite invite;
  invite.id = row.value(QLatin1String("id")).toString();
  invite.email = row.value(QLatin1String("email")).toString();
  invite.serviceType = serviceType;
  invite.createdAt = row.value(QLatin1String("created_at")).toString();
  invite.expiresAt = row.value(QLatin1String("expires_at")).toString();
  if (sentAt.isString()) invite.sentAt = sentAt.toString();
  invite.sendCount = sendCount.toInt();
  return invite;
}

// Shared by create and updateEmail, which make the online check themselves. A thrown error becomes
// a classified failure; an answer without the four text fields becomes unknownResult.
QCoro::Task<InviteActionResult> InviteActions::issue(QString procedure, QJsonObject args) {
  try {
    const QJsonValue answer = co_await m_client.rpc(procedure, args);
    const auto row = procedureRow(answer, kIssuedFields);
    if (!row) co_return unknownResult();
    InviteActionResult result;
    result.ok = true;
    result.invite = IssuedInvite{row->value(QLatin1String("invite_id")).toString(),
                                 row->value(QLatin1String("token")).toString(),
                                 row->value(QLatin1String("url")).toString(),
                                 row->value(QLatin1String("expires_at")).toString()};
    // The id is copied into inviteId too, so it sits in the same field as after remove.
    result.inviteId = result.invite->inviteId;
    co_return result;
  } catch (...) {
    co_return InviteActionResult::failure(classifyInviteException(std::current_exception()));
  }
}

QCoro::Task<InviteActionResult> InviteActions::create(QString email, QString serviceType) {
  if (!online()) co_return offlineResult();
  QJsonObject args;
  args.insert(QStringLiteral("p_email"), email);
  args.insert(QStringLiteral("p_service_type"), serviceType);
  co_return co_await issue(QStringLiteral("create_professional_invite"), args);
}

// Forwards to create with the same arguments, so it shares create's offline check, procedure and
// result shape.
QCoro::Task<InviteActionResult> InviteActions::linkFor(QString email, QString serviceType) {
  co_return co_await create(std::move(email), std::move(serviceType));
}

// Same answer shape as create, so a successful result carries the four issued fields answered for
// the changed address.
QCoro::Task<InviteActionResult> InviteActions::updateEmail(QString inviteId, QString email) {
  if (!online()) co_return offlineResult();
  QJsonObject args;
  args.insert(QStringLiteral("p_invite_id"), inviteId);
  args.insert(QStringLiteral("p_email"), email);
  co_return co_await issue(QStringLiteral("update_professional_invite_email"), args);
}

QCoro::Task<InviteActionResult> InviteActions::remove(QString inviteId) {
  if (!online()) co_return offlineResult();
  QJsonObject args;
  args.insert(QStringLiteral("p_invite_id"), inviteId);
  try {
    QJsonValue answer = co_await m_client.rpc(QStringLiteral("delete_professional_invite"), args);
    // A one-column table result comes back as bare values from the table API.
    const QJsonValue first = answer.isArray() && !answer.toArray().isEmpty() ? answer.toArray().first() : answer;
    if (first.isString()) answer = QJsonObject{{QStringLiteral("invite_id"), first}};
    const auto row = procedureRow(answer, {QStringLiteral("invite_id")});
    if (!row) co_return unknownResult();
    InviteActionResult result;
    result.ok = true;
    result.inviteId = row->value(QLatin1String("invite_id")).toString();
    co_return result;
  } catch (...) {
    co_return InviteActionResult::failure(classifyInviteException(std::current_exception()));
  }
}

// Calls an edge function rather than a procedure. The locale comes from the language callback; an
// unset callback passes an empty string to inviteLocale.
QCoro::Task<InviteActionResult> InviteActions::sendEmail(QString inviteId) {
  if (!online()) co_return offlineResult();
  QJsonObject body;
  body.insert(QStringLiteral("inviteId"), inviteId);
  const QString locale = inviteLocale(m_language ? m_language() : QString());
  // An empty locale is left out of the body entirely.
  if (!locale.isEmpty()) body.insert(QStringLiteral("locale"), locale);

  InviteError error;
  try {
    const backend::FunctionResponse response =
        co_await m_client.invoke(QStringLiteral("send-professional-invite"), body);
    const QJsonObject answer = response.json().toObject();
    const QString delivery = answer.value(QLatin1String("delivery")).toString();
    const QJsonValue url = answer.value(QLatin1String("url"));
    InviteActionResult result;
    result.ok = true;
    result.delivery = delivery;
    if (url.isString()) result.url = url.toString();
    // A dry run succeeds with its own message and sets no cooldown.
    if (delivery == QLatin1String("dry-run")) {
      result.message = MessageRef{QStringLiteral("invites.sentDryRun"), {}};
      co_return result;
    }
    if (delivery == QLatin1String("resend")) {
      const QString recipient = answer.value(QLatin1String("recipientMasked")).toString();
      // Without a masked recipient, the generic text is used rather than one with an empty
      // placeholder.
      result.message = recipient.isEmpty()
                           ? MessageRef{QStringLiteral("invites.sentGeneric"), {}}
                           : MessageRef{QStringLiteral("invites.sent"), {{QStringLiteral("recipient"), recipient}}};
      // The cooldown counts from local now; if kSendCooldownSeconds were 60, it would be now plus
      // 60000 ms.
      result.cooldownUntil = m_clock.nowMs() + kSendCooldownSeconds * 1000;
      co_return result;
    }
    // Any other delivery value, including a missing one, falls through to a failure with a default
    // error.
    error = InviteError{};
  } catch (const backend::FunctionError& e) {
    const InviteError raised = classifyInviteException(e);
    // For HTTP failures, the status, body and Retry-After header are classified, with the generic
    // classification as fallback. Other function errors keep the generic classification.
    error = e.kind() == backend::FunctionError::Kind::Http
                ? classifySendStatus(e.status(), e.response().body, e.response().header("Retry-After"), raised)
                : raised;
  } catch (...) {
    error = classifyInviteException(std::current_exception());
  }
  // The cooldown comes from failureCooldownUntil, given the classified error and the current time.
  co_return InviteActionResult::failure(error, failureCooldownUntil(error, m_clock.nowMs()));
}

QCoro::Task<InviteActionResult> InviteActions::resendRelation(QString relationId) {
  if (!online()) co_return offlineResult();
  QJsonObject args;
  args.insert(QStringLiteral("p_relation_id"), relationId);
  InviteError error;
  try {
    const QJsonValue answer = co_await m_client.rpc(QStringLiteral("resend_invitation"), args);
    // A readable answer that lacks either field leaves error default-constructed and falls through
    // to the failure below.
    const auto row = procedureRow(answer, {QStringLiteral("relation_id"), QStringLiteral("invited_at")});
    if (row) {
      InviteActionResult result;
      result.ok = true;
      result.message = MessageRef{QStringLiteral("invites.resent"), {}};
      result.invitedAt = row->value(QLatin1String("invited_at")).toString();
      // The reminder cooldown counts from the server's new invited_at, or from local now when that
      // text cannot be parsed.
      const qint64 from = parseIsoMs(result.invitedAt).value_or(m_clock.nowMs());
      result.cooldownUntil = from + kReminderCooldownSeconds * 1000;
      co_return result;
    }
  } catch (...) {
    error = classifyInviteException(std::current_exception());
  }
  co_return InviteActionResult::failure(error, failureCooldownUntil(error, m_clock.nowMs()));
}

// Lists link invites whose claimed_at is null, ordered by created_at.
QCoro::Task<InviteActionResult> InviteActions::listOpen() {
  if (!online()) co_return offlineResult();
  InviteError error;
  try {
    auto query = m_client.from(QStringLiteral("professional_invites"));
    query.select(QStringLiteral("id, email, service_type, created_at, expires_at, sent_at, send_count"))
        .is(QStringLiteral("claimed_at"), backend::IsValue::Null)
        .order(QStringLiteral("created_at"), backend::OrderOptions{false, std::nullopt, {}});
    const backend::QueryResult answer = co_await query.execute();
    InviteActionResult result;
    result.ok = true;
    for (const QJsonValue& row : answer.data.toArray())
      if (auto invite = openInviteFromJson(row)) result.invites.push_back(std::move(*invite));
    co_return result;
  } catch (...) {
    error = classifyInviteException(std::current_exception());
  }
  co_return InviteActionResult::failure(error, failureCooldownUntil(error, m_clock.nowMs()));
}

}  // namespace novaro::clients
