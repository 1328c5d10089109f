/*
 * Caches catalogues and plural rules per language, loading each on its first request. A miss
 * stores even an empty built-in catalogue, so an unknown language is loaded only once.
 */
#include "i18n/Catalogues.h"

#include "i18n/PluralRule.h"

namespace novaro::i18n {

Catalogues::Catalogues() = default;
Catalogues::~Catalogues() = default;

void Catalogues::insert(const QString& language, Catalogue catalogue) {
  // insert_or_assign lets a later insert replace a built-in catalogue that has already been
  // loaded.
  m_catalogues.insert_or_assign(language, std::move(catalogue));
}

const Catalogue& Catalogues::catalogue(const QString& language) {
  auto it = m_catalogues.find(language);
  if (it == m_catalogues.end()) {
    it = m_catalogues.emplace(language, Catalogue::builtIn(language)).first;
  }
  return it->second;
}

const PluralRule& Catalogues::pluralRule(const QString& language) {
  auto it = m_rules.find(language);
  if (it == m_rules.end()) {
    it = m_rules.emplace(language, std::make_unique<PluralRule>(language)).first;
  }
  return *it->second;
}

}  // namespace novaro::i18n
