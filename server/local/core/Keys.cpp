/*
 * Loads the project's signing secret and its two role keys from keys.json in the data folder, or
 * generates and stores them on first start. Generation draws 48 random bytes for the secret and a
 * random 20-letter project ref, then signs an anon and a service_role token with the same ref and
 * issue time. Writing goes through a temporary file, so an interrupted write leaves no
 * half-written key file behind.
 */
#include "core/Keys.h"

#include "core/Jwt.h"
#include "core/ServerClock.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <sodium.h>

#include <stdexcept>

namespace novaro::local {

namespace {
// Ten years of 365 days (315,360,000 seconds), ignoring leap days.
constexpr qint64 kKeyLifetimeSeconds = 10LL * 365 * 24 * 3600;
const QString kFileName = QStringLiteral("keys.json");

// Shaped like a hosted project's legacy key (issuer, 20-letter project ref, role, iat, exp), so
// the anon key has the same length (208 characters) as the ones clients are configured with.
QByteArray projectKey(const QByteArray& secret, const QString& ref, const char* role, qint64 now) {
  return Jwt::sign(QJsonObject{{QStringLiteral("iss"), QStringLiteral("supabase")},
                               {QStringLiteral("ref"), ref},
                               {QStringLiteral("role"), QString::fromLatin1(role)},
                               {QStringLiteral("iat"), now},
                               {QStringLiteral("exp"), now + kKeyLifetimeSeconds}},
                   secret);
}

// QFile::rename does not overwrite an existing target, so the old file is removed just before the
// rename; NewOnly with owner-only permissions creates the temporary file as 0600 from the start.
void writeOwnerOnly(const QString& path, const QByteArray& content) {
  const QString tmp = path + QStringLiteral(".tmp");
  QFile::remove(tmp);
  QFile file(tmp);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
    throw std::runtime_error("cannot write " + tmp.toStdString() + ": " + file.errorString().toStdString());
  if (file.write(content) != content.size() || !file.flush())
    throw std::runtime_error("cannot write " + tmp.toStdString());
  file.close();
  QFile::remove(path);
  if (!QFile::rename(tmp, path)) throw std::runtime_error("cannot replace " + path.toStdString());
}
}  // namespace

Keys Keys::loadOrCreate(const QString& dataDir, const ServerClock& clock) {
  // libsodium must be initialised before randombytes is used; calling sodium_init again after an
  // earlier call succeeds.
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
  QDir().mkpath(dataDir);
  const QString path = QDir(dataDir).filePath(kFileName);
  QFile file(path);
  if (file.exists()) {
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    // Unparsable JSON gives an empty object, which then fails the check below instead of being
    // replaced.
    const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
    Keys keys;
    keys.jwtSecret = o.value(QStringLiteral("jwtSecret")).toString().toUtf8();
    keys.anonKey = o.value(QStringLiteral("anonKey")).toString().toUtf8();
    keys.serviceRoleKey = o.value(QStringLiteral("serviceRoleKey")).toString().toUtf8();
    // The 32-byte floor counts characters of the stored secret; a generated one is 64.
    if (keys.jwtSecret.size() < 32 || keys.anonKey.isEmpty() || keys.serviceRoleKey.isEmpty())
      throw std::runtime_error(path.toStdString() + " is not a valid key file; move it away to generate new keys");
    // Permissions are tightened again on each load in case the file was copied or loosened
    // meanwhile.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return keys;
  }

  QByteArray raw(48, Qt::Uninitialized);
  randombytes_buf(raw.data(), static_cast<size_t>(raw.size()));
  Keys keys;
  // 48 bytes encode to exactly 64 base64url characters with no padding, so the secret is plain
  // ASCII and round-trips through the Latin-1 JSON string below.
  keys.jwtSecret = Jwt::base64Url(raw);
  QString ref;
  // randombytes_uniform(26) is unbiased, giving 20 letters from 'a' to 'z'.
  for (int i = 0; i < 20; ++i) ref += QLatin1Char(static_cast<char>('a' + randombytes_uniform(26)));
  const qint64 now = clock.nowSeconds();
  keys.anonKey = projectKey(keys.jwtSecret, ref, "anon", now);
  keys.serviceRoleKey = projectKey(keys.jwtSecret, ref, "service_role", now);
  const QJsonObject o{{QStringLiteral("jwtSecret"), QString::fromLatin1(keys.jwtSecret)},
                      {QStringLiteral("anonKey"), QString::fromLatin1(keys.anonKey)},
                      {QStringLiteral("serviceRoleKey"), QString::fromLatin1(keys.serviceRoleKey)}};
  writeOwnerOnly(path, QJsonDocument(o).toJson(QJsonDocument::Indented));
  return keys;
}

}  // namespace novaro::local
