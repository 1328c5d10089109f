#pragma once

#include <QByteArray>
#include <QString>

namespace novaro::local::auth {

// Argon2id password hashes (libsodium's encoded form). Fast mode uses the minimum limits and is
// meant for tests only.
QByteArray hashPassword(const QString& password, bool fast);
// Also accepts bcrypt hashes ("$2a$...") written by SQL seeds: those are checked by the caller
// in the database (pgcrypto), so this returns false for them.
bool verifyArgon2(const QByteArray& hash, const QString& password);
bool isBcryptHash(const QByteArray& hash);

}  // namespace novaro::local::auth
