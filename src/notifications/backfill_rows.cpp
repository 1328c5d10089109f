/*
 * Pure helpers for a backfill pass. backfillWindowStart picks the oldest time to request, and
 * parseNotificationTime turns the server's timestamp text into epoch milliseconds.
 * parseBackfillRows uses that parser to filter rows into unread inbox entries while tracking the
 * newest time seen.
 */
#include "notifications/backfill_rows.h"

#include <QDateTime>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>

#include "notifications/notification_renderer.h"

namespace novaro::notifications {

qint64 backfillWindowStart(std::optional<qint64> cursorMs, qint64 nowMs) {
  const qint64 oldest = nowMs - BACKFILL_LOOKBACK_MS;
  if (!cursorMs) return oldest;
  // Backs off from the cursor by the overlap, but not past the look-back. With a cursor 10 minutes
  // ago, the window starts 15 minutes ago. With a cursor older than 720 hours, it starts at the
  // look-back.
  return std::max(*cursorMs - BACKFILL_CURSOR_OVERLAP_MS, oldest);
}

std::optional<qint64> parseNotificationTime(const QString& text) {
  // Qt reads at most milliseconds; cut longer fractions (PostgreSQL sends microseconds).
  static const QRegularExpression longFraction(QStringLiteral("(\\.\\d{3})\\d+"));
  QString trimmed = text.trimmed();
  // "…12.345678Z" becomes "…12.345Z", so the fraction is cut, not rounded.
  trimmed.replace(longFraction, QStringLiteral("\\1"));
  const QDateTime time = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
  if (!time.isValid()) return std::nullopt;
  // A time without a zone is the server's, which speaks UTC.
  if (time.timeSpec() == Qt::LocalTime) {
    QDateTime utc = time;
    utc.setTimeSpec(Qt::UTC);
    return utc.toMSecsSinceEpoch();
  }
  return time.toMSecsSinceEpoch();
}

BackfillBatch parseBackfillRows(const QJsonArray& rows) {
  BackfillBatch batch;
  for (const QJsonValue& value : rows) {
    const QJsonObject row = value.toObject();
    const QJsonValue id = row.value(QLatin1String("id"));
    const QJsonValue type = row.value(QLatin1String("type"));
    const QJsonValue createdAt = row.value(QLatin1String("created_at"));
    if (!id.isString() || id.toString().isEmpty() || !type.isString() || !createdAt.isString()) continue;
    const auto time = parseNotificationTime(createdAt.toString());
    if (!time) continue;
    // This is counted before the type check, so rows of unrenderable types still advance the
    // newest time.
    batch.newest = std::max(batch.newest.value_or(*time), *time);
    if (!isRenderableType(type.toString())) continue;
    const QJsonValue data = row.value(QLatin1String("data"));
    batch.rows.append(InboxEntry{id.toString(), type.toString(), data.isObject() ? data.toObject() : QJsonObject(),
                                 *time, std::nullopt});
  }
  // The sort is stable, so rows with equal times keep the order the backend sent them in.
  std::stable_sort(batch.rows.begin(), batch.rows.end(),
                   [](const InboxEntry& a, const InboxEntry& b) { return a.receivedAt < b.receivedAt; });
  return batch;
}

}  // namespace novaro::notifications
