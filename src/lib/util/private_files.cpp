/*
 * Creates folders and tightens the rights on folders and files that hold user data.
 */
#include "lib/util/private_files.h"

#include <QDir>
#include <QFile>

namespace novaro {

namespace {
// Folders also need the owner's execute bit, or the owner could not enter them.
constexpr auto kOwnerOnlyDir = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr auto kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
}  // namespace

bool ensurePrivateFolder(const QString& folder) {
  if (folder.isEmpty()) return false;
  QDir dir;
  if (!dir.exists(folder) && !dir.mkpath(folder)) return false;
  return QFile::setPermissions(folder, kOwnerOnlyDir);
}

bool restrictToOwner(const QString& file) {
  // A missing file counts as success, so callers can run this before the file exists.
  if (!QFile::exists(file)) return true;
  return QFile::setPermissions(file, kOwnerOnlyFile);
}

}  // namespace novaro
