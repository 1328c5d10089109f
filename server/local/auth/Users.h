#pragma once

#include <QJsonObject>
#include <QString>

namespace novaro::local {
class PgConnection;
}

namespace novaro::local::auth {

// An e-mail account as sign-up with auto-confirm makes it (user row, e-mail identity, hashed
// password), for seeding demo and test data without HTTP. Runs in the caller's transaction;
// the project's triggers on auth.users fire as usual. Returns the new user's id.
struct NewUser {
  QString email;
  QString password;
  QJsonObject userMetadata;
  bool confirmed = true;
};
QString createEmailUser(PgConnection& db, const NewUser& user, bool fastHashing, qint64 nowMs);

}  // namespace novaro::local::auth
