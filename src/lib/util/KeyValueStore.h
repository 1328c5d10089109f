#pragma once

#include <QMap>
#include <QString>
#include <optional>

namespace novaro {

// Persistent per-user text settings (language, theme, last-seen date, seen
// ratings, ...): one small JSON object file in the per-user configuration
// folder, rewritten atomically on every change. Keys and values are any text
// and round-trip unchanged. Neither keys nor values are ever logged.
class KeyValueStore {
 public:
  // `filePath` empty means defaultFilePath(). A missing file is an empty store;
  // an unreadable or damaged one is logged and read as empty.
  explicit KeyValueStore(const QString& filePath = {});

  // <per-user config folder>/local-storage.json
  static QString defaultFilePath();
  const QString& filePath() const { return m_path; }

  // The stored text, or nothing when the key was never set or was removed.
  std::optional<QString> value(const QString& key) const;
  // The stored text, or `fallback` when there is none.
  QString value(const QString& key, const QString& fallback) const;
  bool contains(const QString& key) const;

  // Both write through to disk at once; false when the file could not be
  // written (the value still holds for this run and is written with the next
  // successful change).
  bool setValue(const QString& key, const QString& value);
  bool remove(const QString& key);

 private:
  bool save();

  QString m_path;
  QMap<QString, QString> m_values;
};

}  // namespace novaro
