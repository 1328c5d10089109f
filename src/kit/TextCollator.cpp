/*
 * Wraps an ICU collator that is owned by a unique_ptr whose Close deleter calls ucol_close. The
 * constructor opens the collator for the requested locale, falls back to the root rules, and then
 * sets primary strength and numeric collation. compare hands UTF-16 data straight to ucol_strcoll
 * and reduces the result to -1, 0 or 1.
 */
#include "kit/TextCollator.h"

#include <unicode/ucol.h>

namespace novaro::kit {

void TextCollator::Close::operator()(UCollator* collator) const { ucol_close(collator); }

TextCollator::TextCollator(const QString& locale) {
  UErrorCode status = U_ZERO_ERROR;
  // ICU takes the locale id as a plain C string.
  m_collator.reset(ucol_open(locale.toLatin1().constData(), &status));
  // On failure the collator is opened again with the empty locale id, which selects ICU's root
  // rules.
  if (U_FAILURE(status) || !m_collator) {
    status = U_ZERO_ERROR;
    m_collator.reset(ucol_open("", &status));
  }
  // If even the root collator cannot be opened, m_collator stays null and compare falls back to
  // Qt's comparison.
  if (!m_collator) return;
  // Primary strength: base letters only, so case and accents do not count.
  ucol_setStrength(m_collator.get(), UCOL_PRIMARY);
  status = U_ZERO_ERROR;
  // Numeric collation makes runs of digits compare by value, so "a2" sorts before "a10".
  ucol_setAttribute(m_collator.get(), UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
}

TextCollator::~TextCollator() = default;

int TextCollator::compare(QStringView a, QStringView b) const {
  // Without ICU the comparison ignores only case, not accents.
  if (!m_collator) return a.compare(b, Qt::CaseInsensitive);
  const auto result = ucol_strcoll(m_collator.get(), reinterpret_cast<const UChar*>(a.utf16()),
                                   static_cast<int32_t>(a.size()),
                                   reinterpret_cast<const UChar*>(b.utf16()),
                                   static_cast<int32_t>(b.size()));
  return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

}  // namespace novaro::kit
