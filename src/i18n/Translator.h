#pragma once

#include <QLocale>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <memory>

#include "i18n/FixedTranslator.h"

namespace novaro::i18n {

class Catalogues;

// The interface language and its lookup (rules in FixedTranslator). The language
// code may be one without a catalogue (e.g. "pt"): texts then come from English
// while date and time formatters still use the code.
class Translator : public QObject {
  Q_OBJECT

 public:
  explicit Translator(const QString& language = QStringLiteral("en"), QObject* parent = nullptr);
  Translator(std::shared_ptr<Catalogues> catalogues, const QString& language,
             QObject* parent = nullptr);
  ~Translator() override;

  const QString& language() const { return m_current.language(); }
  // The locale date, number and relative-time formatters use: that of the code
  // itself, even when its texts come from English.
  QLocale locale() const { return QLocale(language()); }
  // Switches at once; emits languageChanged when the code differs.
  void setLanguage(const QString& language);

  QString t(const QString& key, const QVariantMap& values = {}) const;
  QString t(const QString& key, const QVariantMap& values, const QString& defaultText) const;

  // A lookup bound to `language`, unaffected by later setLanguage calls.
  FixedTranslator fixed(const QString& language) const;
  // The current language, frozen.
  const FixedTranslator& current() const { return m_current; }

 Q_SIGNALS:
  void languageChanged(const QString& language);

 private:
  std::shared_ptr<Catalogues> m_catalogues;
  FixedTranslator m_current;
};

}  // namespace novaro::i18n
