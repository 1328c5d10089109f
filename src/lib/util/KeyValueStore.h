#pragma once

#include <QString>
#include <memory>
#include <optional>

class QSettings;

namespace novaro {

// Persistent per-user text settings (language, theme, last-seen date, seen
// ratings, ...): an INI file in the per-user configuration folder. Keys are kept
// exactly as given (any text, including ':' and '/'); values are plain text.
// Neither keys nor values are ever logged.
class KeyValueStore {
 public:
  // `filePath` empty means defaultFilePath().
  explicit KeyValueStore(const QString& filePath = {});
  ~KeyValueStore();
  KeyValueStore(const KeyValueStore&) = delete;
  KeyValueStore& operator=(const KeyValueStore&) = delete;

  // <per-user config folder>/settings.ini
  static QString defaultFilePath();
  QString filePath() const;

  // The stored text, or nothing when the key was never set or was removed.
  std::optional<QString> value(const QString& key) const;
  // The stored text, or `fallback` when there is none.
  QString value(const QString& key, const QString& fallback) const;
  bool contains(const QString& key) const;

  // Both write through to disk at once; false when the file could not be written
  // (the in-memory value is still updated for this run).
  bool setValue(const QString& key, const QString& value);
  bool remove(const QString& key);

 private:
  bool flush();

  std::unique_ptr<QSettings> m_settings;
};

}  // namespace novaro
