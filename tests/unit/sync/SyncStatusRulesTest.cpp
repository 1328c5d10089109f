/*
 * Checks the pure rules behind the sync status display. These cover which pill state and text a
 * set of inputs gives, and how the time since the last sync is worded. They also cover how parked
 * rows and push failures are merged, which tables get a waiting line, and how a table's pull
 * progress is counted. Texts go through english, a translator over a fixed map of English
 * catalogue texts, so each expected string can be written out in full.
 */
#include <gtest/gtest.h>

#include "lib/sync/sync_status_rules.h"

using namespace novaro::sync;

namespace {

constexpr qint64 kMinute = 60'000;
constexpr qint64 kNow = 1'760'000'000'000;

// English catalogue texts of the keys the rules use.
QString english(const QString& key, const QVariantMap& values) {
  static const QMap<QString, QString> texts = {
      {QStringLiteral("sync.pill.attention"), QStringLiteral("Needs attention")},
      {QStringLiteral("sync.pill.offline"), QStringLiteral("Offline")},
      {QStringLiteral("sync.pill.syncing"), QStringLiteral("Syncing")},
      {QStringLiteral("sync.pill.pending"), QStringLiteral("Waiting")},
      {QStringLiteral("sync.pill.synced"), QStringLiteral("Synced")},
      {QStringLiteral("sync.pill.notSent"), QStringLiteral("{{count}} not sent")},
      {QStringLiteral("sync.pill.waiting"), QStringLiteral("{{count}} waiting")},
      {QStringLiteral("coachDesktop.sync.never"), QStringLiteral("Not synced yet")},
      {QStringLiteral("coachDesktop.sync.unknown"), QStringLiteral("Can't check sync")},
      {QStringLiteral("coachDesktop.sync.title"), QStringLiteral("Sync status")},
      {QStringLiteral("coachDesktop.sync.justNow"), QStringLiteral("just now")},
      {QStringLiteral("coachDesktop.sync.minutesAgo"), QStringLiteral("{{count}} min ago")},
      {QStringLiteral("coachDesktop.sync.hoursAgo"), QStringLiteral("{{count}} h ago")},
      {QStringLiteral("coachDesktop.sync.daysAgo"), QStringLiteral("{{count}} d ago")},
      {QStringLiteral("coachDesktop.sync.pull.rows"), QStringLiteral("{{rows}} received")},
      {QStringLiteral("coachDesktop.sync.pull.rowsOf"), QStringLiteral("{{pulled}} of {{total}}")},
  };
  // An unknown key comes back as itself, so a missing text shows up as the key in a failed
  // expectation.
  QString text = texts.value(key, key);
  // Each value fills its {{name}} placeholder: "{{count}} waiting" with count 3 gives "3 waiting".
  for (auto it = values.cbegin(); it != values.cend(); ++it)
    text.replace(QStringLiteral("{{") + it.key() + QStringLiteral("}}"), it.value().toString());
  return text;
}

TEST(SyncStatusRulesTest, PillStateFirstMatchWins) {
  struct Case {
    const char* name;
    PillInputs in;
    PillState expected;
    const char* text;
  };
  // Takes its arguments in a fixed order: dead-lettered count, online, failures, syncing, pending
  // total, pending unknown and ever synced. Ever synced puts the last sync five minutes before
  // now, which reads "5 min ago".
  const auto in = [](qsizetype dead, bool online, qsizetype failures, bool syncing, qint64 pending, bool unknown,
                     bool everSynced) {
    PillInputs inputs;
    inputs.deadLettered = dead;
    inputs.online = online;
    inputs.failures = failures;
    inputs.syncing = syncing;
    inputs.pendingTotal = pending;
    inputs.pendingUnknown = unknown;
    inputs.nowMs = kNow;
    if (everSynced) inputs.lastSyncAt = kNow - 5 * kMinute;
    return inputs;
  };
  // The cases fix the order in which the first match wins: dead letters, then offline, then
  // refused pushes, then syncing, then pending or an unreadable count, then synced. The text is
  // the state's label, in some cases followed by " · " and a count or a time; syncing shows no
  // count even with four pending.
  const std::vector<Case> cases = {
      {"dead letter beats offline", in(2, false, 0, false, 3, false, true), PillState::Attention,
       "Needs attention · 2 not sent"},
      {"offline with three waiting", in(0, false, 1, false, 3, false, true), PillState::Offline,
       "Offline · 3 waiting"},
      {"offline with nothing waiting", in(0, false, 0, false, 0, false, true), PillState::Offline, "Offline"},
      {"refused push beats syncing", in(0, true, 1, true, 0, false, true), PillState::Attention, "Needs attention"},
      {"syncing", in(0, true, 0, true, 4, false, true), PillState::Syncing, "Syncing"},
      {"pending", in(0, true, 0, false, 4, false, true), PillState::Pending, "Waiting · 4 waiting"},
      {"unreadable count", in(0, true, 0, false, 0, true, true), PillState::Pending, "Can't check sync"},
      {"synced", in(0, true, 0, false, 0, false, true), PillState::Synced, "Synced · 5 min ago"},
      {"never synced", in(0, true, 0, false, 0, false, false), PillState::Synced, "Not synced yet"},
  };
  // The case name goes into each failure message to tell the cases apart.
  for (const Case& c : cases) {
    EXPECT_EQ(pillState(c.in), c.expected) << c.name;
    EXPECT_EQ(pillText(c.in, english), QString::fromUtf8(c.text)) << c.name;
  }
  // The accessible name puts the catalogue title and a colon before the pill text.
  EXPECT_EQ(pillAccessibleName(in(0, false, 0, false, 3, false, true), english),
            QStringLiteral("Sync status: Offline · 3 waiting"));
}

TEST(SyncStatusRulesTest, RelativeTimeRoundsDownToWholeUnits) {
  struct Case {
    std::optional<qint64> ago;
    const char* text;
  };
  // Each unit rounds down. One millisecond short of a minute is still "just now", 59 min 59.999 s
  // is "59 min ago", and one millisecond short of a day is "23 h ago". A last sync five minutes in
  // the future reads "just now".
  const Case cases[] = {
      {std::nullopt, "Not synced yet"}, {0, "just now"},          {kMinute - 1, "just now"},
      {kMinute, "1 min ago"},          {59 * kMinute + 59'999, "59 min ago"},
      {60 * kMinute, "1 h ago"},       {24 * 60 * kMinute - 1, "23 h ago"},
      {24 * 60 * kMinute, "1 d ago"},  {-5 * kMinute, "just now"},
  };
  for (const Case& c : cases) {
    const std::optional<qint64> last = c.ago ? std::optional<qint64>(kNow - *c.ago) : std::nullopt;
    // -1 labels the never-synced case in a failure message.
    EXPECT_EQ(relativeSyncTime(last, kNow, english), QString::fromLatin1(c.text)) << (c.ago ? *c.ago : -1);
  }
}

TEST(SyncStatusRulesTest, ParkedRowsComeFirstAndAreNotListedTwice) {
  std::vector<DeadLetter> parked = {
      {QStringLiteral("routines"), QStringLiteral("r2"), QStringLiteral("denied"), 5, 20, QStringLiteral("c")},
      {QStringLiteral("routines"), QStringLiteral("r1"), QStringLiteral("denied"), 5, 10, std::nullopt}};
  QList<PushFailure> failures = {{QStringLiteral("routines"), QStringLiteral("r1"), QStringLiteral("x"), 1, {}},
                                 {QStringLiteral("exercises"), QStringLiteral("r1"), QStringLiteral("y"), 2, {}}};
  // Two parked rows plus one failure. The routines r1 push failure is dropped because r1 of
  // routines is already parked, while r1 of exercises is a different row and stays.
  const auto items = combinedFailures(parked, failures);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].rowId, QStringLiteral("r2"));
  EXPECT_TRUE(items[1].deadLettered);
  EXPECT_EQ(items[2].table, QStringLiteral("exercises"));
  EXPECT_FALSE(items[2].deadLettered);

  const auto lines = waitingLines({{QStringLiteral("profiles"), 1},
                                   {QStringLiteral("routines"), 0},
                                   {QStringLiteral("exercise_sets"), 7},
                                   {QStringLiteral("exercises"), 2}});
  // routines has nothing waiting and gets no line; exercise_sets with 7 comes first and profiles
  // with 1 comes last.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].first, QStringLiteral("exercise_sets"));
  EXPECT_EQ(lines[2].first, QStringLiteral("profiles"));
}

// A table's line while pulling: a count against the server's total where it is known, and
// a bar that never runs backwards past full when rows were logged after the count.
TEST(SyncStatusRulesTest, PullLinesCountAgainstTheKnownTotal) {
  struct Case {
    qint64 pulled;
    std::optional<qint64> total;
    const char* text;
    std::optional<int> permille;
  };
  // Permille is pulled × 1000 / total, rounded down: 24,000 × 1000 / 89,874 = 267.04 gives 267.
  // Pulling more than was counted shows the pulled figure as the total and 1000. A total of 0
  // counts as done, and with no total there is a count but no bar.
  const Case cases[] = {
      {0, 89874, "0 of 89,874", 0},
      {24000, 89874, "24,000 of 89,874", 267},
      {89874, 89874, "89,874 of 89,874", 1000},
      {1200, 1000, "1,200 of 1,200", 1000},  // logged meanwhile: never past full
      {0, 0, "0 of 0", 1000},                 // nothing to pull is done
      {3500, std::nullopt, "3,500 received", std::nullopt},
  };
  // A fixed English locale, so thousands are grouped with commas on any machine.
  const QLocale locale(QLocale::English);
  for (const Case& c : cases) {
    const TableProgress progress{QStringLiteral("exercise_set_logs"), c.pulled, c.total, false};
    EXPECT_EQ(pullCountText(progress, locale, english), QString::fromLatin1(c.text)) << c.text;
    EXPECT_EQ(pullPermille(progress), c.permille) << c.text;
  }
}

}  // namespace
