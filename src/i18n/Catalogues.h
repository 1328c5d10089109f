#pragma once

#include <QString>
#include <map>
#include <memory>

#include "i18n/Catalogue.h"

namespace novaro::i18n {

class PluralRule;

// The catalogues and plural rules of every language in use, each loaded once on
// first use and shared by all translators of the process.
class Catalogues {
 public:
  Catalogues();
  ~Catalogues();
  Catalogues(const Catalogues&) = delete;
  Catalogues& operator=(const Catalogues&) = delete;

  // Replaces (or provides) a language's catalogue instead of the built-in one.
  void insert(const QString& language, Catalogue catalogue);

  // The language's catalogue; empty for a language without one.
  const Catalogue& catalogue(const QString& language);
  const PluralRule& pluralRule(const QString& language);

 private:
  std::map<QString, Catalogue> m_catalogues;
  std::map<QString, std::unique_ptr<PluralRule>> m_rules;
};

}  // namespace novaro::i18n
