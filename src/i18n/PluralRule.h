#pragma once

#include <QString>
#include <memory>

namespace novaro::i18n {

// The CLDR plural rule of one language (ICU PluralRules), e.g. "one" for 1 in
// English, "other" for 0, 2 and 1.5. Unknown languages get the root rule (always "other").
class PluralRule {
 public:
  explicit PluralRule(const QString& language);
  ~PluralRule();
  PluralRule(const PluralRule&) = delete;
  PluralRule& operator=(const PluralRule&) = delete;

  // "zero", "one", "two", "few", "many" or "other".
  QString category(double count) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace novaro::i18n
