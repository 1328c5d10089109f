/*
 * Splits elapsed time into a unit and a count, then words it through an ICU relative-date
 * formatter built for the requested language on each call. relativeSpan picks the unit from
 * milliseconds and local calendar dates. formatRelativeSpan maps the unit to ICU and formats the
 * count as a past offset. A failure to build the formatter or to format gives an empty string.
 */
#include "notifications/relative_time.h"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <QDateTime>
#include <cstring>
#include <memory>

namespace novaro::notifications {

namespace {

constexpr qint64 kMinuteMs = 60'000;
constexpr qint64 kHourMs = 60 * kMinuteMs;

// Whether ICU carries data for the locale's language. Its own fallback for an unknown one
// is the process's default locale, which would make the wording depend on the environment.
bool hasLanguageData(const icu::Locale& locale) {
  int32_t count = 0;
  const icu::Locale* available = icu::Locale::getAvailableLocales(count);
  for (int32_t i = 0; i < count; ++i) {
    if (std::strcmp(available[i].getLanguage(), locale.getLanguage()) == 0) return true;
  }
  return false;
}

std::unique_ptr<icu::RelativeDateTimeFormatter> makeFormatter(const QString& language) {
  // BCP 47 uses '-' where ICU locale ids use '_', so "pt-BR" becomes "pt_BR". An invalid locale,
  // or a language without ICU data, falls back to English.
  icu::Locale locale(language.toLatin1().replace('-', '_').constData());
  if (locale.isBogus() || !hasLanguageData(locale)) locale = icu::Locale::getEnglish();
  UErrorCode status = U_ZERO_ERROR;
  auto formatter = std::make_unique<icu::RelativeDateTimeFormatter>(locale, status);
  if (U_FAILURE(status)) return nullptr;
  return formatter;
}

QString fromIcu(const icu::UnicodeString& text) {
  // UnicodeString holds UTF-16, the same units as QChar, so the buffer is taken over without
  // conversion.
  return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace

RelativeSpan relativeSpan(qint64 thenMs, qint64 nowMs) {
  const qint64 elapsed = nowMs - thenMs;
  // A negative elapsed time also lands here.
  if (elapsed < kMinuteMs) return {RelativeUnit::Now, 0};
  if (elapsed < kHourMs) return {RelativeUnit::Minutes, int(elapsed / kMinuteMs)};
  const QDate then = QDateTime::fromMSecsSinceEpoch(thenMs).date();
  const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs).date();
  // Hours count only within one local date. From 23:00 to 01:00 the next day, 2 hours have passed,
  // but the dates differ, so the result is Days 1.
  if (then == today) return {RelativeUnit::Hours, int(elapsed / kHourMs)};
  const int days = int(then.daysTo(today));
  if (days < 14) return {RelativeUnit::Days, days};
  // 20 days give 2 weeks, 59 give 8 weeks, and 60 give 2 months.
  if (days < 60) return {RelativeUnit::Weeks, days / 7};
  return {RelativeUnit::Months, days / 30};
}

QString formatRelativeSpan(const RelativeSpan& span, const QString& language) {
  const auto formatter = makeFormatter(language);
  if (!formatter) return {};
  URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
  switch (span.unit) {
    case RelativeUnit::Now: unit = UDAT_REL_UNIT_SECOND; break;
    case RelativeUnit::Minutes: unit = UDAT_REL_UNIT_MINUTE; break;
    case RelativeUnit::Hours: unit = UDAT_REL_UNIT_HOUR; break;
    case RelativeUnit::Days: unit = UDAT_REL_UNIT_DAY; break;
    case RelativeUnit::Weeks: unit = UDAT_REL_UNIT_WEEK; break;
    case RelativeUnit::Months: unit = UDAT_REL_UNIT_MONTH; break;
  }
  icu::UnicodeString out;
  UErrorCode status = U_ZERO_ERROR;
  // The non-numeric form: 0 seconds is "now", -1 day "yesterday".
  formatter->format(-double(span.amount), unit, out, status);
  if (U_FAILURE(status)) return {};
  return fromIcu(out);
}

QString relativeTime(qint64 thenMs, qint64 nowMs, const QString& language) {
  return formatRelativeSpan(relativeSpan(thenMs, nowMs), language);
}

}  // namespace novaro::notifications
