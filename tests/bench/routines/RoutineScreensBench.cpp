// The routine screens on a large local mirror, offscreen: the builder opening a routine of
// 7 days x 15 exercises x 8 sets to its first paint, one keystroke in a reps field to the
// repaint it causes, the local part of a save (checks and conversion), and the routines screen with
// 2,000 routines to its first painted table.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "support/ui/ShellFixture.h"
#include "accounts/AuthStore.h"
#include "kit/DataTable.h"
#include "kit/Theme.h"
#include "kit/Toasts.h"
#include "lib/db/Database.h"
#include "lib/db/LocalDatabase.h"
#include "lib/db/Transaction.h"
#include "lib/util/Ids.h"
#include "routines/BuilderScreen.h"
#include "routines/ExerciseCard.h"
#include "routines/RoutineStore.h"
#include "routines/RoutinesScreen.h"
#include "routines/SetsTable.h"
#include "shell/StoreTrainerDirectory.h"
#include "support/LocalRows.h"
#include "support/RunTask.h"

using namespace novaro;
using namespace novaro::routines;

namespace {

// The profile and every seeded routine use this trainer id.
const QString kTrainer = QStringLiteral("trainer-1");

struct Fixture {
  Fixture() {
    // Connectivity is reported as offline for the whole fixture, before any data is loaded.
    s.connectivity->setOnline(false);
    s.ctx->database().initializeDatabase();
    test::insert(db(), test::ProfileRow{.id = kTrainer,
                                        .email = QStringLiteral("c@x.org"),
                                        .fullName = QStringLiteral("Coach"),
                                        .role = QStringLiteral("trainer")});
    // runTask waits for the profile load to complete before the directory is built over the auth
    // and client stores.
    test::runTask(s.ctx->auth().loadProfile(kTrainer));
    directory = std::make_unique<shell::StoreTrainerDirectory>(s.ctx->auth(), s.ctx->clients());
    window.resize(1200, 800);
    // The layout and the toast host are parented to the window, so screens can later be added
    // through window.layout().
    new QVBoxLayout(&window);
    new kit::Toasts(&window);
    window.show();
    // The fixture waits until the offscreen window is exposed, so later repaints actually paint. A
    // failure only logs a warning.
    if (!QTest::qWaitForWindowExposed(&window)) qWarning("window not exposed");
  }

  db::Database& db() { return s.ctx->database().getDb(); }

  // Everything is written in one transaction: one routine, 7 days, 105 exercises (7 × 15) and 840
  // set rows (105 × 8). The function returns the routine id.
  QString seedLargeRoutine() {
    const QString routine = generateId();
    auto tx = db().transaction();
    test::insert(db(), test::RoutineRow{.id = routine, .trainerId = kTrainer, .name = QStringLiteral("Big")});
    for (int d = 0; d < 7; ++d) {
      const QString day = generateId();
      test::insert(db(), test::DayRow{.id = day,
                                      .routineId = routine,
                                      .dayName = QStringLiteral("Day ") + QString::number(d),
                                      .weekday = d,
                                      .order = d});
      for (int e = 0; e < 15; ++e) {
        const QString exercise = generateId();
        test::insert(db(), test::ExerciseRow{.id = exercise,
                                             .routineDayId = day,
                                             .name = QStringLiteral("Exercise ") + QString::number(e),
                                             .sets = 8,
                                             .reps = QStringLiteral("8"),
                                             .order = e});
        for (int n = 1; n <= 8; ++n) {
          test::insert(db(), test::SetRow{.id = generateId(),
                                          .exerciseId = exercise,
                                          .setNumber = n,
                                          .reps = QStringLiteral("8"),
                                          .targetWeight = QStringLiteral("60 kg"),
                                          .targetRpe = 8,
                                          .restSeconds = 90});
        }
      }
    }
    tx.commit();
    return routine;
  }

  BuilderScreen* openBuilder(const QString& routineId) {
    BuilderDeps deps{s.ctx->routines(), s.ctx->sync(), s.ctx->connectivity(), *directory, s.ctx->translator(),
                     s.ctx->clock(), routineId, std::nullopt, {}, {}, {}, {}};
    auto* screen = new BuilderScreen(deps, &window);
    window.layout()->addWidget(screen);
    screen->show();
    // Loading is asynchronous, so this waits up to 5000 ms until the working copy has days. It
    // then handles pending events and repaints synchronously, so the first paint falls inside the
    // measured time.
    if (!QTest::qWaitFor([&] { return !screen->model().copy().days.isEmpty(); }, 5000)) qWarning("routine not loaded");
    QCoreApplication::processEvents();
    window.repaint();
    return screen;
  }

  test::ShellContext s;
  QWidget window;
  std::unique_ptr<shell::StoreTrainerDirectory> directory;
};

void BM_BuilderOpen(benchmark::State& state) {
  Fixture f;
  const QString routine = f.seedLargeRoutine();
  for (auto _ : state) {
    BuilderScreen* screen = f.openBuilder(routine);
    // Deleting the screen and flushing its deferred deletions happen with timing paused. Posting
    // DeferredDelete runs any pending deleteLater calls, so objects do not pile up across
    // iterations.
    state.PauseTiming();
    delete screen;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BuilderOpen)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Counts the paints a widget receives.
class PaintCounter final : public QObject {
 public:
  // The counter is parented to the watched widget, so it is deleted with it. Returning false lets
  // every event still reach the widget.
  explicit PaintCounter(QWidget* widget) : QObject(widget) { widget->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// A keystroke to the end of the repaint it causes: the events it posts, the update request
// included, are handled, so only what the keystroke made dirty is painted.
void BM_BuilderKeystroke(benchmark::State& state) {
  Fixture f;
  BuilderScreen* screen = f.openBuilder(f.seedLargeRoutine());
  // Every exercise of the day expanded: the worst case for a day's repaint.
  for (const auto& exercise : screen->model().copy().days[0].exercises) screen->model().setExpanded(exercise.id, true);
  QCoreApplication::processEvents();
  f.window.repaint();
  SetsTableView* table = screen->cards().first()->setsTable();
  table->setCurrentIndex(table->model()->index(0, SetsTableModel::Reps));  // opens the field's editor
  // The editor is found by its object name. Without it the benchmark skips.
  auto* editor = table->findChild<QLineEdit*>(QStringLiteral("setRepsLineEdit"));
  if (!editor) {
    state.SkipWithError("no reps editor");
    return;
  }
  editor->setFocus();
  QCoreApplication::processEvents();
  // The counters are installed only after setup, so the paints of opening and expanding are not
  // counted.
  auto* edited = new PaintCounter(table->viewport());
  auto* other = new PaintCounter(screen->cards().at(1)->setsTable()->viewport());
  int i = 0;
  for (auto _ : state) {
    // Typing 1 and then Backspace in turn brings the field back to its starting text every two
    // iterations, so the text never grows.
    QTest::keyClick(editor, (i++ % 2) ? Qt::Key_Backspace : Qt::Key_1);
    QCoreApplication::processEvents();
  }
  state.counters["cards"] = static_cast<double>(screen->cards().size());
  // Paints per keystroke of the edited table and of another expanded card's table.
  state.counters["editedTablePaints"] = benchmark::Counter(edited->paints, benchmark::Counter::kAvgIterations);
  state.counters["otherTablePaints"] = benchmark::Counter(other->paints, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BuilderKeystroke)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BuilderSaveLocalPart(benchmark::State& state) {
  Fixture f;
  BuilderScreen* screen = f.openBuilder(f.seedLargeRoutine());
  for (auto _ : state) {
    const WorkingCopy& copy = screen->model().copy();
    // All three save steps run on the same unchanged copy in every iteration, with fresh ids
    // produced by generateId.
    benchmark::DoNotOptimize(firstSaveProblem(copy, true));
    benchmark::DoNotOptimize(daysForSave(copy, [] { return generateId(); }));
    benchmark::DoNotOptimize(patchForSave(copy));
  }
}
BENCHMARK(BM_BuilderSaveLocalPart)->Unit(benchmark::kMillisecond);

void BM_RoutinesScreenOpen(benchmark::State& state) {
  Fixture f;
  {
    auto tx = f.db().transaction();
    for (int i = 0; i < 2000; ++i) {
      // Two routines in three (those with i % 3 != 0) get one of 40 client ids. Odd i are active,
      // and createdAt is simply i.
      test::insert(f.db(), test::RoutineRow{.id = generateId(),
                                            .trainerId = kTrainer,
                                            .clientId = i % 3 ? std::optional<QString>(QStringLiteral("client-") +
                                                                                       QString::number(i % 40))
                                                              : std::nullopt,
                                            .name = QStringLiteral("Routine ") + QString::number(i),
                                            .isActive = i % 2 == 1,
                                            .createdAt = i});
    }
    tx.commit();
  }
  for (auto _ : state) {
    auto* screen = new RoutinesScreen(RoutinesDeps{f.s.ctx->routines(), *f.directory, f.s.ctx->translator()}, &f.window);
    f.window.layout()->addWidget(screen);
    screen->show();
    // The wait ends once the table shows all 2000 routine keys. On timeout the benchmark skips and
    // stops looping.
    if (!QTest::qWaitFor([&] { return screen->table()->displayedKeys().size() == 2000; }, 5000)) {
      state.SkipWithError("routines not listed");
      break;
    }
    f.window.repaint();
    state.PauseTiming();
    delete screen;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RoutinesScreenOpen)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  // Unlike the other benchmark mains, this one forces the offscreen platform even when
  // QT_QPA_PLATFORM is already set.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The theme is applied to the application before any widget is created.
  kit::Theme::light().apply(app);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
