#include "lib/util/KeyValueStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include "lib/util/Logging.h"

namespace novaro {

namespace {

const QString kGroup = QStringLiteral("storage");

// QSettings reads '/' and '\' in a key as group separators; escape them (and the
// escape character itself) so every key round-trips unchanged.
QString encodeKey(const QString& key) {
  QString out;
  out.reserve(key.size());
  for (const QChar c : key) {
    if (c == u'%')
      out += QStringLiteral("%25");
    else if (c == u'/')
      out += QStringLiteral("%2F");
    else if (c == u'\\')
      out += QStringLiteral("%5C");
    else
      out += c;
  }
  return kGroup + u'/' + out;
}

}  // namespace

KeyValueStore::KeyValueStore(const QString& filePath) {
  const QString path = filePath.isEmpty() ? defaultFilePath() : filePath;
  QDir().mkpath(QFileInfo(path).absolutePath());
  m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
  if (m_settings->status() != QSettings::NoError)
    qCWarning(log::settings) << "local settings file could not be read; starting empty";
}

KeyValueStore::~KeyValueStore() = default;

QString KeyValueStore::defaultFilePath() {
  return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
         QStringLiteral("/settings.ini");
}

QString KeyValueStore::filePath() const { return m_settings->fileName(); }

std::optional<QString> KeyValueStore::value(const QString& key) const {
  const QVariant stored = m_settings->value(encodeKey(key));
  if (!stored.isValid()) return std::nullopt;
  // A value edited by hand may read back as a list; keep it as the text it was.
  if (stored.typeId() == QMetaType::QStringList)
    return stored.toStringList().join(QStringLiteral(", "));
  return stored.toString();
}

QString KeyValueStore::value(const QString& key, const QString& fallback) const {
  return value(key).value_or(fallback);
}

bool KeyValueStore::contains(const QString& key) const {
  return m_settings->contains(encodeKey(key));
}

bool KeyValueStore::setValue(const QString& key, const QString& value) {
  m_settings->setValue(encodeKey(key), value);
  return flush();
}

bool KeyValueStore::remove(const QString& key) {
  m_settings->remove(encodeKey(key));
  return flush();
}

bool KeyValueStore::flush() {
  m_settings->sync();
  if (m_settings->status() == QSettings::NoError) return true;
  qCWarning(log::settings) << "local settings could not be saved";
  return false;
}

}  // namespace novaro
