/*
 * Maps instants to local calendar days using the zone read once at construction: each instant's
 * UTC offset is added, then whole days from the epoch are counted.
 */
#include "clients/local_days.h"

#include <QDateTime>

namespace novaro::clients {

namespace {

constexpr qint64 kDayMs = 24 * 3600 * 1000;
constexpr qint64 kEpochJulianDay = 2440588;  // 1970-01-01

// Rounds toward minus infinity, so floorDiv(-1, kDayMs) is -1, the day before the epoch.
qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

}  // namespace

LocalDays::LocalDays() : m_zone(QTimeZone::systemTimeZone()) {}

QDate LocalDays::dateOf(qint64 ms) const {
  if (!m_zone.isValid()) return QDateTime::fromMSecsSinceEpoch(ms).date();
  const qint64 offsetMs = qint64(m_zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC))) * 1000;
  return QDate::fromJulianDay(kEpochJulianDay + floorDiv(ms + offsetMs, kDayMs));
}

}  // namespace novaro::clients
