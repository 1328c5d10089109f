/*
 * Wraps one ICU collator, opened from a BCP 47 tag with numeric collation switched on, and
 * compares QStrings through it. When ICU cannot open the collator, compare uses Qt's
 * case-insensitive comparison instead.
 */
#include "clients/NameCollator.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>

namespace novaro::clients {

NameCollator::NameCollator(const QString& localeName) {
  UErrorCode status = U_ZERO_ERROR;
  char localeId[ULOC_FULLNAME_CAPACITY] = {};
  const QByteArray tag = localeName.toLatin1();
  if (!tag.isEmpty()) {
    int32_t parsed = 0;
    uloc_forLanguageTag(tag.constData(), localeId, sizeof localeId, &parsed, &status);
    // An unparsable tag is not fatal: status is reset and the id emptied, so ucol_open gets the
    // root locale.
    if (U_FAILURE(status)) {
      status = U_ZERO_ERROR;
      localeId[0] = '\0';
    }
  }
  m_collator = ucol_open(localeId, &status);
  if (U_FAILURE(status)) {
    m_collator = nullptr;
    return;
  }
  ucol_setAttribute(m_collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
}

NameCollator::~NameCollator() {
  if (m_collator) ucol_close(m_collator);
}

int NameCollator::compare(const QString& a, const QString& b) const {
  if (!m_collator) return a.compare(b, Qt::CaseInsensitive);
  // Lets the QString's UTF-16 buffer go to ICU as UChar directly.
  static_assert(sizeof(UChar) == sizeof(QChar));
  const UCollationResult result =
      ucol_strcoll(m_collator, reinterpret_cast<const UChar*>(a.utf16()), int32_t(a.size()),
                   reinterpret_cast<const UChar*>(b.utf16()), int32_t(b.size()));
  return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

}  // namespace novaro::clients
