/*
 * Keeps each credential as one file in a folder that only the owner may access. Every operation
 * first maps the key to a path through pathFor, which rejects any name that could leave the
 * folder. Reads treat a missing file as "no entry". Writes go through QSaveFile, so a failed write
 * leaves the previous file in place.
 */
#include "lib/backend/FileCredentialStore.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include "lib/util/Errors.h"

namespace novaro::backend {

namespace {
constexpr auto kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr auto kOwnerOnlyDir = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
}  // namespace

FileCredentialStore::FileCredentialStore(QString directory) : m_directory(std::move(directory)) {}

// Not created here; write creates it on first use.
QString FileCredentialStore::defaultDirectory() {
  return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/credentials");
}

QString FileCredentialStore::pathFor(const QString& key) const {
  // Keys are our own names; anything else could walk out of the folder.
  static const QRegularExpression safe(QStringLiteral(R"(^[A-Za-z0-9_-][A-Za-z0-9._-]{0,127}$)"));
  if (!safe.match(key).hasMatch()) throw Error(QStringLiteral("invalid credential key"));
  return m_directory + QLatin1Char('/') + key;
}

QCoro::Task<std::optional<QByteArray>> FileCredentialStore::read(QString key) {
  QFile file(pathFor(key));
  // A missing file is "no entry", not an error, as CredentialStore requires.
  if (!file.exists()) co_return std::nullopt;
  if (!file.open(QIODevice::ReadOnly))
    throw Error(QStringLiteral("Could not read stored credentials: ") + file.errorString());
  co_return file.readAll();
}

QCoro::Task<void> FileCredentialStore::write(QString key, QByteArray value) {
  const QString path = pathFor(key);
  // The folder's permissions are reset on every write, even when it already existed.
  if (!QDir().mkpath(m_directory) || !QFile::setPermissions(m_directory, kOwnerOnlyDir))
    throw Error(QStringLiteral("Could not prepare the credentials folder"));
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    throw Error(QStringLiteral("Could not store credentials: ") + file.errorString());
  // QSaveFile writes a temporary file and renames it on commit. The temporary copy is restricted
  // before any data goes in, and the final path is restricted again after the rename.
  file.setPermissions(kOwnerOnlyFile);
  file.write(value);
  if (!file.commit()) throw Error(QStringLiteral("Could not store credentials: ") + file.errorString());
  QFile::setPermissions(path, kOwnerOnlyFile);
  co_return;
}

QCoro::Task<void> FileCredentialStore::remove(QString key) {
  QFile file(pathFor(key));
  // Removing an entry that does not exist succeeds silently.
  if (file.exists() && !file.remove())
    throw Error(QStringLiteral("Could not remove stored credentials: ") + file.errorString());
  co_return;
}

}  // namespace novaro::backend
