#pragma once

#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "clients/OpenInvite.h"
#include "clients/invite_errors.h"

namespace novaro {
class Clock;
class Connectivity;
}  // namespace novaro

namespace novaro::backend {
class SupabaseClient;
}

namespace novaro::clients {

// A link invite as the backend issued it.
struct IssuedInvite {
  QString inviteId;
  QString token;
  QString url;
  QString expiresAt;  // ISO-8601
};

// The outcome of one invite action. Failures carry the code, its message and the time
// before which the id may not be tried again; successes the fields of their action.
struct InviteActionResult {
  bool ok = false;
  std::optional<InviteError> error;  // set exactly when !ok
  MessageRef message;
  std::optional<qint64> cooldownUntil;  // ms since the epoch

  std::optional<IssuedInvite> invite;  // create, linkFor, updateEmail
  QString inviteId;                    // remove
  QString delivery;                    // sendEmail: "resend" or "dry-run"
  QString url;                         // sendEmail, when the backend gave one
  QString invitedAt;                   // resendRelation: the server's new time (ISO-8601)
  std::vector<OpenInvite> invites;     // listOpen

  std::optional<InviteErrorCode> code() const {
    return error ? std::optional<InviteErrorCode>(error->code) : std::nullopt;
  }
  static InviteActionResult failure(const InviteError& error, std::optional<qint64> cooldownUntil = std::nullopt);
};

// The online-only invite calls: each checks the connection first (offline: NETWORK without
// a call), runs one backend call and turns every failure into a classified result. Never throws.
class InviteActions final {
 public:
  // The interface language of the moment ("es", "it-IT", ...), for the invite e-mail.
  using LanguageFn = std::function<QString()>;

  InviteActions(backend::SupabaseClient& client, Connectivity& connectivity, const Clock& clock,
                LanguageFn language = {});

  QCoro::Task<InviteActionResult> create(QString email, QString serviceType);
  // The link for an address: the open invite for it, or a new one (as create).
  QCoro::Task<InviteActionResult> linkFor(QString email, QString serviceType);
  QCoro::Task<InviteActionResult> updateEmail(QString inviteId, QString email);
  QCoro::Task<InviteActionResult> remove(QString inviteId);
  QCoro::Task<InviteActionResult> sendEmail(QString inviteId);
  QCoro::Task<InviteActionResult> resendRelation(QString relationId);
  QCoro::Task<InviteActionResult> listOpen();

  // One row of the open-invites read; none when a field is missing or of the wrong kind.
  static std::optional<OpenInvite> openInviteFromJson(const QJsonValue& row);
  // The row a procedure answered (an object, or a list's first element) when it holds every
  // required field as text; none otherwise.
  static std::optional<QJsonObject> procedureRow(const QJsonValue& answer, const QStringList& required);

 private:
  bool online() const;
  QCoro::Task<InviteActionResult> issue(QString procedure, QJsonObject args);

  backend::SupabaseClient& m_client;
  Connectivity& m_connectivity;
  const Clock& m_clock;
  LanguageFn m_language;
};

}  // namespace novaro::clients
