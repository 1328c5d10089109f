/*
 * Parses the backend's ISO-8601 times into milliseconds since the epoch without QDateTime, and
 * formats milliseconds back into UTC ISO text. One template parser reads either QStringView or
 * UTF-8 bytes, since the Utf8 wrapper and the unit overloads give both the same indexing.
 * daysFromCivil turns the parsed date into a day count.
 */
#include "lib/sync/server_time.h"

#include <QDateTime>

namespace novaro::sync {

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d) {
  // Months are shifted so the year starts in March, which puts February's leap day last; January
  // and February count in the previous year. Traced for 1970-01-01: y 1969, era 4, yoe 369, doy
  // 306, doe 135080, and 4*146097+135080−719468 gives 0.
  y -= m <= 2 ? 1 : 0;
  const qint64 era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<qint64>(doe) - 719468;
}

char16_t unit(QChar c) { return c.unicode(); }
// Bytes go through unsigned char, so those at 0x80 and above stay positive and fail the digit and
// separator checks instead of wrapping.
char16_t unit(char c) { return static_cast<unsigned char>(c); }

// UTF-8 text indexed like a QStringView (the times are ASCII).
struct Utf8 {
  std::string_view text;
  qsizetype size() const { return static_cast<qsizetype>(text.size()); }
  char operator[](qsizetype i) const { return text[static_cast<size_t>(i)]; }
};

template <typename Text>
bool digits(const Text& text, qsizetype at, qsizetype count, int& out) {
  if (at + count > text.size()) return false;
  int value = 0;
  for (qsizetype i = at; i < at + count; ++i) {
    const char16_t c = unit(text[i]);
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + (c - u'0');
  }
  out = value;
  return true;
}

template <typename Text>
std::optional<qint64> parseTime(const Text& text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The first 19 characters must be "YYYY-MM-DD", then T or a space, then "hh:mm:ss". Reading the
  // year before the size test is fine because digits checks its own bounds.
  if (!digits(text, 0, 4, year) || text.size() < 19 || unit(text[4]) != u'-' || !digits(text, 5, 2, month) ||
      unit(text[7]) != u'-' || !digits(text, 8, 2, day) || (unit(text[10]) != u'T' && unit(text[10]) != u' ') ||
      !digits(text, 11, 2, hour) || unit(text[13]) != u':' || !digits(text, 14, 2, minute) || unit(text[16]) != u':' ||
      !digits(text, 17, 2, second))
    return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  qsizetype at = 19;
  int millis = 0;
  if (at < text.size() && unit(text[at]) == u'.') {
    ++at;
    int taken = 0;
    while (at < text.size() && unit(text[at]) >= u'0' && unit(text[at]) <= u'9') {
      // Only the first three fraction digits are kept; later ones are read and dropped. So
      // ".1234567" gives 123 and ".5" is scaled up to 500.
      if (taken < 3) millis = millis * 10 + (unit(text[at]) - u'0');
      ++taken;
      ++at;
    }
    if (taken == 0) return std::nullopt;
    for (int i = taken; i < 3; ++i) millis *= 10;
  }
  qint64 offsetMinutes = 0;
  if (at < text.size()) {
    const char16_t sign = unit(text[at]);
    if (sign == u'Z' && at + 1 == text.size()) {
      at += 1;
    } else if (sign == u'+' || sign == u'-') {
      int oh = 0, om = 0;
      // The offset may be "+HH", "+HHMM" or "+HH:MM", and anything left after it fails. "+05:30"
      // gives 330 minutes, which are subtracted, so 10:00+05:30 is 04:30 UTC.
      if (!digits(text, at + 1, 2, oh)) return std::nullopt;
      qsizetype next = at + 3;
      if (next < text.size() && unit(text[next]) == u':') ++next;
      if (next < text.size()) {
        if (!digits(text, next, 2, om)) return std::nullopt;
        next += 2;
      }
      if (next != text.size()) return std::nullopt;
      offsetMinutes = (oh * 60 + om) * (sign == u'-' ? -1 : 1);
      at = next;
    } else {
      return std::nullopt;
    }
  }
  const qint64 days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  const qint64 seconds = days * 86400 + hour * 3600 + minute * 60 + second - offsetMinutes * 60;
  return seconds * 1000 + millis;
}

}  // namespace

std::optional<qint64> parseServerTimeMs(QStringView text) { return parseTime(text); }

std::optional<qint64> parseServerTimeMs(std::string_view text) { return parseTime(Utf8{text}); }

std::optional<qint64> serverTimeMs(const QJsonValue& value) {
  if (!value.isString()) return std::nullopt;
  return parseServerTimeMs(QStringView(value.toString()));
}

std::optional<qint64> serverTimeSeconds(const QJsonValue& value) {
  const auto ms = serverTimeMs(value);
  if (!ms) return std::nullopt;
  // Round towards the past, also before 1970.
  return *ms >= 0 ? *ms / 1000 : -((-*ms + 999) / 1000);
}

QString isoFromMs(qint64 ms) {
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

}  // namespace novaro::sync
