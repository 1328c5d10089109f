// The routine builder over a real local mirror, driven with real key and mouse events:
// the add-day dialog's weekday defaults, the save checks with their toasts, the client
// choice and the active switch, drag and keyboard reordering, undo/redo, the save key in a
// text field, the discard dialog, exports and the printed page.
#include <gtest/gtest.h>
#include <algorithm>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QHeaderView>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include "support/ui/ShellFixture.h"
#include "accounts/AuthStore.h"
#include "clients/ClientStore.h"
#include "desktop/AppearanceStore.h"
#include "i18n/Translator.h"
#include "kit/Badge.h"
#include "kit/Button.h"
#include "kit/ConfirmDialog.h"
#include "kit/Input.h"
#include "kit/Switch.h"
#include "kit/Theme.h"
#include "kit/Toasts.h"
#include "lib/db/Database.h"
#include "lib/db/LocalDatabase.h"
#include "routines/BuilderScreen.h"
#include "routines/DayDialog.h"
#include "routines/DaysList.h"
#include "routines/ExerciseCard.h"
#include "routines/RoutineStore.h"
#include "routines/SetsTable.h"
#include "routines/routine_printing.h"
#include "shell/StoreTrainerDirectory.h"
#include "shell/shortcuts.h"
#include "support/LocalRows.h"
#include "support/RunTask.h"

using namespace novaro;
using namespace novaro::routines;
using novaro::test::runTask;

namespace {

// Every seeded profile, client link and stored routine hangs off this id, and `loadProfile` in
// `SetUp` signs the screen in as this trainer.
const QString kTrainer = QStringLiteral("trainer-1");

// Gives each test a builder screen over a freshly initialised local database. It has no backend:
// seeding runs offline, and tests switch connectivity on only when a save must get past the
// offline check. Saves, prints, new windows and navigations are recorded in fields instead of
// being acted on.
class BuilderScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The schema has to exist before any row is inserted or any store reads. A failed assertion
    // here ends `SetUp` and the test body does not run.
    ASSERT_TRUE(s.ctx->database().initializeDatabase());
    kit::Theme::light().apply(*qApp);
    // Seeding writes stay local: no push to the unreachable backend.
    s.connectivity->setOnline(false);
    // Auth can load the trainer only if a profile row with this id and the trainer role already
    // exists locally.
    test::insert(db(), test::ProfileRow{.id = kTrainer,
                                        .email = QStringLiteral("coach@example.org"),
                                        .fullName = QStringLiteral("Coach"),
                                        .role = QStringLiteral("trainer")});
    // The screen's trainer directory and `createRoutine` both need a trainer in auth state, so the
    // profile is loaded before the directory is built.
    runTask(s.ctx->auth().loadProfile(kTrainer));
    // The directory answers the client combo from auth and the client store, so clients added
    // later by `addClient` show up in it.
    directory = std::make_unique<shell::StoreTrainerDirectory>(s.ctx->auth(), s.ctx->clients());
    window.resize(1200, 800);
    // `open` adds the screen through `window.layout()`, so the layout must be installed on the
    // window here.
    new QVBoxLayout(&window);
    // Toasts are parented to the window, so `toastTexts` can read every message the screen raised
    // during the test.
    toasts = new kit::Toasts(&window);
  }

  void TearDown() override {
    // Members are destroyed in reverse declaration order: `downloads` and `directory` go before
    // `window`. Deleting the screen here ends it before any of them, rather than after, when
    // `window` would delete its children.
    delete screen;
    screen = nullptr;
  }

  // The raw local database, used by the seeding helpers and by direct SQL edits such as the one in
  // the print test.
  db::Database& db() { return s.ctx->database().getDb(); }

  void addClient(const QString& id, const QString& name) {
    // Inserts the client's profile and links it to `kTrainer`, so the trainer directory lists it
    // under that trainer.
    test::insertClient(db(), kTrainer, test::ProfileRow{.id = id, .fullName = name});
  }

  // A stored routine: days named as given (weekday Monday onwards), each with one
  // exercise of two legacy sets of 8.
  QString seedRoutine(const QStringList& dayNames) {
    // Seeding goes through the same store the screen reads, so the routine is already in store
    // state when `open` is called.
    RoutineStore& store = s.ctx->routines();
    // No client is given, so the stored routine is a template named "Stored". The export file
    // names in the exports test come from this name.
    const QString id = runTask(store.createRoutine(kTrainer, std::nullopt, QStringLiteral("Stored")));
    for (int d = 0; d < dayNames.size(); ++d) {
      // Each day gets its loop index as the third argument. The returned day id is what the
      // exercise attaches to.
      const QString day = runTask(store.addDay(id, dayNames[d], d, std::nullopt));
      NewExercise exercise;
      exercise.routineDayId = day;
      exercise.name = dayNames[d] + QStringLiteral(" lift");
      // Only a legacy count and reps are set, with no per-set rows. The exports test shows such an
      // exercise opening as two sets, both of 8 reps.
      exercise.sets = 2;
      exercise.reps = QStringLiteral("8");
      runTask(store.addExercise(exercise));
    }
    return id;
  }

  // With no `routineId` the screen builds a new routine. With one, it edits that stored routine. A
  // `clientId` preselects that client in the combo.
  BuilderScreen* open(std::optional<QString> routineId = std::nullopt, std::optional<QString> clientId = std::nullopt) {
    BuilderDeps deps{s.ctx->routines(), s.ctx->sync(), s.ctx->connectivity(), *directory, s.ctx->translator(),
                     s.ctx->clock(), routineId, clientId, {}, {}, downloads.path(), {}};
    // Registers the "Save routine" shortcut through the shell's shortcut registry, the same path
    // the app uses. Tests press Ctrl+S inside a text field to reach it.
    deps.registerSaveShortcut = [](QWidget* w, std::function<void()> save) {
      return shell::registerShortcuts(
          w, {shell::ShortcutRecord{QStringLiteral("s"), true, std::nullopt, QStringLiteral("Save routine"), save}});
    };
    // Printing is captured instead of run: the HTML and whether a preview was asked for are kept
    // for the print tests to check.
    deps.print = [this](QWidget*, const QString& html, bool preview) {
      printed = html;
      printedPreview = preview;
    };
    deps.openInNewWindow = [this](const QString& id) { openedWindows.append(id); };
    screen = new BuilderScreen(deps, &window);
    window.layout()->addWidget(screen);
    // Each navigation is recorded as "push <path>" or "replace <path>". The tests can then tell a
    // plain back from the replace done after a delete.
    QObject::connect(screen, &BuilderScreen::navigate, [this](const QString& path, bool replace) {
      navigations.append((replace ? QStringLiteral("replace ") : QStringLiteral("push ")) + path);
    });
    window.show();
    window.activateWindow();
    // Key clicks and the window-level save shortcut need an active window. Waiting here keeps
    // later keyboard steps from running before activation.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    if (routineId) {
      // A stored routine's days are not there when the constructor returns. Waiting until at least
      // one day appears means the tests start from the loaded copy.
      EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->model().copy().days.isEmpty(); }, 5000));
    }
    // Flushes pending layout and show events so the widgets found next have their real geometry.
    QCoreApplication::processEvents();
    return screen;
  }

  template <typename T>
  T* find(const char* name) const {
    // Looks the widget up by object name anywhere under the window. A missing name is reported as
    // a failure, but null is still returned, so callers that go on to use it crash the test.
    T* widget = window.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  // Messages of the toasts shown so far, oldest first.
  QStringList toastTexts() const {
    // Collects the text of every label in each toast frame, in the order `toasts->ids()` gives
    // them.
    QStringList texts;
    for (const QString& id : toasts->ids()) {
      for (QLabel* label : toasts->toastFrame(id)->findChildren<QLabel*>()) {
        // Labels with fewer than two characters are skipped, so only labels with at least two
        // characters count as a toast's message.
        if (!label->text().isEmpty() && label->text().size() > 1) texts << label->text();
      }
    }
    return texts;
  }

  QString t(const char* key, const QVariantMap& values = {}) const {
    // Expected strings come from the same translator as the screen, so assertions follow the
    // current language rather than hard-coded English.
    return s.ctx->translator().t(QString::fromLatin1(key), values);
  }

  DayDialog* dayDialog() const { return window.findChild<DayDialog*>(); }

  kit::ConfirmDialog* confirmDialog() const {
    // Closed dialogs can stay on as children of the window, so the open one is picked, not simply
    // the first one found.
    for (auto* dialog : window.findChildren<kit::ConfirmDialog*>()) {
      if (dialog->isOpen()) return dialog;
    }
    return nullptr;
  }

  void addDayThroughDialog(const QString& name, std::optional<int> chooseWeekday = std::nullopt) {
    // An empty routine shows a different add button from one that already has days, so the button
    // is chosen by the working copy's day count.
    QTest::mouseClick(find<QPushButton>(screen->model().copy().days.isEmpty() ? "addFirstDayButton" : "addDayButton"),
                      Qt::LeftButton);
    DayDialog* dialog = dayDialog();
    ASSERT_TRUE(dialog && dialog->isOpen());
    QTest::keyClicks(dialog->nameEdit(), name);
    // The weekday is chosen by its item data, not by its row in the combo.
    if (chooseWeekday) dialog->weekdayCombo()->setCurrentIndex(dialog->weekdayCombo()->findData(*chooseWeekday));
    // Return in the name field submits the dialog. The assertion after it checks that the dialog
    // closed, which shows the day was accepted.
    QTest::keyClick(dialog->nameEdit(), Qt::Key_Return);
    ASSERT_FALSE(dialog->isOpen());
  }

  QRect dayRow(int row) const {
    // The rect is in viewport coordinates, which is what the mouse events in the drag test are
    // sent to.
    auto* list = find<DaysListView>("daysListView");
    return list->visualRect(list->model()->index(row, 0));
  }

  QStringList dayNames() const {
    // Reads names from the model's working copy, so the order checked is the model's order and not
    // only what the list paints.
    QStringList names;
    for (const auto& day : screen->model().copy().days) names << day.name;
    return names;
  }

  test::ShellContext s;
  QWidget window;
  kit::Toasts* toasts = nullptr;
  std::unique_ptr<shell::StoreTrainerDirectory> directory;
  QTemporaryDir downloads;
  BuilderScreen* screen = nullptr;
  QString printed;
  bool printedPreview = false;
  QStringList openedWindows;
  QStringList navigations;
};

}  // namespace

TEST_F(BuilderScreenTest, AddDayDialogOffersTheWeekdayAfterTheLastDay) {
  open();
  // Empty routine: Monday. After Saturday: Sunday. After a day without weekday: Monday.
  const struct {
    const char* name;
    std::optional<int> choose;  // what the trainer picks instead of the default
    int offered;                // the weekday the dialog opened with
  } steps[] = {{"Push", 6, 1}, {"Pull", -1, 0}, {"Legs", std::nullopt, 1}};
  for (const auto& step : steps) {
    QTest::mouseClick(find<QPushButton>(screen->model().copy().days.isEmpty() ? "addFirstDayButton" : "addDayButton"),
                      Qt::LeftButton);
    DayDialog* dialog = dayDialog();
    ASSERT_TRUE(dialog && dialog->isOpen());
    EXPECT_EQ(dialog->weekdayCombo()->currentData().toInt(), step.offered) << step.name;
    // The name field gets the keyboard as soon as the dialog opens, so typing goes straight into
    // it.
    EXPECT_TRUE(dialog->nameEdit()->hasFocus());
    QTest::keyClicks(dialog->nameEdit(), QString::fromLatin1(step.name));
    if (step.choose) dialog->weekdayCombo()->setCurrentIndex(dialog->weekdayCombo()->findData(*step.choose));
    QTest::keyClick(dialog->nameEdit(), Qt::Key_Return);
    EXPECT_FALSE(dialog->isOpen());
  }
  EXPECT_EQ(dayNames(), (QStringList{QStringLiteral("Push"), QStringLiteral("Pull"), QStringLiteral("Legs")}));
  EXPECT_EQ(screen->model().selectedDay(), 2);  // the new day is selected
  // Adding days through the dialog marks the routine as unsaved.
  EXPECT_TRUE(find<kit::Badge>("unsavedBadge")->isVisible());
}

TEST_F(BuilderScreenTest, DayDialogSaveNeedsANameOrAWeekday) {
  open();
  QTest::mouseClick(find<QPushButton>("addFirstDayButton"), Qt::LeftButton);
  DayDialog* dialog = dayDialog();
  dialog->weekdayCombo()->setCurrentIndex(0);  // None
  // With no weekday and an empty name, Save is disabled and a hint explains why.
  EXPECT_FALSE(dialog->saveButton()->isEnabled());
  EXPECT_TRUE(find<QLabel>("dayHintLabel")->isVisible());
  QTest::keyClick(dialog->nameEdit(), Qt::Key_Return);
  // Return is ignored while the dialog cannot save, so the dialog stays open.
  EXPECT_TRUE(dialog->isOpen());
  QTest::keyClicks(dialog->nameEdit(), QStringLiteral("  "));
  // A name made only of spaces does not count, so Save stays disabled until real text is typed.
  EXPECT_FALSE(dialog->saveButton()->isEnabled());
  QTest::keyClicks(dialog->nameEdit(), QStringLiteral("Arms"));
  EXPECT_TRUE(dialog->saveButton()->isEnabled());
  QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
  EXPECT_EQ(dayNames(), QStringList{QStringLiteral("Arms")});
}

TEST_F(BuilderScreenTest, SaveChecksStopWithTheirToastsAndKeepTheWorkingCopy) {
  // Seeding happens offline; connectivity goes on only afterwards, so the save below gets past the
  // offline check and reaches the content checks.
  const QString id = seedRoutine({QStringLiteral("Push"), QStringLiteral("Pull")});
  open(id);
  s.connectivity->setOnline(true);
  // Blank reps in the second day's exercise: the day is selected and the exercise expanded.
  BuilderModel& model = screen->model();
  const QString exercise = model.copy().days[1].exercises[0].id;
  model.selectDay(1);
  // The failing exercise is opened so its sets table is built and the reps cell can be clicked.
  model.setExpanded(exercise, true);
  QCoreApplication::processEvents();
  auto* table = screen->cards().first()->setsTable();
  const QModelIndex reps = table->model()->index(1, SetsTableModel::Reps);
  // Clicking the cell's centre opens its inline editor, which the next line finds by object name.
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(reps).center());
  auto* editor = table->findChild<QLineEdit*>(QStringLiteral("setRepsLineEdit"));
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  // Space replaces the selected text, so the reps become a single space. The model keeps it as
  // typed, while the table marks the cell as invalid.
  QTest::keyClick(editor, Qt::Key_Space);
  EXPECT_EQ(model.copy().days[1].exercises[0].sets[1].reps, QStringLiteral(" "));
  EXPECT_TRUE(table->model()->data(reps, SetsTableModel::InvalidRole).toBool());  // the red ring
  // The test moves away from the bad exercise, closing its day and collapsing it, so it can check
  // that the save brings it back.
  model.selectDay(0);
  model.setExpanded(exercise, false);

  QTest::mouseClick(find<QPushButton>("saveRoutineButton"), Qt::LeftButton);
  // The failed save selects day 1 again and expands the exercise, taking the trainer to the
  // invalid set. The toast carries the reps limit, 20.
  EXPECT_EQ(toastTexts().last(), t("errors.repsInvalid", {{QStringLiteral("max"), 20}}));
  EXPECT_EQ(model.selectedDay(), 1);
  EXPECT_TRUE(model.isExpanded(exercise));

  // A blank name comes first.
  auto* name = find<QLineEdit>("routineNameLineEdit");
  name->selectAll();
  // The reps in set 1 are still blank here, so the name check must run before the set checks.
  QTest::keyClick(name, Qt::Key_Delete);
  QTest::mouseClick(find<QPushButton>("saveRoutineButton"), Qt::LeftButton);
  EXPECT_EQ(toastTexts().last(), t("errors.routineNameRequired"));

  // Offline: refused, the unsaved flag stays, the text stays.
  QTest::keyClicks(name, QStringLiteral("Renamed"));
  // The reps are fixed so that, once offline, going offline is the only reason left to refuse the
  // save.
  model.setSetField(exercise, 1, BuilderModel::SetField::Reps, QStringLiteral("8"));
  s.connectivity->setOnline(false);
  // Offline, the save button is disabled and an offline label is shown. The keyboard shortcut is
  // still routed to the same checks.
  EXPECT_FALSE(find<QPushButton>("saveRoutineButton")->isEnabled());
  EXPECT_TRUE(find<QLabel>("offlineLabel")->isVisible());
  // The save key works inside a text field (and reaches the offline check).
  name->setFocus();
  QTest::keyClick(name, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(toastTexts().last(), t("errors.offlineSave"));
  EXPECT_TRUE(model.isDirty());
  // A refused save leaves both the model and the typed text as they were.
  EXPECT_EQ(name->text(), QStringLiteral("Renamed"));
}

TEST_F(BuilderScreenTest, ADayWithNeitherNameNorWeekdayBlocksTheSave) {
  const QString id = seedRoutine({QStringLiteral("Push")});
  open(id);
  s.connectivity->setOnline(true);
  // Clearing both the name and the weekday leaves a day with nothing to show. The label falls back
  // to a 1-based day number.
  screen->model().editDay(0, QString(), std::nullopt);
  EXPECT_EQ(find<QLabel>("dayLabel")->text(), t("routine.dayNumber", {{QStringLiteral("n"), 1}}));
  // Calling `save()` directly runs the same checks as the button.
  screen->save();
  EXPECT_EQ(toastTexts().last(), t("errors.allDaysNeedName"));
}

TEST_F(BuilderScreenTest, ClientChoiceSwitchesActive) {
  addClient(QStringLiteral("c1"), QStringLiteral("Ana Ruiz"));
  addClient(QStringLiteral("c2"), QStringLiteral("Bruno Neri"));
  // A new routine opened with a preselected client.
  open(std::nullopt, QStringLiteral("c1"));
  auto* combo = find<QComboBox>("clientCombo");
  auto* active = find<kit::Switch>("activeSwitch");
  // Clients load after the screen is built. Three entries means the template choice plus both
  // clients.
  ASSERT_TRUE(QTest::qWaitFor([&] { return combo->count() == 3; }, 5000));
  EXPECT_EQ(combo->currentText(), QStringLiteral("Ana Ruiz"));
  EXPECT_TRUE(active->isChecked());  // preselected client: active
  // The first entry is the template choice, labelled with the templates tab text, not a client.
  EXPECT_EQ(combo->itemText(0), t("coachDesktop.templates.tab"));
  const struct {
    int index;
    bool activeAfter;
  } steps[] = {{0, false}, {2, true}, {1, true}};
  for (const auto& step : steps) {
    combo->setFocus();
    combo->setCurrentIndex(step.index);
    // `setCurrentIndex` does not emit `activated`, which Qt emits only for user choices, so the
    // test emits it to run the screen's handler.
    Q_EMIT combo->activated(step.index);
    EXPECT_EQ(active->isChecked(), step.activeAfter) << step.index;
  }
  QTest::mouseClick(active, Qt::LeftButton);
  // The switch writes straight into the working copy's `active` flag.
  EXPECT_FALSE(screen->model().copy().active);
  combo->setCurrentIndex(2);
  Q_EMIT combo->activated(2);  // one client for another: the switch stays off
  // The trainer turned Active off by hand, and a change from one client to another does not turn
  // it back on.
  EXPECT_FALSE(active->isChecked());
}

TEST_F(BuilderScreenTest, DaysReorderByDragAndByKeyboard) {
  open();
  addDayThroughDialog(QStringLiteral("A"));
  addDayThroughDialog(QStringLiteral("B"));
  addDayThroughDialog(QStringLiteral("C"));
  auto* list = find<DaysListView>("daysListView");
  // Drag A onto C: A moves to the end and is selected.
  QTest::mousePress(list->viewport(), Qt::LeftButton, {}, dayRow(0).center());
  QTest::mouseMove(list->viewport(), dayRow(1).center());
  QTest::mouseMove(list->viewport(), dayRow(2).center());
  QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, dayRow(2).center());
  EXPECT_EQ(dayNames(), (QStringList{QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("A")}));
  // The dragged day keeps the selection at its new index, 2.
  EXPECT_EQ(screen->model().selectedDay(), 2);
  // A drop on its own row changes nothing.
  QTest::mousePress(list->viewport(), Qt::LeftButton, {}, dayRow(1).center());
  // The row is moved 10 pixels and dropped on the same row, which must not reorder anything.
  QTest::mouseMove(list->viewport(), dayRow(1).center() + QPoint(0, 10));
  QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, dayRow(1).center() + QPoint(0, 10));
  EXPECT_EQ(dayNames(), (QStringList{QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("A")}));

  // Alt+Up on the selected day, announced.
  list->setFocus();
  // Alt+Up acts on the list's current row, so row 2 (A) is made current first.
  list->setCurrentIndex(list->model()->index(2, 0));
  QTest::keyClick(list, Qt::Key_Up, Qt::AltModifier);
  EXPECT_EQ(dayNames(), (QStringList{QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("C")}));
  EXPECT_EQ(screen->model().selectedDay(), 1);
  // The announcer's accessible name gives a 1-based position. A moves to index 1 and is read as
  // position 2 of 3.
  EXPECT_EQ(find<QLabel>("moveAnnouncerLabel")->accessibleName(),
            t("routine.movedTo", {{QStringLiteral("position"), 2}, {QStringLiteral("count"), 3}}));
  QTest::keyClick(list, Qt::Key_Up, Qt::AltModifier);
  // The first Alt+Up takes A to the top. The second finds it already first and leaves the order
  // alone.
  QTest::keyClick(list, Qt::Key_Up, Qt::AltModifier);  // already first: stays
  EXPECT_EQ(dayNames(), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
}

TEST_F(BuilderScreenTest, ExercisesReorderByHandleDragAndByKeyboard) {
  open();
  addDayThroughDialog(QStringLiteral("A"));
  for (int i = 0; i < 3; ++i) QTest::mouseClick(find<QPushButton>("addExerciseButton"), Qt::LeftButton);
  QCoreApplication::processEvents();
  // Exercise ids are compared rather than names, because the three new exercises have no names.
  const auto ids = [this] {
    QStringList list;
    for (const auto& e : screen->model().copy().days[0].exercises) list << e.id;
    return list;
  };
  const QStringList before = ids();
  ASSERT_EQ(screen->cards().size(), 3);
  // Collapse so the cards are short and all on screen.
  for (ExerciseCard* card : screen->cards()) QTest::mouseClick(card->toggleButton(), Qt::LeftButton);
  QCoreApplication::processEvents();
  ExerciseCard* first = screen->cards().at(0);
  ExerciseCard* last = screen->cards().at(2);
  QWidget* handle = first->handle();
  // QTest mouse events are in the handle's own coordinates, so the last card's centre is mapped
  // through global coordinates into the handle.
  const QPoint target = handle->mapFromGlobal(last->mapToGlobal(last->rect().center()));
  QTest::mousePress(handle, Qt::LeftButton, {}, handle->rect().center());
  QTest::mouseMove(handle, target);
  QTest::mouseRelease(handle, Qt::LeftButton, {}, target);
  QCoreApplication::processEvents();
  // Dropping the first card on the last one moves it to the end: [0,1,2] becomes [1,2,0].
  EXPECT_EQ(ids(), (QStringList{before[1], before[2], before[0]}));

  // Alt+Up with the focus on the moved card's toggle.
  ExerciseCard* moved = screen->cards().at(2);
  moved->toggleButton()->setFocus();
  // Alt+Up on a card's toggle moves that card up one place, so [1,2,0] becomes [1,0,2].
  QTest::keyClick(moved->toggleButton(), Qt::Key_Up, Qt::AltModifier);
  QCoreApplication::processEvents();
  EXPECT_EQ(ids(), (QStringList{before[1], before[0], before[2]}));
  // The keyboard follows the moved exercise to its new card at index 1, not to whatever card is
  // now at index 2.
  EXPECT_EQ(QApplication::focusWidget(), screen->cards().at(1)->toggleButton());
}

TEST_F(BuilderScreenTest, UndoAndRedoAcrossTypingAndStructure) {
  open();
  auto* name = find<QLineEdit>("routineNameLineEdit");
  name->setFocus();
  QTest::keyClicks(name, QStringLiteral("Push"));
  addDayThroughDialog(QStringLiteral("Legs"));
  QTest::mouseClick(find<QPushButton>("addExerciseButton"), Qt::LeftButton);
  ASSERT_EQ(screen->model().copy().days[0].exercises.size(), 1);

  auto* exerciseName = window.findChild<QLineEdit*>(QStringLiteral("exerciseNameLineEdit"));
  ASSERT_NE(exerciseName, nullptr);
  exerciseName->setFocus();
  QTest::keyClicks(exerciseName, QStringLiteral("Squat"));
  // The card's title follows the name field as it is typed.
  EXPECT_EQ(screen->cards().first()->findChild<QLabel*>(QStringLiteral("exerciseTitleLabel"))->text(),
            QStringLiteral("Squat"));

  // Ctrl+Z inside the field undoes the whole word, then the exercise, then the day.
  QTest::keyClick(exerciseName, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(screen->model().copy().days[0].exercises[0].name, QString());
  // Each Ctrl+Z takes back one earlier step, newest first: after the name, the added exercise.
  QTest::keyClick(screen->cards().first()->toggleButton(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(screen->model().copy().days[0].exercises.isEmpty());
  QTest::keyClick(name, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(screen->model().copy().days.isEmpty());
  // Undoing the day leaves the routine name alone, because the name was typed before the day was
  // added.
  EXPECT_EQ(name->text(), QStringLiteral("Push"));
  QTest::keyClick(name, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(name->text(), QString());

  // Redo with Ctrl+Shift+Z and Ctrl+Y.
  QTest::keyClick(name, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(name->text(), QStringLiteral("Push"));
  QTest::keyClick(name, Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(dayNames(), QStringList{QStringLiteral("Legs")});
  EXPECT_TRUE(screen->model().isDirty());
}

// Undo and redo rebuild the day's cards; the keyboard comes back to the cell (or field) the
// user was in, on the card of the same exercise, with the restored value in its editor.
TEST_F(BuilderScreenTest, UndoAndRedoKeepTheKeyboardWhereTheEditWas) {
  open();
  addDayThroughDialog(QStringLiteral("A"));
  QTest::mouseClick(find<QPushButton>("addExerciseButton"), Qt::LeftButton);
  const QString exercise = screen->cards().first()->exerciseId();
  auto* table = screen->cards().first()->setsTable();
  QTest::qWait(20);  // the new card is laid out
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                    table->visualRect(table->model()->index(1, SetsTableModel::Reps)).center());
  auto* reps = table->findChild<QLineEdit*>(QStringLiteral("setRepsLineEdit"));
  ASSERT_NE(reps, nullptr);
  reps->selectAll();
  // The editor's text is selected first, so the typed "12" replaces the new set's default of 10,
  // which undo later brings back.
  QTest::keyClicks(reps, QStringLiteral("12"));
  ASSERT_EQ(screen->model().exercise(exercise)->sets[1].reps, QStringLiteral("12"));

  // Returns the table and its current cell only when the keyboard is inside the first card's
  // current table; otherwise it returns null. It looks the table up again each time because the
  // cards are rebuilt.
  const auto focusedCell = [&]() -> std::pair<SetsTableView*, QModelIndex> {
    SetsTableView* current = screen->cards().first()->setsTable();
    QWidget* focus = QApplication::focusWidget();
    if (!focus || (focus != current && !current->isAncestorOf(focus))) return {nullptr, {}};
    return {current, current->currentIndex()};
  };
  const struct {
    const char* step;
    Qt::KeyboardModifiers modifiers;
    const char* reps;
  } steps[] = {{"undo", Qt::ControlModifier, "10"}, {"redo", Qt::ControlModifier | Qt::ShiftModifier, "12"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    // Undo and redo rebuild the cards, so the key goes to whatever holds focus now rather than to
    // the old editor.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, step.modifiers);
    EXPECT_EQ(screen->model().exercise(exercise)->sets[1].reps, QString::fromLatin1(step.reps));
    const auto [view, cell] = focusedCell();
    ASSERT_NE(view, nullptr) << "focus is on " << (QApplication::focusWidget()
                                                        ? QApplication::focusWidget()->objectName().toStdString()
                                                        : std::string("nothing"));
    // The restored focus is on the same cell, row 1 of the reps column.
    EXPECT_EQ(cell, view->model()->index(1, SetsTableModel::Reps));
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QString::fromLatin1(step.reps));
  }

  // A row button: the duplicate is undone and the keyboard stays on the button.
  table = screen->cards().first()->setsTable();
  // Making row 2's Duplicate cell current and pressing Space copies that set, so the new
  // exercise's three sets become four.
  table->setCurrentIndex(table->model()->index(2, SetsTableModel::DuplicateAction));
  table->setFocus();
  QTest::keyClick(table, Qt::Key_Space);
  ASSERT_EQ(screen->model().exercise(exercise)->sets.size(), 4);
  QTest::keyClick(table, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(screen->model().exercise(exercise)->sets.size(), 3);
  const auto [view, cell] = focusedCell();
  ASSERT_NE(view, nullptr);
  // After the undo, the keyboard is back on row 2's Duplicate cell of the rebuilt table.
  EXPECT_EQ(cell, view->model()->index(2, SetsTableModel::DuplicateAction));

  // A field of the card: the exercise's name.
  auto* name = screen->cards().first()->findChild<QLineEdit*>(QStringLiteral("exerciseNameLineEdit"));
  name->setFocus();
  QTest::keyClicks(name, QStringLiteral("Row"));
  QTest::keyClick(name, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(screen->model().exercise(exercise)->name, QString());
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("exerciseNameLineEdit"));
  // The restored focus is inside the first card, so it is the same exercise's field and not a name
  // field on some other card.
  EXPECT_TRUE(screen->cards().first()->isAncestorOf(QApplication::focusWidget()));
}

// The scheme changes while an exercise is open (its RPE legend shown): the application's
// new style sheet reaches every widget, and the screen's own redraw must not pull widgets
// out from under it.
// Spanish and Italian have long words for repetitions: the sets table keeps the whole title.
TEST_F(BuilderScreenTest, SetsTableTitlesFitInEveryLanguage) {
  open();
  addDayThroughDialog(QStringLiteral("A"));
  QTest::mouseClick(find<QPushButton>("addExerciseButton"), Qt::LeftButton);
  // The builder beside the app sidebar in a laptop window: the stretching columns get little room.
  window.resize(1060, 800);
  QCoreApplication::processEvents();
  for (const char* language : {"es", "it", "en"}) {
    s.ctx->appearance().setLanguage(QString::fromLatin1(language));
    QCoreApplication::processEvents();
    // Replaced cards are deleted only when deferred deletes run; until then the old table could
    // still be found by name instead of the rebuilt one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* table = find<QTableView>("setsTableView");  // the card is built again in the new language
    ASSERT_NE(table, nullptr);
    QHeaderView* header = table->horizontalHeader();
    for (int column = 0; column < table->model()->columnCount(); ++column) {
      QStyleOptionHeader title;
      title.initFrom(header);
      title.section = column;
      title.text = table->model()->headerData(column, Qt::Horizontal).toString();
      // Titles shorter than two characters are skipped.
      if (title.text.size() < 2) continue;  // the set number's "#" needs no padding to be read
      // The style works out the section width the title needs, margins and padding included, for
      // the header's font and style.
      const int needed = header->style()->sizeFromContents(QStyle::CT_HeaderSection, &title, QSize(), header).width();
      // Each section must be at least that wide, or the title would be cut off.
      EXPECT_GE(header->sectionSize(column), needed) << language << ": " << title.text.toStdString();
    }
  }
}

TEST_F(BuilderScreenTest, SwitchingTheSchemeWithAnExerciseOpenKeepsTheScreen) {
  open();
  addDayThroughDialog(QStringLiteral("A"));
  QTest::mouseClick(find<QPushButton>("addExerciseButton"), Qt::LeftButton);
  QTest::mouseClick(find<QPushButton>("addExerciseButton"), Qt::LeftButton);
  // Two exercises are added so that the screen shows the RPE legend.
  ASSERT_TRUE(find<QWidget>("rpeLegend")->isVisible());
  // The darkest or lightest ink of the back button's icon: it follows the scheme.
  const auto iconIsDark = [&] {
    // The back button's leading icon is drawn at 16 pixels, and the lightness of its darkest
    // opaque pixel decides dark or light.
    const QImage icon = find<kit::Button>("backButton")->leadingIcon().pixmap(16).toImage();
    int darkest = 255;
    for (int y = 0; y < icon.height(); ++y)
      for (int x = 0; x < icon.width(); ++x)
        if (qAlpha(icon.pixel(x, y)) > 128) darkest = std::min(darkest, QColor(icon.pixel(x, y)).lightness());
    // Pixels with alpha of 128 or less are ignored, so only visible ink counts. A darkest
    // lightness under 128 counts as dark ink.
    return darkest < 128;
  };
  // The scheme is switched three times, so a redraw that only works once would show up.
  for (int i = 0; i < 3; ++i) {
    kit::Theme::dark().apply(*qApp);
    QCoreApplication::processEvents();
    EXPECT_FALSE(iconIsDark());
    kit::Theme::light().apply(*qApp);
    QCoreApplication::processEvents();
    EXPECT_TRUE(iconIsDark());
  }
  EXPECT_TRUE(find<QWidget>("rpeLegend")->isVisible());
  // Both cards survive the scheme switches; none is dropped while the screen redraws.
  EXPECT_EQ(screen->cards().size(), 2);
}

TEST_F(BuilderScreenTest, DiscardDialogGuardsTheBackButtonAndTheWindow) {
  const QString id = seedRoutine({QStringLiteral("Push")});
  open(id);
  EXPECT_FALSE(screen->hasUnsavedWork());
  QTest::mouseClick(find<QPushButton>("backButton"), Qt::LeftButton);
  // A routine that has just loaded with no edits leaves through the back button as a push, with no
  // dialog.
  EXPECT_EQ(navigations, QStringList{QStringLiteral("push /routines")});  // clean: no question

  // One typed character is enough to count as unsaved work.
  QTest::keyClicks(find<QLineEdit>("routineNameLineEdit"), QStringLiteral("!"));
  EXPECT_TRUE(screen->hasUnsavedWork());
  QTest::mouseClick(find<QPushButton>("backButton"), Qt::LeftButton);
  kit::ConfirmDialog* dialog = confirmDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title(), t("routine.leaveConfirmTitle"));
  EXPECT_EQ(dialog->description(), t("routine.leaveConfirm"));
  EXPECT_EQ(dialog->confirmButton()->text(), t("routine.leaveConfirmAction"));
  QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
  // Cancel keeps the screen: nothing is added to the navigations.
  EXPECT_EQ(navigations.size(), 1);

  // The window's guard: cancel stays, Discard leaves.
  std::optional<bool> answer;
  // The window's guard gets its answer through the callback: true to leave, false to stay.
  screen->askToLeave([&answer](bool leave) { answer = leave; });
  ASSERT_NE(confirmDialog(), nullptr);
  // Escape goes to the focused widget, or to the dialog when nothing has focus, and counts as
  // staying.
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : confirmDialog(), Qt::Key_Escape);
  EXPECT_EQ(answer, false);
  screen->askToLeave([&answer](bool leave) { answer = leave; });
  QTest::mouseClick(confirmDialog()->confirmButton(), Qt::LeftButton);
  EXPECT_EQ(answer, true);
  // Discarding clears the unsaved state, so nothing asks again before the window closes.
  EXPECT_FALSE(screen->hasUnsavedWork());
}

TEST_F(BuilderScreenTest, ExportsAndPrintUseTheWorkingCopyAsShown) {
  addClient(QStringLiteral("c1"), QStringLiteral("Ana Ruiz"));
  const QString id = seedRoutine({QStringLiteral("Push")});
  open(id);
  // Unsaved edits are exported: a new day with only a weekday and an exercise without a name.
  screen->model().addDay(QString(), 1);
  screen->model().addExercise();
  QTest::mouseClick(find<QPushButton>("exportCsvButton"), Qt::LeftButton);
  QFile csv(screen->lastExportPath());
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly)) << screen->lastExportPath().toStdString();
  const QStringList lines = QString::fromUtf8(csv.readAll()).split(QLatin1Char('\n'));
  // The file is named after the routine, "Stored", and is written to the downloads folder given in
  // the deps.
  EXPECT_TRUE(screen->lastExportPath().endsWith(QStringLiteral("/Stored.csv")));
  EXPECT_EQ(lines.first(), QStringLiteral("Day,Exercise,Set,Type,Reps,Weight,RPE,Rest (s),Notes"));
  // One header line, then one line per set: two from the legacy count and three from the new
  // exercise.
  EXPECT_EQ(lines.size(), 1 + 2 + 3);  // two legacy sets, three new ones
  // The last set of the new day reads Monday (weekday 1), an empty exercise name, set 3, and the
  // defaults Working, 10 reps, no weight, RPE 7 and 90 s rest.
  EXPECT_TRUE(lines.last().startsWith(QStringLiteral("Monday,,3,Working,10,,7,90,")));
  // The toast shows the saved path with the platform's native separators.
  EXPECT_EQ(toastTexts().last(), t("export.savedTo", {{QStringLiteral("path"), QDir::toNativeSeparators(screen->lastExportPath())}}));

  QTest::mouseClick(find<QPushButton>("exportXlsxButton"), Qt::LeftButton);
  EXPECT_TRUE(screen->lastExportPath().endsWith(QStringLiteral("/Stored.xlsx")));
  // The XLSX export goes to its own file with the same base name. Only a non-empty file is
  // checked.
  EXPECT_GT(QFileInfo(screen->lastExportPath()).size(), 0);

  QTest::mouseClick(find<QPushButton>("printPreviewButton"), Qt::LeftButton);
  EXPECT_TRUE(printedPreview);
  // The preview button asks for a preview. The day without a name is headed by its weekday.
  EXPECT_TRUE(printed.contains(QStringLiteral("<h2>Monday</h2>")));
}

TEST_F(BuilderScreenTest, PrintedDocumentForARoutineWithEmptyExercises) {
  const QString id = seedRoutine({QStringLiteral("Push")});
  // An exercise with neither sets nor a legacy count.
  db().execute(QStringLiteral("UPDATE exercises SET sets = 0, reps = ''"));
  open(id);
  EXPECT_TRUE(screen->model().copy().days[0].exercises[0].sets.isEmpty());
  QTest::mouseClick(find<QPushButton>("printButton"), Qt::LeftButton);
  // The print button prints straight away, with no preview.
  EXPECT_FALSE(printedPreview);
  ASSERT_FALSE(printed.isEmpty());
  // Parses the captured HTML into a document so its plain text can be searched.
  const auto document = printDocument(printed);
  const QString text = document->toPlainText();
  EXPECT_TRUE(text.contains(QStringLiteral("Push lift")));
  EXPECT_TRUE(text.contains(QStringLiteral("Stored")));
  QTemporaryDir folder;
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(folder.filePath(QStringLiteral("routine.pdf")));
  // Renders the same HTML to a PDF printer. A file starting with the PDF signature "%PDF-" shows
  // that the page rendered.
  printPage(printed, printer);
  QFile pdf(printer.outputFileName());
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  EXPECT_TRUE(pdf.read(5).startsWith("%PDF-"));
}

TEST_F(BuilderScreenTest, DeleteAsksThenLeavesWithoutTheDiscardPrompt) {
  const QString id = seedRoutine({QStringLiteral("Push")});
  open(id);
  // Unsaved edits exist on purpose: deleting must not then show the discard dialog.
  QTest::keyClicks(find<QLineEdit>("routineNameLineEdit"), QStringLiteral("x"));  // unsaved work
  QTest::mouseClick(find<QPushButton>("deleteRoutineButton"), Qt::LeftButton);
  kit::ConfirmDialog* dialog = confirmDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->description(), t("routine.deleteConfirm"));
  QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
  // The delete runs asynchronously, so the test waits for the navigation.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !navigations.isEmpty(); }, 5000));
  // After a delete the screen replaces its own address rather than pushing a new one.
  EXPECT_EQ(navigations, QStringList{QStringLiteral("replace /routines")});
  EXPECT_EQ(toastTexts().last(), t("trainer.routineDeleted"));
  EXPECT_FALSE(screen->hasUnsavedWork());
  // The routine is gone from the store as well, not just from the screen.
  EXPECT_TRUE(s.ctx->routines().state().routines.isEmpty());
}

TEST_F(BuilderScreenTest, RestFieldStepsByFiveWithinItsRangeAndKeepsTypedText) {
  open();
  addDayThroughDialog(QStringLiteral("A"));
  QTest::mouseClick(find<QPushButton>("addExerciseButton"), Qt::LeftButton);
  auto* table = screen->cards().first()->setsTable();
  const QString exercise = screen->cards().first()->exerciseId();
  // The rest cell of the first set. A new set starts at 90 seconds.
  const QModelIndex rest = table->model()->index(0, SetsTableModel::Rest);
  QTest::qWait(20);  // the new card is laid out
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(rest).center());
  auto* editor = table->findChild<QLineEdit*>(QStringLiteral("setRestLineEdit"));
  ASSERT_NE(editor, nullptr);
  // Up adds 5: 90 becomes 95.
  QTest::keyClick(editor, Qt::Key_Up);
  EXPECT_EQ(screen->model().exercise(exercise)->sets[0].rest, QStringLiteral("95"));
  editor->setText(QStringLiteral("3598"));
  // Steps are clamped to the upper bound: 3598 + 5 gives 3600, not 3603.
  QTest::keyClick(editor, Qt::Key_Up);
  EXPECT_EQ(screen->model().exercise(exercise)->sets[0].rest, QStringLiteral("3600"));
  editor->selectAll();
  // Typed text is stored as typed, even when it is not a whole number of seconds.
  QTest::keyClicks(editor, QStringLiteral("90.5"));  // typed text is kept as typed
  EXPECT_EQ(screen->model().exercise(exercise)->sets[0].rest, QStringLiteral("90.5"));
  editor->setText(QStringLiteral("2"));
  // Down from 2 is clamped at the lower bound: 2 − 5 gives 0.
  QTest::keyClick(editor, Qt::Key_Down);
  EXPECT_EQ(screen->model().exercise(exercise)->sets[0].rest, QStringLiteral("0"));
}

// The row buttons of the sets table are cells the keyboard reaches (Tab from the notes
// field), pressed with Space or Enter; Delete removes the focused row but never the last
// set; assistive technology reads each button's name with its set number.
TEST_F(BuilderScreenTest, SetRowButtonsWorkFromTheKeyboard) {
  open();
  addDayThroughDialog(QStringLiteral("A"));
  QTest::mouseClick(find<QPushButton>("addExerciseButton"), Qt::LeftButton);
  auto* table = screen->cards().first()->setsTable();
  const QString exercise = screen->cards().first()->exerciseId();
  const auto sets = [&] { return screen->model().exercise(exercise)->sets; };
  const int initial = static_cast<int>(sets().size());
  ASSERT_GE(initial, 2);
  QTest::qWait(20);  // the new card is laid out
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                    table->visualRect(table->model()->index(0, SetsTableModel::Notes)).center());
  auto* notes = table->findChild<QLineEdit*>(QStringLiteral("setNotesLineEdit"));
  ASSERT_NE(notes, nullptr);
  QTest::keyClicks(notes, QStringLiteral("slow"));
  // Tab from the notes editor lands on the same row's Duplicate cell and moves the keyboard to the
  // table itself.
  QTest::keyClick(notes, Qt::Key_Tab);
  ASSERT_EQ(table->currentIndex(), table->model()->index(0, SetsTableModel::DuplicateAction));
  ASSERT_TRUE(table->hasFocus());

  // Space on the Duplicate cell copies row 0, notes included.
  QTest::keyClick(table, Qt::Key_Space);
  ASSERT_EQ(sets().size(), initial + 1);
  EXPECT_EQ(sets().last().notes, QStringLiteral("slow"));  // the copy goes last
  EXPECT_EQ(sets().last().setNumber, initial + 1);
  // The keyboard stays on the Duplicate cell of row 0 after the copy.
  EXPECT_EQ(table->currentIndex(), table->model()->index(0, SetsTableModel::DuplicateAction));

  QTest::keyClick(table, Qt::Key_Tab);
  ASSERT_EQ(table->currentIndex(), table->model()->index(0, SetsTableModel::DeleteAction));
  // Return on row 0's Delete cell removes that set, and the remaining sets are numbered again from
  // 1.
  QTest::keyClick(table, Qt::Key_Return);
  ASSERT_EQ(sets().size(), initial);
  EXPECT_EQ(sets()[0].setNumber, 1);
  EXPECT_EQ(table->currentIndex(), table->model()->index(0, SetsTableModel::DeleteAction));

  // Delete down to one set; the last one stays and the keyboard lands on Duplicate.
  for (int i = 0; i < initial + 1; ++i) QTest::keyClick(table, Qt::Key_Delete);
  EXPECT_EQ(sets().size(), 1);
  // With one set left, the keyboard is on Duplicate.
  EXPECT_EQ(table->currentIndex(), table->model()->index(0, SetsTableModel::DuplicateAction));
  // Enter, like Return and Space, presses the focused row button.
  QTest::keyClick(table, Qt::Key_Enter);
  ASSERT_EQ(sets().size(), 2);

  // Undo takes back the keyboard's edits one by one (the day panel is rebuilt).
  QTest::keyClick(table, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(sets().size(), 1);
  // Undo rebuilds the day panel, so the table is looked up again before the next key.
  table = screen->cards().first()->setsTable();
  QTest::keyClick(table, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_EQ(sets().size(), 2);
  table = screen->cards().first()->setsTable();

  // The accessibility interface exposes the table as a table, so each row button can be read as a
  // cell.
  QAccessibleInterface* access = QAccessible::queryAccessibleInterface(table);
  ASSERT_NE(access, nullptr);
  ASSERT_NE(access->tableInterface(), nullptr);
  const struct {
    int row;
    int column;
    QString name;
  } cells[] = {
      {0, SetsTableModel::DuplicateAction, t("exercise.duplicateSet", {{QStringLiteral("n"), 1}})},
      {1, SetsTableModel::DeleteAction, t("exercise.deleteSet", {{QStringLiteral("n"), 2}})},
  };
  for (const auto& cell : cells) {
    QAccessibleInterface* item = access->tableInterface()->cellAt(cell.row, cell.column);
    ASSERT_NE(item, nullptr);
    // Each row button's accessible name carries its 1-based set number, for example the Delete
    // button on row 1 is read with set 2.
    EXPECT_EQ(item->text(QAccessible::Name), cell.name);
  }
}
