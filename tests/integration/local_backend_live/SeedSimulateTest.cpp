// seed --demo fills a running backend; simulate actions reach a joined trainer as live notifications.
#include "LiveFixture.h"

#include "core/PgConnection.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace novaro::test;

namespace {

// exitCode stays -1 with empty output when the run did not finish in time.
struct ProcessRun {
  int exitCode = -1;
  QString output;
};

// Runs the backend executable whose path is fixed at build time, waiting up to two minutes; output
// is stdout followed by stderr.
ProcessRun runBackend(const QStringList& args) {
  QProcess process;
  process.start(QStringLiteral(NOVARO_LOCAL_BACKEND_EXE), args);
  ProcessRun run;
  if (!process.waitForFinished(120000)) return run;
  run.exitCode = process.exitCode();
  run.output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
  return run;
}

// Makes its own backend, because seeding writes demo data that a shared suite backend would keep.
TEST(SeedSimulateTest, DemoDataThenSimulatedActivityArrivesLive) {
  LiveBackend backend;
  // An unavailable backend skips the test; any other start failure fails it.
  if (!backend.start()) {
    if (backend.unavailable()) GTEST_SKIP() << backend.error().toStdString();
    FAIL() << backend.error().toStdString();
  }
  // The seed and simulate runs are given the same data folder the running backend uses, so their
  // writes show up live.
  const QString data = backend.process().dataDir();
  const ProcessRun seeded = runBackend({QStringLiteral("seed"), QStringLiteral("--data"), data, QStringLiteral("--demo"),
                                 QStringLiteral("--password"), QStringLiteral("demo-password-1")});
  ASSERT_EQ(seeded.exitCode, 0) << seeded.output.toStdString();
  EXPECT_TRUE(seeded.output.contains(QStringLiteral("coach@demo.novaro.test")));

  novaro::local::PgConnection& db = backend.db();
  // Runs a single count query and reads the first cell of the first row as an integer.
  const auto count = [&](const char* sql) { return db.exec(QString::fromLatin1(sql)).text(0, 0).toInt(); };
  EXPECT_EQ(count("select count(*) from public.profiles where role = 'client'"), 12);
  EXPECT_GE(count("select count(*) from public.professional_clients where status = 'pending'"), 2);
  EXPECT_GE(count("select count(*) from public.professional_invites where claimed_at is null"), 3);
  EXPECT_EQ(count("select count(distinct set_type) from public.exercise_sets"), 4);
  EXPECT_GT(count("select count(*) from public.exercise_set_logs"), 1000);
  EXPECT_GT(count("select count(*) from public.exercise_logs where difficulty_level = 'hard'"), 10);
  EXPECT_EQ(count("select count(*) from public.meal_plans"), 2);
  EXPECT_EQ(count("select count(*) from public.professional_clients where gym_id is not null"), 1);
  // A second run refuses rather than doubling the data.
  EXPECT_NE(runBackend({QStringLiteral("seed"), QStringLiteral("--data"), data, QStringLiteral("--demo")}).exitCode, 0);

  // The trainer's id comes from the account the seed printed, looked up by its email.
  const QString trainer =
      db.exec(QStringLiteral("select id::text from auth.users where email = 'coach@demo.novaro.test'")).text(0, 0);
  PhoenixSocket socket(backend.realtimeUrl());
  ASSERT_TRUE(socket.open());
  const QString topic = QStringLiteral("realtime:user:") + trainer;
  // The token is signed with the backend's own secret, so the test needs no sign-in with the demo
  // password.
  const QString join = socket.join(QStringLiteral("user:") + trainer, QString::fromLatin1(backend.token(trainer, 600)));
  ASSERT_EQ(socket.waitReply(join).value(QStringLiteral("payload")).toObject().value(QStringLiteral("status")).toString(),
            QStringLiteral("ok"));

  const struct {
    const char* action;
    const char* type;
  } cases[] = {{"accept-invitation", "client_accepted_invite"},
               {"complete-day", "client_completed_workout"},
               {"hard-rating", "client_hard_rating"},
               {"weekly-report", "weekly_training_report"}};
  // Each action must exit with 0 and produce a frame on the trainer's topic whose inner payload
  // type matches; waitFor consumes each match, so a later case cannot be satisfied by an earlier
  // frame.
  for (const auto& c : cases) {
    const ProcessRun run = runBackend({QStringLiteral("simulate"), QString::fromLatin1(c.action), QStringLiteral("--data"), data});
    ASSERT_EQ(run.exitCode, 0) << c.action << ": " << run.output.toStdString();
    const QJsonObject frame = socket.waitFor([&](const QJsonObject& f) {
      return f.value(QStringLiteral("topic")).toString() == topic &&
             f.value(QStringLiteral("payload")).toObject().value(QStringLiteral("payload")).toObject().value(
                 QStringLiteral("type")).toString() == QLatin1String(c.type);
    });
    EXPECT_FALSE(frame.isEmpty()) << c.action;
  }
  // An unknown action must end with a non-zero exit code.
  EXPECT_NE(runBackend({QStringLiteral("simulate"), QStringLiteral("dance"), QStringLiteral("--data"), data}).exitCode, 0);
}

}  // namespace
