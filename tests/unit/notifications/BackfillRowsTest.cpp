/*
 * Tests the backfill helpers in three parts. First, where a backfill window starts given an
 * optional cursor. Second, how server timestamps are parsed into epoch milliseconds. Third, how a
 * raw JSON array is validated into a batch of sorted rows plus the newest creation time seen. Each
 * test builds its input inline and checks exact values rather than ranges.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonDocument>

#include "notifications/backfill_rows.h"

using namespace novaro::notifications;

namespace {

// Parses ISO text with optional milliseconds into epoch milliseconds; the trailing Z makes each
// instant UTC, so expected values do not depend on the machine's time zone.
qint64 ms(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toMSecsSinceEpoch(); }

// Without a cursor the window reaches back 720 hours, which is 30 days. A cursor one minute old
// starts 300000 ms (five minutes) earlier so the passes overlap. A cursor 40 days old would reach
// past the limit, so it is clamped to the same 30 days.
TEST(BackfillWindow, CursorMinusOverlapBoundedByLookBack) {
  const qint64 now = ms("2026-12-15T12:00:00Z");
  EXPECT_EQ(backfillWindowStart(std::nullopt, now), now - 720LL * 3600 * 1000);
  const qint64 recent = now - 60'000;
  EXPECT_EQ(backfillWindowStart(recent, now), recent - 300'000);
  const qint64 ancient = now - 40LL * 24 * 3600 * 1000;
  EXPECT_EQ(backfillWindowStart(ancient, now), now - 720LL * 3600 * 1000);
}

// The first three inputs name one instant: microseconds are cut to milliseconds, and 13:00 at
// +01:00 equals 12:00 UTC. The input with no fraction lands 123 ms earlier. Free text and an empty
// string give no value at all instead of zero.
TEST(NotificationTime, ServerFormats) {
  const qint64 base = ms("2026-12-15T12:00:00.123Z");
  EXPECT_EQ(parseNotificationTime(QStringLiteral("2026-12-15T12:00:00.123456+00:00")), base);
  EXPECT_EQ(parseNotificationTime(QStringLiteral("2026-12-15T12:00:00.123Z")), base);
  EXPECT_EQ(parseNotificationTime(QStringLiteral("2026-12-15T13:00:00.123+01:00")), base);
  EXPECT_EQ(parseNotificationTime(QStringLiteral("2026-12-15T12:00:00Z")), base - 123);
  EXPECT_FALSE(parseNotificationTime(QStringLiteral("yesterday")).has_value());
  EXPECT_FALSE(parseNotificationTime(QString()).has_value());
}

// Only n1 and n3 survive as rows. The gym_news row n9 is dropped from rows but still sets the
// newest time to 11:00. Rows with an empty or numeric id, a numeric type, or a bad or missing time
// are discarded entirely. That is why their 12:00 times do not become the newest.
TEST(BackfillRows, ValidatesSortsAndCountsUnrenderedTypesForTheNewestTime) {
  const QJsonArray rows = QJsonDocument::fromJson(R"([
    {"id":"n3","type":"client_inactive","data":{"days":5},"created_at":"2026-12-15T10:00:00+00:00"},
    {"id":"n9","type":"gym_news","data":{},"created_at":"2026-12-15T11:00:00+00:00"},
    {"id":"n1","type":"client_accepted_invite","data":[1,2],"created_at":"2026-12-14T10:00:00+00:00"},
    {"id":"","type":"client_inactive","data":{},"created_at":"2026-12-15T12:00:00+00:00"},
    {"id":7,"type":"client_inactive","data":{},"created_at":"2026-12-15T12:00:00+00:00"},
    {"id":"n5","type":3,"data":{},"created_at":"2026-12-15T12:00:00+00:00"},
    {"id":"n6","type":"client_inactive","data":{},"created_at":"not a time"},
    {"id":"n7","type":"client_inactive","data":{}}
  ])").array();
  const BackfillBatch batch = parseBackfillRows(rows);
  ASSERT_EQ(batch.rows.size(), 2);
  EXPECT_EQ(batch.rows[0].id, QStringLiteral("n1"));  // oldest first
  EXPECT_EQ(batch.rows[0].data, QJsonObject());        // an array is no payload
  EXPECT_EQ(batch.rows[1].id, QStringLiteral("n3"));
  EXPECT_EQ(batch.rows[1].data.value(QStringLiteral("days")).toInt(), 5);
  EXPECT_FALSE(batch.rows[1].readAt.has_value());
  EXPECT_EQ(batch.newest, ms("2026-12-15T11:00:00Z"));  // the unrendered row still moves the cursor
}

// The first element lacks created_at, and the bare number and null are not objects, so all three
// are skipped and newest stays empty rather than becoming zero.
TEST(BackfillRows, NothingValidMeansNoNewestTime) {
  const BackfillBatch batch =
      parseBackfillRows(QJsonDocument::fromJson(R"([{"id":"x","type":"client_inactive"}, 5, null])").array());
  EXPECT_TRUE(batch.rows.isEmpty());
  EXPECT_FALSE(batch.newest.has_value());
}

}  // namespace
