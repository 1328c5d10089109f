// Seeded random runs of local edits, another device's edits and injected faults against
// the local backend, each judged by the sync invariants after healing.
#include <gtest/gtest.h>

#include <QMap>
#include <QTextStream>
#include <cstdio>

#include "LocalBackendProcess.h"
#include "SyncFaultHarness.h"

namespace reliability {
namespace {

// Shares one backend process across every test in the suite; it is started with the extra argument
// --faults.
class SyncFaultHarnessTest : public ::testing::Test {
 protected:
  // The backend is created once per suite and kept in a static pointer, so each test and each
  // Harness reuses the same process.
  static void SetUpTestSuite() {
    novaro::test::LocalBackendProcess::Options options;
    options.extraArgs << QStringLiteral("--faults");
    s_backend = new novaro::test::LocalBackendProcess(options);
    s_backend->start();
  }
  static void TearDownTestSuite() {
    delete s_backend;
    s_backend = nullptr;
  }
  void SetUp() override {
    // A test is skipped when the backend reports itself unavailable; any other start error fails
    // it instead.
    if (s_backend->unavailable()) GTEST_SKIP() << s_backend->error().toStdString();
    ASSERT_TRUE(s_backend->error().isEmpty()) << s_backend->error().toStdString();
  }

  // Runs one seed; on a violation, reports the seed and the shortest sequence found.
  bool runSeed(unsigned seed, int steps, QMap<QString, int>& faults, int& violations) {
    // Each seed gets a fresh Harness. Its fault counts are added into the caller's map and its
    // violation count into the caller's total. The method returns false only when the run found a
    // violation.
    Harness harness(*s_backend);
    const std::vector<Step> sequence = generateSteps(seed, steps);
    const RunResult result = harness.run(sequence);
    for (auto it = result.faults.cbegin(); it != result.faults.cend(); ++it) faults[it.key()] += it.value();
    if (result.violations.isEmpty()) return true;
    violations += static_cast<int>(result.violations.size());
    // Shrinking starts from the full generated sequence with a budget of 40.
    const std::vector<Step> shortest = harness.shrink(sequence, 40);
    QString report = QStringLiteral("seed %1 violates:\n  %2\nshortest sequence found (%3 steps):\n")
                         .arg(seed)
                         .arg(result.violations.join(QStringLiteral("\n  ")))
                         .arg(shortest.size());
    for (const Step& step : shortest) report += QStringLiteral("  - ") + describe(step) + QLatin1Char('\n');
    // The shortest sequence is run once more, so the report shows the violations that sequence
    // itself ends with, which can differ from the full run's.
    report += QStringLiteral("which ends with:\n  ") + harness.run(shortest).violations.join(QStringLiteral("\n  "));
    ADD_FAILURE() << report.toStdString();
    return false;
  }

  static novaro::test::LocalBackendProcess* s_backend;
};

novaro::test::LocalBackendProcess* SyncFaultHarnessTest::s_backend = nullptr;

TEST_F(SyncFaultHarnessTest, FixedSeedsKeepEveryInvariant) {
  QMap<QString, int> faults;
  int violations = 0;
  // Seeds 1, 2 and 3 run 30 steps each. Violations are summed across the seeds, so one check
  // covers all three while each failure is still reported under its seed.
  for (const unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    runSeed(seed, 30, faults, violations);
  }
  EXPECT_EQ(violations, 0);
}

// Sequences soaking found, kept as they were shrunk.
TEST_F(SyncFaultHarnessTest, SequencesFoundBySoakingKeepEveryInvariant) {
  using K = Step::Kind;
  // Passed as the step's extra field, which selects the endpoint whose response is dropped.
  constexpr unsigned kRpc = 3;  // the structure save's procedure among the fault endpoints
  const QList<std::pair<const char*, std::vector<Step>>> found{
      {"a day deleted here, then a structure save whose answer is lost while the session has expired",
       {{K::CreateRoutine, 0, 0},
        {K::AddDay, 0, 0},
        {K::Sync, 0, 0},
        {K::DeleteDay, 0, 0},
        {K::CreateRoutine, 0, 1},
        {K::FaultExpiredSession, 0, 0},
        {K::FaultDropResponse, 0, kRpc},
        {K::SaveStructure, 0, 0}}},
  };
  for (const auto& [what, steps] : found) {
    SCOPED_TRACE(what);
    Harness harness(*s_backend);
    // Comparing the joined violations with an empty string makes a failure print them.
    EXPECT_EQ(harness.run(steps).violations.join(QLatin1Char('\n')).toStdString(), "");
  }
}

// scripts/soak: NOVARO_SOAK_SEEDS runs (from NOVARO_SOAK_FIRST_SEED), then a table.
TEST_F(SyncFaultHarnessTest, Soak) {
  // The variable reads as 0 when it is unset or not a number, which skips the test.
  const int seeds = qEnvironmentVariableIntValue("NOVARO_SOAK_SEEDS");
  if (seeds <= 0) GTEST_SKIP() << "set NOVARO_SOAK_SEEDS to soak";
  const unsigned first = static_cast<unsigned>(qEnvironmentVariableIntValue("NOVARO_SOAK_FIRST_SEED"));
  // The default of 30 applies only when the variable is unset; a value that is set but not numeric
  // gives 0 steps.
  const int steps = qEnvironmentVariableIsSet("NOVARO_SOAK_STEPS") ? qEnvironmentVariableIntValue("NOVARO_SOAK_STEPS") : 30;
  QMap<QString, int> faults;
  int violations = 0;
  int failedRuns = 0;
  // Seeds run consecutively from the first one, so a failing seed can be rerun alone by setting
  // the first seed to it with one seed.
  for (int i = 0; i < seeds; ++i)
    if (!runSeed(first + static_cast<unsigned>(i), steps, faults, violations)) ++failedRuns;
  QString table;
  QTextStream out(&table);
  // The table is in Markdown form: three fixed columns, then one per fault kind in the map's
  // sorted key order. With two kinds, the separator row becomes |---|---|---|---|---|.
  out << "| runs | failed runs | violations |";
  for (auto it = faults.cbegin(); it != faults.cend(); ++it) out << ' ' << it.key() << " |";
  out << "\n|---|---|---|";
  for (int i = 0; i < faults.size(); ++i) out << "---|";
  out << "\n| " << seeds << " | " << failedRuns << " | " << violations << " |";
  for (auto it = faults.cbegin(); it != faults.cend(); ++it) out << ' ' << it.value() << " |";
  out << '\n';
  out.flush();
  // The table is printed whether or not the run passes.
  std::fprintf(stdout, "%s", table.toUtf8().constData());
  std::fflush(stdout);
  EXPECT_EQ(violations, 0);
}

}  // namespace
}  // namespace reliability
