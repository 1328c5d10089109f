#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

class QByteArray;

namespace novaro::i18n {

// One language's texts, flattened from the nested JSON tree into
// "group.sub.leaf" → text. Leaves that are not text are skipped.
class Catalogue {
 public:
  Catalogue() = default;

  // An empty catalogue (with a logged warning) when the document is not a JSON object.
  static Catalogue fromJson(const QByteArray& json, const QString& origin = {});
  // The built-in catalogue of `language` ("en", "es", "it"); empty for any other code.
  static Catalogue builtIn(const QString& language);

  // nullptr when the key is not in this catalogue.
  const QString* find(const QString& key) const;
  bool contains(const QString& key) const { return m_texts.contains(key); }
  qsizetype size() const { return m_texts.size(); }
  bool isEmpty() const { return m_texts.isEmpty(); }
  // Sorted, for stable comparisons.
  QStringList keys() const;

 private:
  QHash<QString, QString> m_texts;
};

}  // namespace novaro::i18n
