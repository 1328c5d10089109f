#pragma once

// The checks a backfill pass applies to the rows the backend sends, kept apart from
// the network so they can be tested on their own.

#include <QJsonArray>
#include <QList>
#include <QString>
#include <optional>

#include "notifications/InboxEntry.h"

namespace novaro::notifications {

inline constexpr int INBOX_CAP = 200;
inline constexpr qint64 BACKFILL_LOOKBACK_MS = 720LL * 3600 * 1000;
inline constexpr qint64 BACKFILL_CURSOR_OVERLAP_MS = 300LL * 1000;
inline constexpr int BACKFILL_PAGE = 200;

// The oldest server time a pass asks for: a little before the cursor, never more than
// the look-back ago.
qint64 backfillWindowStart(std::optional<qint64> cursorMs, qint64 nowMs);

// A server time ("…Z" or "…+00:00", any number of fractional digits) in ms; none when unreadable.
std::optional<qint64> parseNotificationTime(const QString& text);

struct BackfillBatch {
  QList<InboxEntry> rows;        // renderable rows, oldest first, unread
  std::optional<qint64> newest;  // newest valid created_at, unrenderable types included
};

// Keeps rows with a non-empty text id, a text type and a readable created_at (`data`
// becomes {} unless it is an object); the newest time counts every kept row; then drops
// the types the renderer does not know.
BackfillBatch parseBackfillRows(const QJsonArray& rows);

}  // namespace novaro::notifications
