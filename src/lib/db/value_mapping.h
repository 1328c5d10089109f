#pragma once

#include <QDateTime>
#include <QtGlobal>
#include <optional>

// How the table model stores its values.
//
// Time columns hold whole seconds since the epoch: milliseconds divided by
// 1000 and rounded down (1.9 s is stored as 1, -0.5 s as -1); a stored n is read
// as n * 1000 ms. synced_at is the exception on reading: the sync engine stamps
// it in milliseconds while the model writes seconds, and only its presence
// matters, so a value too large to be seconds of a real date is read as ms.
// Booleans are stored as 1 or 0 and read as true only for exactly 1.
namespace novaro::db {

qint64 toStoredSeconds(const QDateTime& when);
QDateTime fromStoredSeconds(qint64 seconds);

// Reads synced_at whichever unit wrote it.
QDateTime fromStoredSyncStamp(qint64 value);

// Seconds of 5138-11-16; any real millisecond stamp after 1973-03-03 is above it.
inline constexpr qint64 kSyncStampMillisecondsFrom = 100'000'000'000;

}  // namespace novaro::db
