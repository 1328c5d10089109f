// The crash reporter's settings: which keys enable it, what an event carries, and that
// nothing is built or sent without a key.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QSignalSpy>
#include <stdexcept>

#include "shell/CrashReporter.h"

using namespace novaro::shell;

namespace {

TEST(CrashDsn, ParsesOnlyTheExpectedShape) {
  const QString key = QStringLiteral("0123456789abcdef0123456789abcdef");
  const auto good = CrashDsn::parse(QStringLiteral("https://") + key + QStringLiteral("@o1.ingest.example.io/4501"));
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(good->publicKey, key);
  EXPECT_EQ(good->storeUrl.toString(), QStringLiteral("https://o1.ingest.example.io/api/4501/store/"));
  for (const QString& bad : QStringList{QString(), QStringLiteral("not a url"),
                             QStringLiteral("http://") + key + QStringLiteral("@h.io/1"),
                             QStringLiteral("https://short@h.io/1"),
                             QStringLiteral("https://") + key + QStringLiteral("@h.io/abc"),
                             QStringLiteral("https://") + key + QStringLiteral("@/1")})
    EXPECT_FALSE(CrashDsn::parse(bad).has_value()) << bad.toStdString();
}

TEST(CrashReporterTest, WithoutAKeyNothingIsSent) {
  CrashReporterSettings settings;
  settings.dsn.clear();
  CrashReporter reporter(settings);
  QSignalSpy sent(&reporter, &CrashReporter::eventSent);
  EXPECT_FALSE(reporter.isEnabled());
  reporter.captureException(std::runtime_error("boom"));
  EXPECT_EQ(sent.count(), 0);
}

TEST(CrashReporterTest, EventsCarryTheSettingsAndOnlyTheUserIdScrubbed) {
  CrashReporterSettings settings = CrashReporterSettings::fromBuild();
  EXPECT_EQ(settings.environment, QStringLiteral("production"));
  EXPECT_EQ(settings.release, QStringLiteral("coach-desktop@0.1.3"));
  EXPECT_FALSE(settings.sendDefaultPii);
  EXPECT_DOUBLE_EQ(settings.tracesSampleRate, 0.1);
  CrashReporter reporter(settings);
  reporter.setUser(QStringLiteral("user-1"));
  const QJsonObject event =
      reporter.buildEvent(QStringLiteral("Error"), QStringLiteral("failed for ana@example.org"), false);
  EXPECT_EQ(event.value(QStringLiteral("release")).toString(), QStringLiteral("coach-desktop@0.1.3"));
  EXPECT_EQ(event.value(QStringLiteral("tags")).toObject(),
            (QJsonObject{{QStringLiteral("app"), QStringLiteral("coach")}, {QStringLiteral("platform"), QStringLiteral("desktop")}}));
  EXPECT_EQ(event.value(QStringLiteral("user")).toObject(), (QJsonObject{{QStringLiteral("id"), QStringLiteral("user-1")}}));
  const QJsonObject exception = event[QStringLiteral("exception")][QStringLiteral("values")][0].toObject();
  EXPECT_EQ(exception.value(QStringLiteral("value")).toString(), QStringLiteral("failed for [redacted]"));
  EXPECT_FALSE(exception[QStringLiteral("mechanism")][QStringLiteral("handled")].toBool(true));

  reporter.setUser(std::nullopt);
  EXPECT_FALSE(reporter.buildEvent(QStringLiteral("E"), QStringLiteral("x"), false).contains(QStringLiteral("user")));
}

}  // namespace
