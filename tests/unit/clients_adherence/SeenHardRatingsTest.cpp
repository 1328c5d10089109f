// The record of seen hard ratings: forgiving reads, counting new ones, and marking
// a client's current ones seen (with aged ids dropped and write failures survived).
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "TimeZone.h"
#include "clients/seen_hard_ratings.h"
#include "lib/util/KeyValueStore.h"

using namespace novaro;
using namespace novaro::clients;

namespace {

// Parses "yyyy-MM-dd HH:mm" as a local time in the process's zone; text in any other shape gives
// an invalid QDateTime.
QDateTime local(const char* text) {
  return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Builds a hard-rated log whose time is the given local time as milliseconds since the epoch.
AdherenceLog hardAt(const char* id, const char* when) {
  return AdherenceLog{QString::fromLatin1(id), local(when).toMSecsSinceEpoch(), Difficulty::Hard};
}

// Only a JSON object is read. Within it, only members whose value is an array are kept, and only
// the string elements of that array, in their order. An empty array still keeps the client, with
// an empty list.
TEST(SeenHardRatingsParseTest, ForgivingReads) {
  struct Case {
    const char* text;
    SeenHardRatings expected;
  };
  const QString a = QStringLiteral("client-a");
  const Case cases[] = {
      {"", {}},
      {"not json", {}},
      {"[\"l1\"]", {}},
      {"\"text\"", {}},
      {"42", {}},
      {"null", {}},
      {"{}", {}},
      {"{\"client-a\":[]}", {{a, {}}}},
      {"{\"client-a\":[\"l1\",2,null,{\"x\":1},\"l2\"]}", {{a, {QStringLiteral("l1"), QStringLiteral("l2")}}}},
      {"{\"client-a\":[\"l1\"],\"client-b\":\"l2\",\"client-c\":{\"l3\":true},\"client-d\":7}",
       {{a, {QStringLiteral("l1")}}}},
  };
  // Streaming the text names the failing case in the message.
  for (const Case& c : cases) {
    EXPECT_EQ(parseSeenHardRatings(QString::fromLatin1(c.text)), c.expected) << c.text;
  }
}

// The client with an empty list checks that serializing keeps clients that have nothing seen.
TEST(SeenHardRatingsParseTest, RoundTrips) {
  const SeenHardRatings seen{{QStringLiteral("c1"), {QStringLiteral("l1"), QStringLiteral("l2")}},
                             {QStringLiteral("c2"), {}}};
  EXPECT_EQ(parseSeenHardRatings(serializeSeenHardRatings(seen)), seen);
}

// Each test gets a fresh temporary folder. The folder is declared before the store, so its path
// exists when the store is built, because members are initialized in declaration order.
class SeenHardRatingsStoreTest : public ::testing::Test {
 protected:
  QTemporaryDir folder;
  KeyValueStore storage{folder.path() + QStringLiteral("/local-storage.json")};
  const QString trainer = QStringLiteral("trainer-1");
  const QString client = QStringLiteral("client-a");
};

// The key is the prefix plus the trainer id, so other trainers' records stay apart. An empty
// trainer id reads nothing.
TEST_F(SeenHardRatingsStoreTest, LoadUsesThePerTrainerKeyAndIsEmptyWithoutTrainer) {
  storage.setValue(QStringLiteral("hard-ratings-seen-ids:trainer-1"), QStringLiteral("{\"client-a\":[\"l1\"]}"));
  EXPECT_EQ(loadSeenHardRatings(storage, trainer).value(client), QStringList{QStringLiteral("l1")});
  EXPECT_TRUE(loadSeenHardRatings(storage, QStringLiteral("trainer-2")).isEmpty());
  EXPECT_TRUE(loadSeenHardRatings(storage, QString()).isEmpty());
}

// The window runs by local calendar day. At noon on 17 Dec it reaches back to the 11th, so l3 at
// 08:00 on the 11th counts and "old" on the 10th does not. The easy log never counts.
TEST_F(SeenHardRatingsStoreTest, MarkingRecordsExactlyTheRecentHardRatings) {
  const AdherenceClock now(local("2026-12-17 12:00"));
  std::vector<AdherenceLog> logs{hardAt("l1", "2026-12-17 08:00"), hardAt("l2", "2026-12-15 08:00"),
                                 hardAt("l3", "2026-12-11 08:00"), hardAt("old", "2026-12-10 08:00")};
  logs.push_back(AdherenceLog{QStringLiteral("easy"), local("2026-12-16 08:00").toMSecsSinceEpoch(), Difficulty::Easy});
  // Another client's list is kept as it is.
  storage.setValue(seenHardRatingsKey(trainer), QStringLiteral("{\"client-b\":[\"x\"]}"));

  // An empty seen list makes every recent hard rating new, which gives 3 here.
  EXPECT_EQ(countNewHardRatings(logs, {}, now), 3);
  markHardRatingsSeen(storage, trainer, client, logs, now);

  const SeenHardRatings seen = loadSeenHardRatings(storage, trainer);
  EXPECT_EQ(seen.value(client), (QStringList{QStringLiteral("l1"), QStringLiteral("l2"), QStringLiteral("l3")}));
  EXPECT_EQ(seen.value(QStringLiteral("client-b")), QStringList{QStringLiteral("x")});
  // Once marked, the same logs give nothing new.
  EXPECT_EQ(countNewHardRatings(logs, seen.value(client), now), 0);

  // A new one counts again; one that aged past six days drops from the list when marked.
  logs.push_back(hardAt("l4", "2026-12-18 09:00"));
  const AdherenceClock later(local("2026-12-18 12:00"));
  // Only l4 is missing from the seen list.
  EXPECT_EQ(countNewHardRatings(logs, seen.value(client), later), 1);
  // Marking writes the current recent hard ids in log order rather than adding to the old list. At
  // 18 Dec the window starts on the 12th, so l3 drops out.
  markHardRatingsSeen(storage, trainer, client, logs, later);
  EXPECT_EQ(loadSeenHardRatings(storage, trainer).value(client),
            (QStringList{QStringLiteral("l1"), QStringLiteral("l2"), QStringLiteral("l4")}));
}

// This is a global because qInstallMessageHandler takes a plain function pointer, which cannot
// capture state.
QStringList g_messages;
void collect(QtMsgType, const QMessageLogContext&, const QString& message) { g_messages.append(message); }

TEST_F(SeenHardRatingsStoreTest, AWriteFailureIsLoggedAndIgnored) {
  // The settings file's folder is a plain file, so nothing can be written there.
  const QString blocker = folder.path() + QStringLiteral("/blocker");
  QFile file(blocker);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  // The store's parent folder is a regular file, so any write through it must fail.
  KeyValueStore broken(blocker + QStringLiteral("/local-storage.json"));

  g_messages.clear();
  // The previous handler is put back straight after the call, before any check can fail, so later
  // tests log normally.
  const auto previous = qInstallMessageHandler(collect);
  const AdherenceClock now(local("2026-12-17 12:00"));
  const SeenHardRatings seen =
      markHardRatingsSeen(broken, trainer, client, {hardAt("l1", "2026-12-17 08:00")}, now);
  qInstallMessageHandler(previous);

  // The record is still returned updated even though it could not be saved.
  EXPECT_EQ(seen.value(client), QStringList{QStringLiteral("l1")});
  // Exactly one failure message is expected; the full message list is printed if that check fails.
  EXPECT_TRUE(g_messages.filter(QStringLiteral("Persisting seen hard ratings failed:")).size() == 1) << g_messages.join(u'\n').toStdString();
}

}  // namespace
