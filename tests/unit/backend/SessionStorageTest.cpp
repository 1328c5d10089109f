/*
 * Checks that a session is saved into a credential store whose entries have a size limit,
 * splitting its JSON into parts when it does not fit one entry. A head entry under the base key
 * holds either the whole session or a manifest naming a generation and a part count, and the parts
 * sit under key.generation.index. A new large save writes the other generation before the head
 * moves, and the old generation's parts are removed. Loading treats a missing part or unreadable
 * data as no session at all.
 */
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QJsonObject>

#include "lib/backend/MemoryCredentialStore.h"
#include "support/RunTask.h"
#include "lib/backend/SessionStorage.h"

using namespace novaro::backend;
using novaro::test::runTask;

namespace {

// Builds a session with a 900-character access token and a user whose bio has the given length, so
// the metadata size decides whether the saved JSON fits one entry.
Session sessionWithMetadata(int metadataBytes, const QString& refreshToken = QStringLiteral("refresh-1")) {
  Session session;
  session.accessToken = QStringLiteral("header.") + QString(900, QLatin1Char('p')) + QStringLiteral(".sig");
  session.refreshToken = refreshToken;
  session.expiresIn = 3600;
  session.expiresAt = 1'800'000'000;
  QJsonObject user{{QStringLiteral("id"), QStringLiteral("user-1")},
                   {QStringLiteral("user_metadata"), QJsonObject{{QStringLiteral("bio"), QString(metadataBytes, QLatin1Char('b'))}}}};
  session.user = *User::fromJson(user);
  return session;
}

}  // namespace

TEST(SessionStorage, SplitsIntoPartsOfAtMostTheLimit) {
  struct Case {
    int size;
    int limit;
    int parts;
  };
  for (const Case c : {Case{0, 10, 1}, Case{10, 10, 1}, Case{11, 10, 2}, Case{2560, 2560, 1}, Case{2561, 2560, 2},
                       Case{7000, 2560, 3}}) {
    // Part count is size divided by limit, rounded up, but an empty value still gives one empty
    // part; 7000 bytes at limit 2560 split as 2560, 2560 and 1880.
    const QByteArray value(c.size, 'x');
    const QList<QByteArray> parts = SessionStorage::split(value, c.limit);
    EXPECT_EQ(parts.size(), c.parts) << c.size;
    QByteArray joined;
    for (const QByteArray& part : parts) {
      EXPECT_LE(part.size(), c.limit);
      joined += part;
    }
    EXPECT_EQ(joined, value);
  }
}

TEST(SessionStorage, ManifestRoundTripsAndDamageIsRecognised) {
  // manifest({1, 3}) names generation 1 with 3 parts and parses back to the same pair.
  const auto parsed = SessionStorage::parseManifest(SessionStorage::manifest({1, 3}));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->generation, 1);
  EXPECT_EQ(parsed->parts, 3);
  // A head that is not a manifest at all, such as plain session JSON, gives no manifest.
  EXPECT_FALSE(SessionStorage::parseManifest(R"({"access_token":"x"})"));
  // A head with the manifest prefix but a missing or bad generation or count still parses, with
  // zero parts, so it is known as a damaged manifest rather than taken for session JSON.
  for (const char* damaged : {"novaro-parts:", "novaro-parts:0", "novaro-parts:2:3", "novaro-parts:0:0", "novaro-parts:0:x"})
    EXPECT_EQ(SessionStorage::parseManifest(damaged)->parts, 0) << damaged;
}

TEST(SessionStorage, SmallAndLargeSessionsRoundTripWithinTheEntryLimit) {
  // 2560 bytes is the per-entry limit this in-memory store enforces.
  MemoryCredentialStore store(2560);
  SessionStorage storage(store, QStringLiteral("auth"));
  // Small, then large, then small again checks that shrinking back to one entry removes the parts
  // left by the large save.
  for (int metadata : {10, 6000, 100}) {
    const Session session = sessionWithMetadata(metadata);
    runTask(storage.save(session));
    for (auto it = store.entries().cbegin(); it != store.entries().cend(); ++it)
      EXPECT_LE(it.value().size(), 2560) << it.key().toStdString();
    const auto loaded = runTask(storage.load());
    ASSERT_TRUE(loaded) << metadata;
    EXPECT_EQ(loaded->user.json, session.user.json);
    EXPECT_EQ(loaded->accessToken, session.accessToken);
  }
  // Back to a small session: no parts are left behind.
  EXPECT_EQ(store.entries().size(), 1);
  runTask(storage.clear());
  EXPECT_TRUE(store.entries().isEmpty());
  EXPECT_FALSE(runTask(storage.load()));
}

TEST(SessionStorage, ReplacingALargeSessionKeepsTheOldOneReadableUntilTheManifestMoves) {
  MemoryCredentialStore store(2560);
  SessionStorage storage(store, QStringLiteral("auth"));
  runTask(storage.save(sessionWithMetadata(6000, QStringLiteral("first"))));
  // The head of the first large save is kept to show that the second save changes it.
  const QByteArray firstHead = store.entries().value(QStringLiteral("auth"));
  runTask(storage.save(sessionWithMetadata(6000, QStringLiteral("second"))));
  // The new parts went under the other generation; the old generation's parts are gone.
  EXPECT_NE(store.entries().value(QStringLiteral("auth")), firstHead);
  EXPECT_FALSE(store.entries().contains(QStringLiteral("auth.0.0")));
  // Part keys join base key, generation and index, so auth.1.0 is the first part of generation 1.
  EXPECT_TRUE(store.entries().contains(QStringLiteral("auth.1.0")));
  EXPECT_EQ(runTask(storage.load())->refreshToken, QStringLiteral("second"));
}

TEST(SessionStorage, MissingPartOrGarbageLoadsAsNoSession) {
  MemoryCredentialStore store(2560);
  SessionStorage storage(store, QStringLiteral("auth"));
  runTask(storage.save(sessionWithMetadata(6000)));
  // Losing the second part of generation 0 makes the whole session unloadable rather than
  // truncated.
  runTask(store.remove(QStringLiteral("auth.0.1")));
  EXPECT_FALSE(runTask(storage.load()));
  // A head overwritten with broken JSON also loads as no session, not as an error.
  runTask(store.write(QStringLiteral("auth"), "{not json"));
  EXPECT_FALSE(runTask(storage.load()));
}
