/*
 * Tests KeyValueStore, a store of text keys and values kept in a JSON file. Values written by one
 * instance are read back by a new one on the same path, and removals persist. A failed write
 * returns false but keeps the value in memory, and a damaged file reads as empty. Each test gets
 * its own temporary folder, and the file sits in a conf subfolder that does not exist yet, so the
 * first write has to create it.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "lib/util/KeyValueStore.h"

using novaro::KeyValueStore;

namespace {

class KeyValueStoreTest : public ::testing::Test {
 protected:
  QString path() const { return m_dir.filePath(QStringLiteral("conf/local-storage.json")); }
  QTemporaryDir m_dir;
};

}  // namespace

TEST_F(KeyValueStoreTest, KeysAndValuesRoundTripThroughTheFile) {
  // Keys and values with path separators, escapes, commas, line breaks, '=' and ';', '@', accents
  // and symbols, an empty value and the text "true"; each must come back unchanged, as text.
  const std::vector<std::pair<QString, QString>> entries = {
      {QStringLiteral("corvia-language"), QStringLiteral("es")},
      {QStringLiteral("corvia-theme"), QStringLiteral("dark")},
      {QStringLiteral("novaro:last_seen_reported:6f1c"), QStringLiteral("2026-12-15")},
      {QStringLiteral("hard-ratings-seen-ids:u1"), QStringLiteral(R"({"c1":["a","b"],"c2":[]})")},
      {QStringLiteral("a/b\\c%2F"), QStringLiteral("slashes in the key")},
      {QStringLiteral("commas"), QStringLiteral("one, two, three")},
      {QStringLiteral("lines"), QStringLiteral("first\nsecond = x ; y")},
      {QStringLiteral("at"), QStringLiteral("@Invalid()")},
      {QStringLiteral("unicode"), QStringLiteral("miércoles · ✓")},
      {QStringLiteral("empty"), QString()},
      {QStringLiteral("true"), QStringLiteral("true")},
  };
  {
    // The writer lives only inside this block, so it is gone before the file is reopened, and the
    // reopened store sees only what reached the file.
    KeyValueStore store(path());
    for (const auto& [key, value] : entries) ASSERT_TRUE(store.setValue(key, value)) << key.toStdString();
  }
  KeyValueStore reopened(path());
  for (const auto& [key, value] : entries) {
    const auto stored = reopened.value(key);
    // The empty value must also read as present, not as missing.
    ASSERT_TRUE(stored.has_value()) << key.toStdString();
    EXPECT_EQ(*stored, value) << key.toStdString();
  }
  // The escaped key does not alias the plain one.
  EXPECT_FALSE(reopened.contains(QStringLiteral("a")));
  EXPECT_FALSE(reopened.value(QStringLiteral("a/b")).has_value());
}

TEST_F(KeyValueStoreTest, MissingAndRemovedKeysHaveNoValue) {
  KeyValueStore store(path());
  EXPECT_FALSE(store.value(QStringLiteral("corvia-theme")).has_value());
  // The two-argument form gives the default when the key is missing.
  EXPECT_EQ(store.value(QStringLiteral("corvia-theme"), QStringLiteral("dark")), QStringLiteral("dark"));
  ASSERT_TRUE(store.setValue(QStringLiteral("corvia-theme"), QStringLiteral("light")));
  ASSERT_TRUE(store.setValue(QStringLiteral("corvia-language"), QStringLiteral("it")));
  ASSERT_TRUE(store.remove(QStringLiteral("corvia-theme")));
  // Removing a key that was never set still reports success.
  EXPECT_TRUE(store.remove(QStringLiteral("never-set")));

  KeyValueStore reopened(path());
  EXPECT_FALSE(reopened.contains(QStringLiteral("corvia-theme")));
  EXPECT_EQ(reopened.value(QStringLiteral("corvia-language")), QStringLiteral("it"));
}

TEST_F(KeyValueStoreTest, AnUnwritableFileIsReportedAndKeepsTheValueForThisRun) {
  // A directory where the file should be: nothing can be written there.
  ASSERT_TRUE(QDir().mkpath(path()));
  KeyValueStore store(path());
  EXPECT_FALSE(store.setValue(QStringLiteral("corvia-language"), QStringLiteral("es")));
  // This instance still sees the value whose write failed.
  EXPECT_EQ(store.value(QStringLiteral("corvia-language")), QStringLiteral("es"));

  // Once the obstacle is gone, the next write succeeds and keeps both values.
  ASSERT_TRUE(QDir(path()).removeRecursively());
  // The next successful write also saves the value whose write failed, so both values reach the
  // file.
  EXPECT_TRUE(store.setValue(QStringLiteral("corvia-theme"), QStringLiteral("light")));
  KeyValueStore reopened(path());
  EXPECT_EQ(reopened.value(QStringLiteral("corvia-language")), QStringLiteral("es"));
  EXPECT_EQ(reopened.value(QStringLiteral("corvia-theme")), QStringLiteral("light"));
}

TEST_F(KeyValueStoreTest, ADamagedFileReadsAsEmptyAndIsReplacedOnWrite) {
  // A cut-off object, an array, plain text and an empty file; none of them may give a value.
  const QByteArray damaged[] = {"{\"corvia-theme\": \"da", "[1, 2]", "not json", ""};
  for (const QByteArray& content : damaged) {
    // The folder is made each round, since on the first round the conf subfolder does not exist
    // yet.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path()).absolutePath()));
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();

    KeyValueStore store(path());
    EXPECT_FALSE(store.contains(QStringLiteral("corvia-theme"))) << content.constData();
    ASSERT_TRUE(store.setValue(QStringLiteral("corvia-theme"), QStringLiteral("system")));
    EXPECT_EQ(KeyValueStore(path()).value(QStringLiteral("corvia-theme")), QStringLiteral("system"));
  }
  // Entries that are not text are skipped, the rest still read.
  QFile file(path());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // A number where text is expected drops only that entry.
  file.write(R"({"corvia-language": "it", "corvia-theme": 3})");
  file.close();
  KeyValueStore store(path());
  EXPECT_EQ(store.value(QStringLiteral("corvia-language")), QStringLiteral("it"));
  EXPECT_FALSE(store.contains(QStringLiteral("corvia-theme")));
}

TEST_F(KeyValueStoreTest, DefaultFileLivesInTheUserConfigFolder) {
  EXPECT_TRUE(KeyValueStore::defaultFilePath().endsWith(QStringLiteral("/local-storage.json")));
  KeyValueStore store(path());
  // Compared as absolute paths, so the store may normalize the path it was given.
  EXPECT_EQ(QFileInfo(store.filePath()).absoluteFilePath(), QFileInfo(path()).absoluteFilePath());
}
