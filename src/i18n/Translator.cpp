/*
 * Holds a current FixedTranslator over a Catalogues cache. That cache is shared with every
 * FixedTranslator that fixed hands out, so switching language reuses catalogues that are already
 * loaded. setLanguage replaces the current lookup and signals, and both t overloads forward to it.
 */
#include "i18n/Translator.h"

#include "i18n/Catalogues.h"

namespace novaro::i18n {

Translator::Translator(const QString& language, QObject* parent)
    : Translator(std::make_shared<Catalogues>(), language, parent) {}

Translator::Translator(std::shared_ptr<Catalogues> catalogues, const QString& language,
                       QObject* parent)
    : QObject(parent), m_catalogues(std::move(catalogues)), m_current(m_catalogues, language) {}

Translator::~Translator() = default;

void Translator::setLanguage(const QString& language) {
  // The same code neither rebuilds the lookup nor emits the signal.
  if (language == m_current.language()) return;
  m_current = FixedTranslator(m_catalogues, language);
  Q_EMIT languageChanged(language);
}

QString Translator::t(const QString& key, const QVariantMap& values) const {
  return m_current.t(key, values);
}

QString Translator::t(const QString& key, const QVariantMap& values,
                      const QString& defaultText) const {
  return m_current.t(key, values, defaultText);
}

FixedTranslator Translator::fixed(const QString& language) const {
  return FixedTranslator(m_catalogues, language);
}

}  // namespace novaro::i18n
