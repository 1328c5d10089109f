#pragma once

#include <QString>
#include <QVariantMap>
#include <memory>

namespace novaro::i18n {

class Catalogues;

// Looks texts up in one language, whatever the interface language later becomes
// (notification texts, exports). Cheap to copy.
//
// Lookup: the language's catalogue, then English; then the default text when one
// is passed; else the key itself. A numeric "count" value picks the "_one" or
// "_other" leaf by the plural rule of the catalogue that holds the text. Every
// "{{name}}" is replaced by its value as plain text, in one pass (values are never
// themselves interpolated); a name without a value becomes empty.
class FixedTranslator {
 public:
  FixedTranslator(std::shared_ptr<Catalogues> catalogues, QString language);

  const QString& language() const { return m_language; }

  QString t(const QString& key, const QVariantMap& values = {}) const;
  QString t(const QString& key, const QVariantMap& values, const QString& defaultText) const;

  // Whether the key (or, with a count, one of its plural leaves) exists in this
  // language or in English.
  bool exists(const QString& key) const;

 private:
  QString lookup(const QString& key, const QVariantMap& values, const QString* defaultText) const;

  std::shared_ptr<Catalogues> m_catalogues;
  QString m_language;
};

// Replaces each "{{name}}" of `text` by values[name] as text.
QString interpolate(const QString& text, const QVariantMap& values);

}  // namespace novaro::i18n
