/*
 * Hashes passwords into libsodium's encoded Argon2id strings and verifies passwords against such
 * strings. Hashes with a bcrypt prefix are only recognised here, never checked.
 */
#include "auth/Passwords.h"

#include <sodium.h>

#include <stdexcept>

namespace novaro::local::auth {

QByteArray hashPassword(const QString& password, bool fast) {
  const QByteArray utf8 = password.toUtf8();
  char out[crypto_pwhash_STRBYTES];
  // fast swaps both the operation and memory limits for libsodium's minimums, making hashes cheap
  // to compute.
  const auto ops = fast ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
  const auto mem = fast ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
  // libsodium returns non-zero only when it cannot get the memory, which is turned into an
  // exception.
  if (crypto_pwhash_str_alg(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()), ops, mem,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("password hashing ran out of memory");
  // out is NUL-terminated, and the QByteArray takes the encoded string up to that terminator.
  return QByteArray(out);
}

bool verifyArgon2(const QByteArray& hash, const QString& password) {
  // Anything without the Argon2 prefix, including bcrypt and empty hashes, is refused without
  // calling libsodium.
  if (!hash.startsWith("$argon2")) return false;
  const QByteArray utf8 = password.toUtf8();
  return crypto_pwhash_str_verify(hash.constData(), utf8.constData(), static_cast<unsigned long long>(utf8.size())) == 0;
}

bool isBcryptHash(const QByteArray& hash) { return hash.startsWith("$2a$") || hash.startsWith("$2b$") || hash.startsWith("$2y$"); }

}  // namespace novaro::local::auth
