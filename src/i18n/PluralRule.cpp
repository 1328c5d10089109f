/*
 * Wraps an ICU PluralRules for one locale behind an Impl, which keeps ICU headers out of the
 * header. A failed creation leaves the rule empty, and category then answers "other" for every
 * count.
 */
#include "i18n/PluralRule.h"

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include "lib/util/Logging.h"

namespace novaro::i18n {

struct PluralRule::Impl {
  std::unique_ptr<icu::PluralRules> rules;
};

PluralRule::PluralRule(const QString& language) : m_impl(std::make_unique<Impl>()) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale(language.toLatin1().constData());
  m_impl->rules.reset(icu::PluralRules::forLocale(locale, status));
  if (U_FAILURE(status)) {
    qCWarning(log::i18n).noquote() << "no plural rule for" << language << u_errorName(status);
    m_impl->rules.reset();
  }
}

PluralRule::~PluralRule() = default;

QString PluralRule::category(double count) const {
  if (!m_impl->rules) return QStringLiteral("other");
  const icu::UnicodeString name = m_impl->rules->select(count);
  // Copies ICU's UTF-16 buffer into a QString by length. QChar and ICU's UChar are both 16-bit
  // units, so the cast keeps the text intact.
  return QString(reinterpret_cast<const QChar*>(name.getBuffer()), name.length());
}

}  // namespace novaro::i18n
