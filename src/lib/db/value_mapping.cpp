/*
 * Converts QDateTime to whole epoch seconds, rounding down, and reads sync stamps in either unit
 * by magnitude.
 */
#include "lib/db/value_mapping.h"

namespace novaro::db {

qint64 toStoredSeconds(const QDateTime& when) {
  const qint64 ms = when.toMSecsSinceEpoch();
  // E.g. -1500 ms gives -2, 1900 ms gives 1.
  return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

QDateTime fromStoredSeconds(qint64 seconds) { return QDateTime::fromMSecsSinceEpoch(seconds * 1000); }

QDateTime fromStoredSyncStamp(qint64 value) {
  return value >= kSyncStampMillisecondsFrom ? QDateTime::fromMSecsSinceEpoch(value) : fromStoredSeconds(value);
}

}  // namespace novaro::db
