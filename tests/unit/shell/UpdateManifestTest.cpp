/*
 * Tests the update helpers as plain functions of their inputs: release notes turned into list
 * items, whether an offered version is strictly newer, byte counts turned into a percentage, the
 * signature comment's version and platform check, manifest parsing, and the feed address from
 * build settings. No test shares state with another.
 */
#include <gtest/gtest.h>

#include "shell/UpdateClient.h"
#include "shell/update_manifest.h"

using namespace novaro::shell;

// Leading bullet marks and '#' runs are stripped with the spaces around them, though a run of
// seven '#' keeps one. CRLF endings, blank lines and lines that are only a mark give no item.
TEST(ReleaseNotes, MarksAndBlankLinesAreDropped) {
  EXPECT_EQ(releaseNoteItems(QStringLiteral("## Fixes\n- Faster sync\n\n")),
            (QStringList{QStringLiteral("Fixes"), QStringLiteral("Faster sync")}));
  EXPECT_EQ(releaseNoteItems(QStringLiteral("  * one  \r\n####### seven\n   \nplain")),
            (QStringList{QStringLiteral("one"), QStringLiteral("# seven"), QStringLiteral("plain")}));
  EXPECT_TRUE(releaseNoteItems(QStringLiteral(" \n-\n#\n")).isEmpty());
}

// A leading v is accepted and parts compare as numbers, so 10 beats 9. A longer version whose
// shared parts are equal is newer, and a pre-release is below its release. Text that does not
// parse, including empty text or a negative part, is never newer.
TEST(UpdateVersions, OnlyStrictlyNewerIsOffered) {
  struct Case {
    const char* offered;
    const char* running;
    bool newer;
  };
  // 0.2.0-rc beats 0.2.0-beta.11 on the first pre-release part alone, since rc sorts after beta as
  // text. beta.1 beats beta because the longer list wins when the shared parts are equal.
  const Case cases[] = {
      {"0.1.4", "0.1.3", true},    {"0.1.3", "0.1.3", false},  {"0.1.2", "0.1.3", false},
      {"0.1.10", "0.1.9", true},   {"1.0", "0.9.9", true},     {"v0.2.0", "0.1.3", true},
      {"0.2.0-beta", "0.2.0", false}, {"0.2.0", "0.2.0-beta", true}, {"garbage", "0.1.3", false},
      {"0.1.3.1", "0.1.3", true},  {"", "0.1.3", false},      {"1.-1.0", "0.1.3", false},
      // Pre-releases compare part by part, numbers as numbers and below words.
      {"0.2.0-rc.10", "0.2.0-rc.9", true}, {"0.2.0-rc.9", "0.2.0-rc.10", false},
      {"0.2.0-rc.2", "0.2.0-rc.2", false}, {"0.2.0-rc", "0.2.0-beta.11", true},
      {"0.2.0-beta.1", "0.2.0-beta", true}, {"0.2.0-alpha.beta", "0.2.0-alpha.1", true},
      {"0.2.0-alpha.1", "0.2.0-alpha.beta", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(isNewerVersion(QString::fromLatin1(c.offered), QString::fromLatin1(c.running)), c.newer)
        << c.offered << " vs " << c.running;
}

// No total, or a total of zero, gives no percentage rather than a division. A count above the
// total, 300 of 200 (150 percent), is capped at 100.
TEST(UpdateProgress, PercentRoundsAndCapsAndNeedsATotal) {
  EXPECT_EQ(downloadPercent(0, std::nullopt), std::nullopt);
  EXPECT_EQ(downloadPercent(10, qint64(0)), std::nullopt);
  EXPECT_EQ(downloadPercent(1, qint64(200)), 1);  // 0.5 rounds up
  EXPECT_EQ(downloadPercent(50, qint64(200)), 25);
  EXPECT_EQ(downloadPercent(300, qint64(200)), 100);
}

// The version has to stand as a whole word or follow version:, so 0.2.01 does not name 0.2.0. An
// empty version never matches.
TEST(UpdateSignatureComment, MustNameTheOfferedVersion) {
  EXPECT_TRUE(trustedCommentNamesVersion(QStringLiteral("novaro-coach 0.2.0 linux"), QStringLiteral("0.2.0")));
  EXPECT_TRUE(trustedCommentNamesVersion(QStringLiteral("timestamp:1 version:0.2.0"), QStringLiteral("0.2.0")));
  EXPECT_FALSE(trustedCommentNamesVersion(QStringLiteral("novaro-coach 0.2.01"), QStringLiteral("0.2.0")));
  EXPECT_FALSE(trustedCommentNamesVersion(QStringLiteral("timestamp:1 file:pkg"), QStringLiteral("0.2.0")));
  EXPECT_FALSE(trustedCommentNamesVersion(QStringLiteral("anything"), QString()));
}

// The platform is matched as a whole word too: linux alone and linux-x86_64x both fail against
// linux-x86_64.
TEST(UpdateSignatureComment, MustNameThePlatformOfThePackage) {
  const QString here = QStringLiteral("linux-x86_64");
  EXPECT_TRUE(trustedCommentNamesPlatform(QStringLiteral("novaro-coach 0.2.0 linux-x86_64"), here));
  EXPECT_TRUE(trustedCommentNamesPlatform(QStringLiteral("version:0.2.0 platform:linux-x86_64"), here));
  EXPECT_FALSE(trustedCommentNamesPlatform(QStringLiteral("novaro-coach 0.2.0 linux-aarch64"), here));
  EXPECT_FALSE(trustedCommentNamesPlatform(QStringLiteral("novaro-coach 0.2.0 windows-x86_64"), here));
  EXPECT_FALSE(trustedCommentNamesPlatform(QStringLiteral("novaro-coach 0.2.0 linux"), here));
  EXPECT_FALSE(trustedCommentNamesPlatform(QStringLiteral("novaro-coach 0.2.0 linux-x86_64x"), here));
  EXPECT_FALSE(trustedCommentNamesPlatform(QStringLiteral("anything"), QString()));
}

// The platform with an empty url is dropped, leaving one. The loop shows that each of these throws
// std::runtime_error: empty text, a top-level array, an unparsable version, an empty platforms
// object and a missing version.
TEST(UpdateManifestParse, ReadsFieldsAndRefusesUnusableDocuments) {
  const auto manifest = parseUpdateManifest(R"({"version":"0.2.0","notes":"- a","pub_date":"2026-12-01T00:00:00Z",
    "platforms":{"linux-x86_64":{"url":"https://x.example/p","signature":"c2ln"},"bad":{"url":"","signature":"x"}}})");
  EXPECT_EQ(manifest.version, QStringLiteral("0.2.0"));
  EXPECT_EQ(manifest.platforms.size(), 1);
  EXPECT_EQ(manifest.platforms.value(QStringLiteral("linux-x86_64")).signature, QByteArray("c2ln"));

  for (const char* bad : {"", "[]", R"({"version":"x","platforms":{"a":{"url":"https://a","signature":"s"}}})",
                          R"({"version":"0.2.0","platforms":{}})", R"({"platforms":{"a":{"url":"https://a","signature":"s"}}})"})
    EXPECT_THROW(parseUpdateManifest(bad), std::runtime_error) << bad;
}

TEST(UpdaterBuildSettings, FeedAddressComesFromTheBuild) {
  const QUrl feed = novaro::shell::UpdaterSettings::fromBuild().feedUrl;
  EXPECT_EQ(feed.scheme(), QStringLiteral("https"));
  EXPECT_TRUE(feed.path().endsWith(QStringLiteral("/updates/coach-desktop/latest.json"))) << feed.toString().toStdString();
}
