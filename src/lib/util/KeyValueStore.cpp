/*
 * Keeps string settings in a map that is loaded once from a JSON object file, and rewrites the
 * whole file after each setValue or remove. The constructor tightens the existing file's rights
 * before reading it. save() serialises the map and replaces the file through QSaveFile inside an
 * owner-only folder. The map stays the source of truth for this run, even when a write fails.
 */
#include "lib/util/KeyValueStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include "lib/util/Logging.h"
#include "lib/util/private_files.h"

namespace novaro {

KeyValueStore::KeyValueStore(const QString& filePath)
    : m_path(filePath.isEmpty() ? defaultFilePath() : filePath) {
  QFile file(m_path);
  // A missing file leaves the store empty, and nothing is created until the first change.
  if (!file.exists()) return;
  // Settings written by an older version kept the default rights.
  restrictToOwner(m_path);
  if (!file.open(QIODevice::ReadOnly)) {
    qCWarning(log::settings) << "local settings file could not be read; starting empty";
    return;
  }
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) {
    qCWarning(log::settings) << "local settings file is damaged; starting empty";
    return;
  }
  const QJsonObject object = document.object();
  // Entries whose value is not a string, such as numbers or nested objects, are skipped here, so
  // the next save drops them from the file.
  for (auto it = object.begin(); it != object.end(); ++it)
    if (it.value().isString()) m_values.insert(it.key(), it.value().toString());
}

QString KeyValueStore::defaultFilePath() {
  return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
         QStringLiteral("/local-storage.json");
}

std::optional<QString> KeyValueStore::value(const QString& key) const {
  const auto it = m_values.constFind(key);
  if (it == m_values.cend()) return std::nullopt;
  return *it;
}

QString KeyValueStore::value(const QString& key, const QString& fallback) const {
  return value(key).value_or(fallback);
}

bool KeyValueStore::contains(const QString& key) const { return m_values.contains(key); }

bool KeyValueStore::setValue(const QString& key, const QString& value) {
  m_values.insert(key, value);
  return save();
}

bool KeyValueStore::remove(const QString& key) {
  m_values.remove(key);
  return save();
}

bool KeyValueStore::save() {
  QJsonObject object;
  // The full map is written every time, so a change whose save failed is written out by the next
  // successful save.
  for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) object.insert(it.key(), *it);

  ensurePrivateFolder(QFileInfo(m_path).absolutePath());
  // Written beside the old file and renamed over it, so a crash never leaves half a file;
  // owner-only before anything is written.
  QSaveFile file(m_path);
  // The chain stops at the first step that fails. QSaveFile discards its temporary file when
  // commit is not reached, so the old file stays intact.
  if (file.open(QIODevice::WriteOnly) && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
      file.write(QJsonDocument(object).toJson(QJsonDocument::Indented)) >= 0 && file.commit())
    return true;
  qCWarning(log::settings) << "local settings could not be saved";
  return false;
}

}  // namespace novaro
