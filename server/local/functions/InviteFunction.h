#pragma once

#include "core/Api.h"

#include <QString>

namespace novaro::local {
class Backend;
class PgConnection;
}

namespace novaro::local::functions {

// The edge function send-professional-invite. The database procedure decides whether an invite
// may be e-mailed now (owner, claimed, expired, send limit, cooldown) and records the send; this
// side only shapes the answers and, with an outbox folder, writes the mail.
class InviteFunction final {
 public:
  explicit InviteFunction(QString outboxDir) : m_outboxDir(std::move(outboxDir)) {}

  ApiResponse handle(const ApiRequest& request, PgConnection& db) const;

  // "lucia@example.com" -> "l***a@e***.com"
  static QString maskEmail(const QString& email);

 private:
  bool writeMail(const QString& to, const QString& url, const QString& locale, const QString& inviteId) const;
  QString m_outboxDir;
};

// Registers /functions/v1 (the invite function; other names answer as undeployed functions).
void install(Backend& backend);

}  // namespace novaro::local::functions
