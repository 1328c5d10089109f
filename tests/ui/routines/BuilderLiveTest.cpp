// The builder in a routed window against the local backend: a new routine with days,
// exercises and per-set prescriptions is saved, reaches the server with its structure, and
// its address takes the place of "/routines/new" in the history.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "support/ui/ShellFixture.h"
#include "BackendHttp.h"
#include "LocalBackendProcess.h"
#include "accounts/AuthStore.h"
#include "core/PgCluster.h"
#include "core/PgConnection.h"
#include "kit/Theme.h"
#include "kit/Toasts.h"
#include "routines/BuilderScreen.h"
#include "routines/DayDialog.h"
#include "routines/ExerciseCard.h"
#include "routines/SetsTable.h"
#include "shell/ErrorBoundary.h"
#include "shell/RouteView.h"
#include "shell/Router.h"
#include "shell/register_screens.h"
#include "support/RunTask.h"

using namespace novaro;
using novaro::test::runTask;

namespace {

const QString kPassword = QStringLiteral("s3cret-pass");

// A trainer signed in against the local backend, with a routed window on "/routines/new".
class BuilderLiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!backend.start()) {
      if (backend.unavailable()) GTEST_SKIP() << backend.error().toStdString();
      FAIL() << backend.error().toStdString();
    }
    const QString email = test::uniqueEmail("coach");
    ASSERT_FALSE(test::BackendHttp(backend.url())
                     .signUpAccount(backend.anonKey(), email, kPassword, QStringLiteral("Coach"), QStringLiteral("trainer"))
                     .isEmpty());
    s = std::make_unique<test::ShellContext>(backend.url(), backend.anonKey());
    kit::Theme::light().apply(*qApp);
    runTask(s->ctx->auth().initialize());
    runTask(s->ctx->auth().signIn(email, kPassword));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->ctx->auth().state().profile.has_value(); }, 20000));
    trainerId = s->ctx->auth().state().profile->id;

    shell::registerScreens(*s->ctx);
    window.resize(1200, 800);
    auto* layout = new QVBoxLayout(&window);
    new kit::Toasts(&window);
    layout->addWidget(new shell::RouteView(*s->ctx, router, &window));
    window.show();
    router.navigate(QStringLiteral("/routines/new"));
  }

  routines::BuilderScreen* builder() const { return window.findChild<routines::BuilderScreen*>(); }

  void addDay(const QString& name) {
    QTest::mouseClick(window.findChild<QPushButton*>(builder()->model().copy().days.isEmpty()
                                                         ? QStringLiteral("addFirstDayButton")
                                                         : QStringLiteral("addDayButton")),
                      Qt::LeftButton);
    auto* dialog = window.findChild<routines::DayDialog*>();
    ASSERT_TRUE(dialog->isOpen());
    QTest::keyClicks(dialog->nameEdit(), name);
    QTest::keyClick(dialog->nameEdit(), Qt::Key_Return);
  }

  // Saves and waits until the saved routine's address has replaced "/routines/new".
  QString saveNew() {
    builder()->save();
    if (!QTest::qWaitFor([&] { return router.current().pattern == shell::routes::kRoutineEdit; }, 30000)) return {};
    return router.current().params.value(QStringLiteral("routineId"));
  }

  test::LocalBackendProcess backend;
  std::unique_ptr<test::ShellContext> s;
  QString trainerId;
  shell::Router router{shell::RouteTable::SignedIn, QStringLiteral("/")};
  QWidget window;
};

}  // namespace

TEST_F(BuilderLiveTest, NewRoutineIsSavedWithItsStructureAndReplacesTheNewAddress) {
  ASSERT_NE(builder(), nullptr);

  QTest::keyClicks(window.findChild<QLineEdit*>(QStringLiteral("routineNameLineEdit")), QStringLiteral("Upper Lower"));
  // Two days: a named one and one with only a weekday.
  addDay(QStringLiteral("Upper"));
  addDay(QString());
  // An exercise on the second day with a warm-up set.
  QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("addExerciseButton")), Qt::LeftButton);
  auto* card = builder()->cards().first();
  QTest::keyClicks(card->findChild<QLineEdit*>(QStringLiteral("exerciseNameLineEdit")), QStringLiteral("Squat"));
  builder()->model().setSetField(card->exerciseId(), 0, routines::BuilderModel::SetField::Type, QStringLiteral("warmup"));
  builder()->model().setSetField(card->exerciseId(), 0, routines::BuilderModel::SetField::Reps, QStringLiteral("12"));
  builder()->model().setSetField(card->exerciseId(), 1, routines::BuilderModel::SetField::Reps, QStringLiteral("8"));
  builder()->model().setSetField(card->exerciseId(), 2, routines::BuilderModel::SetField::Rest, QStringLiteral("90.5"));

  QLineEdit* name = window.findChild<QLineEdit*>(QStringLiteral("routineNameLineEdit"));
  name->setFocus();
  const QString routineId = saveNew();
  ASSERT_FALSE(routineId.isEmpty());
  EXPECT_EQ(router.history(), (QStringList{QStringLiteral("/"), QStringLiteral("/routines/") + routineId}));
  // The screen goes on editing the saved routine.
  ASSERT_TRUE(QTest::qWaitFor([&] { return builder() && builder()->model().copy().days.size() == 2; }, 10000));
  EXPECT_FALSE(builder()->model().isDirty());
  EXPECT_EQ(builder()->model().copy().days[1].name, QString());
  EXPECT_EQ(builder()->model().copy().days[1].weekday, 2);

  local::PgConnection pg(local::conninfoFor(qEnvironmentVariable("NOVARO_TEST_PGHOST"), backend.database()));
  const auto routine =
      pg.exec(QStringLiteral("select name, trainer_id::text from public.routines where id = $1"), {routineId});
  ASSERT_EQ(routine.rows(), 1);
  EXPECT_EQ(routine.text(0, 0), QStringLiteral("Upper Lower"));
  EXPECT_EQ(routine.text(0, 1), trainerId);
  const auto days = pg.exec(QStringLiteral("select day_name, weekday from public.routine_days where routine_id = $1 "
                                           "order by \"order\""),
                            {routineId});
  ASSERT_EQ(days.rows(), 2);
  EXPECT_EQ(days.text(0, 0), QStringLiteral("Upper"));
  EXPECT_EQ(days.text(1, 0), QStringLiteral("day-1"));
  const auto exercise = pg.exec(QStringLiteral("select e.name, e.sets, e.reps from public.exercises e join "
                                               "public.routine_days d on d.id = e.routine_day_id where d.routine_id = $1"),
                                {routineId});
  ASSERT_EQ(exercise.rows(), 1);
  EXPECT_EQ(exercise.text(0, 0), QStringLiteral("Squat"));
  EXPECT_EQ(exercise.text(0, 1), QStringLiteral("3"));
  EXPECT_EQ(exercise.text(0, 2), QStringLiteral("8"));
  const auto sets = pg.exec(QStringLiteral("select s.set_type, s.reps, s.rest_seconds from public.exercise_sets s join "
                                           "public.exercises e on e.id = s.exercise_id join public.routine_days d on "
                                           "d.id = e.routine_day_id where d.routine_id = $1 order by s.set_number"),
                            {routineId});
  ASSERT_EQ(sets.rows(), 3);
  EXPECT_EQ(sets.text(0, 0), QStringLiteral("warmup"));
  EXPECT_EQ(sets.text(0, 1), QStringLiteral("12"));
  EXPECT_TRUE(sets.isNull(2, 2));  // 90.5 is no rest
}

// The first save of a new routine moves the window to the routine's own address; what was
// done before it stays undoable and redoable there, as it is for a routine saved before.
TEST_F(BuilderLiveTest, EditsBeforeTheFirstSaveStayUndoableAfterIt) {
  ASSERT_NE(builder(), nullptr);
  QTest::keyClicks(window.findChild<QLineEdit*>(QStringLiteral("routineNameLineEdit")), QStringLiteral("Push"));
  addDay(QStringLiteral("Chest"));
  addDay(QStringLiteral("Shoulders"));
  QLineEdit* before = window.findChild<QLineEdit*>(QStringLiteral("routineNameLineEdit"));
  const QString routineId = saveNew();
  ASSERT_FALSE(routineId.isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return builder() && !builder()->model().isDirty(); }, 10000));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The field the user was typing in is still there: nothing was rebuilt under it.
  QLineEdit* name = window.findChild<QLineEdit*>(QStringLiteral("routineNameLineEdit"));
  EXPECT_EQ(name, before);

  name->setFocus();
  QTest::keyClick(name, Qt::Key_Z, Qt::ControlModifier);
  ASSERT_EQ(builder()->model().copy().days.size(), 1);
  EXPECT_EQ(builder()->model().copy().days[0].name, QStringLiteral("Chest"));
  EXPECT_TRUE(builder()->model().isDirty());
  QTest::keyClick(name, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(builder()->model().copy().days.isEmpty());
  QTest::keyClick(name, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  QTest::keyClick(name, Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(builder()->model().copy().days.size(), 2);
  // Still the saved routine's address, and a save from here updates that routine.
  EXPECT_EQ(router.history(), (QStringList{QStringLiteral("/"), QStringLiteral("/routines/") + routineId}));
}
