// The progress card of a client with a long history: 5,000 logs with 25,000 set logs
// (15 exercises, five a session, five sets each, about four years). The figures alone,
// and switching the shown exercise up to the repainted card.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "clients/ProgressCard.h"
#include "clients/progress_series.h"
#include "i18n/Translator.h"
#include "kit/ChartWidget.h"
#include "kit/Theme.h"
#include "lib/util/Clock.h"

namespace {

using namespace novaro;
using namespace novaro::clients;

constexpr int kLogs = 5000;
constexpr int kSetsPerLog = 5;
const QDateTime kNow(QDate(2026, 12, 16), QTime(18, 0));

std::vector<ExerciseLogRecord> history() {
  static const char* const names[] = {"Bench Press", "Barbell Row", "Overhead Press", "Lat Pulldown", "Biceps Curl",
                                      "Back Squat",  "Romanian Deadlift", "Walking Lunge", "Leg Curl", "Calf Raise",
                                      "Deadlift",    "Incline Dumbbell Press", "Pull-up", "Goblet Squat", "Plank"};
  QRandomGenerator random(7);
  std::vector<ExerciseLogRecord> logs;
  logs.reserve(kLogs);
  for (int i = 0; i < kLogs; ++i) {
    const int session = i / 5;
    const int exercise = (session % 3) * 5 + i % 5;
    ExerciseLogRecord log;
    log.id = QString::number(i);
    log.exerciseName = QString::fromLatin1(names[exercise]);
    // Newest first, as the store holds them: a session every other day or so.
    log.completedAt = kNow.addDays(-(session * 3) / 2).addSecs(-3600 - 540 * (i % 5)).toUTC();
    log.setsCompleted = kSetsPerLog;
    log.repsCompleted = QStringLiteral("8");
    const double base = 20 + 5 * exercise + random.bounded(10);
    for (int s = 1; s <= kSetsPerLog; ++s) {
      log.setLogs.push_back({s, 6 + int(random.bounded(6)),
                             exercise >= 12 ? std::nullopt : std::optional(QString::number(base) + QStringLiteral(" kg"))});
    }
    logs.push_back(std::move(log));
  }
  return logs;
}

const std::vector<ExerciseLogRecord>& logs() {
  static const std::vector<ExerciseLogRecord> all = history();
  return all;
}

// Everything the card computes when the logs arrive: the picker, the first exercise's
// sessions and the twelve weeks.
void BM_ProgressSeries(benchmark::State& state) {
  const qint64 now = kNow.toMSecsSinceEpoch();
  for (auto _ : state) {
    const std::vector<ExerciseChoice> choices = exerciseChoices(logs(), now);
    const ExerciseSeries series = exerciseSeries(logs(), choices.front().key, now);
    const std::vector<WeekBucket> weeks = weeklySessions(logs(), now);
    benchmark::DoNotOptimize(series.sessions.data());
    benchmark::DoNotOptimize(weeks.data());
  }
}
BENCHMARK(BM_ProgressSeries)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One exercise's sessions alone (what a switch computes the first time).
void BM_ExerciseSeries(benchmark::State& state) {
  const qint64 now = kNow.toMSecsSinceEpoch();
  for (auto _ : state) benchmark::DoNotOptimize(exerciseSeries(logs(), QStringLiteral("back squat"), now).sessions.data());
}
BENCHMARK(BM_ExerciseSeries)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Picking another exercise in the shown card until the card has repainted, over the
// "All" range (every session drawn). The card keeps each exercise's sessions once
// computed, so after the first round this is the drawing; the first computation of an
// exercise costs BM_ExerciseSeries on top.
void BM_ExerciseSwitchRepaint(benchmark::State& state) {
  ManualClock clock(kNow.toMSecsSinceEpoch());
  i18n::Translator translator(QStringLiteral("en"));
  ProgressCard card(ProgressCardDeps{translator, clock});
  card.resize(1100, 760);
  card.setLogs(logs());
  card.setPlannedSessions(3);
  card.setRange(ProgressRange::All);
  card.show();
  QApplication::processEvents();
  const std::vector<ExerciseChoice> choices = card.choices();
  std::size_t next = 0;
  for (auto _ : state) {
    card.selectExercise(choices[next++ % choices.size()].key);
    card.repaint();
  }
}
BENCHMARK(BM_ExerciseSwitchRepaint)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  kit::Theme::light().apply(app);
  benchmark::Initialize(&argc, argv);
  logs();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
