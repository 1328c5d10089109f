// Development tool: walks a trainer through the routine builder on a running backend with
// real key and mouse events, and saves what the screens show along the way.
//   NOVARO_BACKEND_URL, NOVARO_ANON_KEY      the backend (as for the application)
//   NOVARO_TOUR_EMAIL, NOVARO_TOUR_PASSWORD  the account (the demo trainer has active clients)
//   novaro-builder-walkthrough <output folder>
// The walk: a new routine for the first active client with three days, exercises and per-set
// prescriptions, saved with Ctrl+S; the builder, the routines screen and the client's detail
// in light and dark, English, Spanish and Italian; the routine in a window of its own; an edit
// undone and redone; CSV and Excel exports; the platform print dialog printing to a PDF file
// in each language, and the print preview. Files and pictures land in the output folder.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <functional>

#include "accounts/AuthStore.h"
#include "clients/ClientStore.h"
#include "desktop/AppearanceStore.h"
#include "lib/backend/BackendConfig.h"
#include "lib/backend/MemoryCredentialStore.h"
#include "lib/util/Errors.h"
#include "lib/util/Logging.h"
#include "routines/BuilderScreen.h"
#include "routines/DayDialog.h"
#include "routines/DaysList.h"
#include "routines/ExerciseCard.h"
#include "routines/SetsTable.h"
#include "shell/AppContext.h"
#include "shell/AppRoot.h"
#include "shell/Router.h"
#include "shell/ShellWindow.h"
#include "shell/register_screens.h"
#include "shell/route_table.h"
#include "shell/theme_follower.h"
#include <QCoro/QCoroTask>

using namespace novaro;
using routines::SetsTableModel;

namespace {

// Absolute output folder set in main; screenshots and copied exports are written there.
QString g_out;
// Cleared by fail(), which records a problem without stopping the walk; run() returns 1 at the end
// if any step failed.
bool g_ok = true;

// QTest::qWait keeps processing events while it waits, so timers, network replies and repaints
// happen in the meantime.
void settle(int ms) { QTest::qWait(ms); }

void say(const QString& line) { std::printf("%s\n", qPrintable(line)); }

void fail(const QString& what) {
  std::fprintf(stderr, "FAILED: %s\n", qPrintable(what));
  g_ok = false;
}

// grab() renders the widget into a pixmap, so a picture can be taken without a screen capture; the
// name gets a .png suffix.
void shot(QWidget& widget, const QString& name) {
  const QString path = QDir(g_out).filePath(name + QStringLiteral(".png"));
  if (!widget.grab().save(path)) fail(QStringLiteral("could not save ") + path);
  else say(QStringLiteral("saved ") + path);
}

// Awaits the step and prints any std::exception it throws, so the error does not escape; main
// judges the outcome by waiting on the root view.
QCoro::Task<void> reportFailure(QCoro::Task<void> step) {
  try {
    co_await std::move(step);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", qPrintable(errorMessage(error)));
  }
}

// findChild searches recursively by object name. A missing widget is logged as a failure and null
// is returned; click, typeInto and chooseWith all accept null.
template <typename T>
T* child(QWidget& in, const char* name) {
  auto* found = in.findChild<T*>(QString::fromLatin1(name));
  if (!found) fail(QStringLiteral("no widget ") + QString::fromLatin1(name));
  return found;
}

void click(QWidget* widget) {
  if (!widget) return;
  // Clicks the widget's centre, then lets events run so the handler's effects are in place before
  // the next step.
  QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
  settle(60);
}

// Replaces a line edit's text as a user does: select all, type.
void typeInto(QLineEdit* edit, const QString& text) {
  if (!edit) return;
  edit->setFocus(Qt::MouseFocusReason);
  // Ctrl+A selects the whole text, so typed text replaces it; for empty text, Delete clears the
  // selection instead.
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  if (text.isEmpty())
    QTest::keyClick(edit, Qt::Key_Delete);
  else
    QTest::keyClicks(edit, text);
  settle(30);
}

// Steps a focused choice with the arrow keys until `accept` holds for the shown item.
bool chooseWith(QComboBox* combo, const std::function<bool(const QString& text, const QVariant& data)>& accept) {
  if (!combo) return false;
  combo->setFocus(Qt::TabFocusReason);
  // Home moves to the first item so the search always starts from the top.
  QTest::keyClick(combo, Qt::Key_Home);
  // At most count+1 checks. The last check sees the final item again, because Down at the end does
  // not move, and then the loop ends with a failure.
  for (int i = 0; i <= combo->count(); ++i) {
    if (accept(combo->currentText(), combo->currentData())) return true;
    QTest::keyClick(combo, Qt::Key_Down);
  }
  fail(QStringLiteral("no matching choice in ") + combo->objectName());
  return false;
}

class Walk {
 public:
  Walk(shell::AppContext& ctx, shell::ShellWindow& window) : m_ctx(ctx), m_window(window) {}

  routines::BuilderScreen* builder() { return m_window.findChild<routines::BuilderScreen*>(); }

  bool waitFor(const std::function<bool()>& done, int ms, const QString& what) {
    if (QTest::qWaitFor(done, ms)) return true;
    fail(QStringLiteral("timed out waiting for ") + what);
    return false;
  }

  void addDay(const QString& name, std::optional<int> stepsFromDefault = std::nullopt) {
    // An empty routine shows a different button for its first day, so the day count decides which
    // one to click.
    const bool first = builder()->model().copy().days.isEmpty();
    click(child<QPushButton>(m_window, first ? "addFirstDayButton" : "addDayButton"));
    auto* dialog = m_window.findChild<routines::DayDialog*>();
    // fail() returns void, so the return both logs the problem and leaves the method.
    if (!dialog || !dialog->isOpen()) return fail(QStringLiteral("the day dialog did not open"));
    if (!name.isEmpty()) QTest::keyClicks(dialog->nameEdit(), name);
    if (stepsFromDefault) {
      dialog->weekdayCombo()->setFocus(Qt::TabFocusReason);
      // Each Down moves the weekday choice one step from the dialog's default day.
      for (int i = 0; i < *stepsFromDefault; ++i) QTest::keyClick(dialog->weekdayCombo(), Qt::Key_Down);
      dialog->nameEdit()->setFocus(Qt::TabFocusReason);
    }
    // Return in the name field accepts the dialog.
    QTest::keyClick(dialog->nameEdit(), Qt::Key_Return);
    settle(120);
  }

  routines::ExerciseCard* addExercise(const QString& name) {
    click(child<QPushButton>(m_window, "addExerciseButton"));
    settle(120);
    auto cards = builder()->cards();
    if (cards.isEmpty()) {
      fail(QStringLiteral("no exercise card"));
      return nullptr;
    }
    // The newly added card is taken to be the last one in the builder.
    routines::ExerciseCard* card = cards.last();
    if (!name.isEmpty()) typeInto(card->findChild<QLineEdit*>(QStringLiteral("exerciseNameLineEdit")), name);
    return card;
  }

  // Opens the cell's editor with a click and types or chooses the value.
  void setCell(routines::ExerciseCard* card, int row, int column, const QString& value) {
    if (!card) return;
    routines::SetsTableView* table = card->setsTable();
    const QModelIndex index = table->model()->index(row, column);
    table->scrollTo(index);
    // Some cells have a persistent editor widget. Otherwise a click opens one; if the table still
    // has none, the focused widget is used as the editor.
    QWidget* editor = table->indexWidget(index);
    if (!editor) {
      QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(index).center());
      settle(60);
      editor = table->indexWidget(index);
    }
    if (!editor) editor = QApplication::focusWidget();
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
      // Choices are matched by item data, not shown text, so the same value works in every
      // language.
      chooseWith(combo, [&](const QString&, const QVariant& data) { return data.toString() == value; });
    } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
      typeInto(edit, value);
    } else {
      fail(QStringLiteral("no editor for set %1 column %2").arg(row + 1).arg(column));
    }
    settle(40);
  }

  void selectDay(int index) {
    auto* days = m_window.findChild<routines::DaysListView*>();
    if (!days) return fail(QStringLiteral("no days list"));
    const QRect rect = days->visualRect(days->model()->index(index, 0));
    QTest::mouseClick(days->viewport(), Qt::LeftButton, {}, rect.center());
    settle(150);
  }

  void everyLook(const std::function<void(const QString& suffix)>& take) {
    // Two themes times three languages give six calls to take, with suffixes like "light-en" and
    // "dark-es"; light English is restored at the end.
    const std::pair<desktop::ThemeMode, const char*> themes[] = {{desktop::ThemeMode::Light, "light"},
                                                               {desktop::ThemeMode::Dark, "dark"}};
    for (const auto& [mode, name] : themes) {
      m_ctx.appearance().setTheme(mode);
      for (const char* language : {"en", "es", "it"}) {
        m_ctx.appearance().setLanguage(QString::fromLatin1(language));
        settle(500);
        take(QString::fromLatin1(name) + u'-' + QString::fromLatin1(language));
      }
    }
    m_ctx.appearance().setTheme(desktop::ThemeMode::Light);
    m_ctx.appearance().setLanguage(QStringLiteral("en"));
    settle(300);
  }

  // Answers the platform's print dialog when it opens: the PDF file printer, the given file.
  void printToPdfNext(const QString& pdfPath) {
    // The print dialog is modal, so the click that opens it does not return until the dialog
    // closes. This timer is started before that click and fires inside the dialog's own event
    // loop, 400 ms later.
    QTimer::singleShot(400, [this, pdfPath] {
      auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
      if (!dialog) return fail(QStringLiteral("the print dialog did not open"));
      shot(*dialog, QStringLiteral("print-dialog"));
      auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
      auto* file = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
      // On the platform dialog, picks the printer entry whose text contains "PDF".
      if (printers)
        chooseWith(printers, [](const QString& text, const QVariant&) { return text.contains(QStringLiteral("PDF")); });
      if (!file) {
        dialog->reject();
        return fail(QStringLiteral("the print dialog has no file name field"));
      }
      typeInto(file, pdfPath);
      auto* buttons = dialog->findChild<QDialogButtonBox*>();
      QPushButton* ok = buttons ? buttons->button(QDialogButtonBox::Ok) : nullptr;
      if (!ok) {
        dialog->reject();
        return fail(QStringLiteral("the print dialog has no Print button"));
      }
      click(ok);
    });
  }

  void previewNext(const QString& name) {
    // Same timer approach as printToPdfNext, with a longer delay so the preview has rendered
    // before the picture is taken.
    QTimer::singleShot(1200, [this, name] {
      auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
      if (!dialog) return fail(QStringLiteral("the print preview did not open"));
      dialog->resize(900, 1000);
      settle(400);
      shot(*dialog, name);
      dialog->reject();
    });
  }

  int run();

 private:
  shell::AppContext& m_ctx;
  shell::ShellWindow& m_window;
};

int Walk::run() {
  // A client to build for: the first active one with a name.
  const clients::ClientRelation* client = nullptr;
  // A timeout here is logged but not fatal; the following search then finds no client and the walk
  // returns 1.
  waitFor([&] { return !m_ctx.clients().state().clients.empty(); }, 20000, QStringLiteral("the clients list"));
  for (const auto& relation : m_ctx.clients().state().clients) {
    if (relation.status == QLatin1String("active") && relation.profile && relation.profile->fullName) {
      client = &relation;
      break;
    }
  }
  if (!client) {
    fail(QStringLiteral("the account has no active client with a name"));
    return 1;
  }
  // Only this id and name are used from here on.
  const QString clientId = client->clientId;
  const QString clientName = *client->profile->fullName;
  say(QStringLiteral("building for ") + clientName);

  // From the routines screen's New Routine button to an empty builder.
  m_window.router().navigate(QStringLiteral("/routines"));
  settle(800);
  click(child<QPushButton>(m_window, "newRoutineButton"));
  // Steps whose later work needs a widget return 1 at once; other failures are logged and the walk
  // goes on.
  if (!waitFor([&] { return builder() != nullptr; }, 5000, QStringLiteral("the builder"))) return 1;
  settle(300);
  shot(m_window, QStringLiteral("01-new-routine"));

  typeInto(child<QLineEdit>(m_window, "routineNameLineEdit"), QStringLiteral("Winter strength block"));
  chooseWith(child<QComboBox>(m_window, "clientCombo"),
             [&](const QString&, const QVariant& data) { return data.toString() == clientId; });
  chooseWith(child<QComboBox>(m_window, "progressionCombo"),
             [](const QString&, const QVariant& data) { return data.toString() == QLatin1String("strength"); });

  // Monday "Upper", Tuesday "Lower", and Friday with no name (Tuesday + 3 steps after Wednesday).
  addDay(QStringLiteral("Upper"));
  addDay(QStringLiteral("Lower"));
  addDay(QString(), 2);

  selectDay(0);
  auto* bench = addExercise(QStringLiteral("Bench press"));
  setCell(bench, 0, SetsTableModel::Type, QStringLiteral("warmup"));
  setCell(bench, 0, SetsTableModel::Reps, QStringLiteral("12"));
  setCell(bench, 0, SetsTableModel::Weight, QStringLiteral("40 kg"));
  setCell(bench, 0, SetsTableModel::Rpe, QString());
  setCell(bench, 1, SetsTableModel::Reps, QStringLiteral("8"));
  setCell(bench, 1, SetsTableModel::Weight, QStringLiteral("70 kg"));
  setCell(bench, 1, SetsTableModel::Rpe, QStringLiteral("8"));
  setCell(bench, 2, SetsTableModel::Reps, QStringLiteral("8"));
  setCell(bench, 2, SetsTableModel::Weight, QStringLiteral("70 kg"));
  setCell(bench, 2, SetsTableModel::Rest, QStringLiteral("120"));
  // Adds a fourth set to the bench press, which row 3 below relies on.
  if (bench) click(bench->findChild<QPushButton*>(QStringLiteral("addSetButton")));
  setCell(bench, 3, SetsTableModel::Type, QStringLiteral("dropset"));
  setCell(bench, 3, SetsTableModel::Reps, QStringLiteral("AMRAP"));
  setCell(bench, 3, SetsTableModel::Weight, QStringLiteral("50 kg"));
  setCell(bench, 3, SetsTableModel::Notes, QStringLiteral("To failure, then stop"));
  if (bench) {
    auto* notes = bench->findChild<QPlainTextEdit*>(QStringLiteral("exerciseNotesTextEdit"));
    if (notes) {
      notes->setFocus(Qt::MouseFocusReason);
      QTest::keyClicks(notes, QStringLiteral("Pause one second on the chest"));
    }
  }
  auto* press = addExercise(QStringLiteral("Overhead press"));
  setCell(press, 0, SetsTableModel::Reps, QStringLiteral("6-8"));
  setCell(press, 1, SetsTableModel::Reps, QStringLiteral("6-8"));
  setCell(press, 2, SetsTableModel::Reps, QStringLiteral("6-8"));

  selectDay(1);
  auto* squat = addExercise(QStringLiteral("Back squat"));
  for (int row = 0; row < 3; ++row) {
    setCell(squat, row, SetsTableModel::Reps, QStringLiteral("5"));
    setCell(squat, row, SetsTableModel::Weight, QStringLiteral("100 kg"));
    setCell(squat, row, SetsTableModel::Rest, QStringLiteral("180"));
  }
  addExercise(QStringLiteral("Romanian deadlift"));

  selectDay(2);
  addExercise(QString());  // no name: shown as "Exercise 1"
  shot(m_window, QStringLiteral("02-before-save"));

  // Ctrl+S from inside a text field.
  auto* name = child<QLineEdit>(m_window, "routineNameLineEdit");
  if (name) {
    name->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(name, Qt::Key_S, Qt::ControlModifier);
  }
  // The save is detected when the router moves to the routine edit route, whose parameters then
  // hold the new routine's id.
  if (!waitFor([&] { return m_window.router().current().pattern == shell::routes::kRoutineEdit; }, 30000,
               QStringLiteral("the saved routine's address")))
    return 1;
  const QString routineId = m_window.router().current().params.value(QStringLiteral("routineId"));
  say(QStringLiteral("saved as /routines/") + routineId + QStringLiteral("; history: ") +
      m_window.router().history().join(QStringLiteral(" | ")));
  // The model reports itself clean once the save has completed.
  waitFor([&] { return builder() && !builder()->model().isDirty(); }, 10000, QStringLiteral("a clean builder"));
  settle(800);

  // The builder with the first exercise open, in every look.
  selectDay(0);
  everyLook([&](const QString& suffix) { shot(m_window, QStringLiteral("03-builder-") + suffix); });

  // The routines screen and the client's detail list it.
  m_window.router().navigate(QStringLiteral("/routines"));
  settle(900);
  everyLook([&](const QString& suffix) { shot(m_window, QStringLiteral("04-routines-") + suffix); });
  m_window.router().navigate(QStringLiteral("/clients/") + clientId);
  settle(1500);
  everyLook([&](const QString& suffix) {
    // Down to the client's routines.
    auto* scroll = m_window.findChild<QScrollArea*>(QStringLiteral("clientDetailScroll"));
    auto* card = m_window.findChild<QWidget*>(QStringLiteral("routinesCard"));
    if (scroll && card) scroll->ensureWidgetVisible(card, 0, 0);
    settle(100);
    shot(m_window, QStringLiteral("05-client-") + suffix);
  });

  // Back to the routine, and the routine in a window of its own.
  m_window.router().navigate(QStringLiteral("/routines/") + routineId);
  // Three days in the model show that the saved routine was loaded back.
  if (!waitFor([&] { return builder() && builder()->model().copy().days.size() == 3; }, 10000,
               QStringLiteral("the reopened routine")))
    return 1;
  settle(600);
  click(child<QPushButton>(m_window, "openWindowButton"));
  shell::ShellWindow* detached = nullptr;
  waitFor(
      [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
          auto* other = qobject_cast<shell::ShellWindow*>(top);
          // Keeps the last visible ShellWindow other than the main one.
          if (other && other != &m_window && other->isVisible()) detached = other;
        }
        return detached != nullptr;
      },
      10000, QStringLiteral("the routine's own window"));
  if (detached) {
    settle(1500);
    say(QStringLiteral("own window at ") + detached->router().current().path + QStringLiteral(", title: ") +
        detached->windowTitle());
    m_ctx.appearance().setTheme(desktop::ThemeMode::Dark);
    settle(500);
    shot(*detached, QStringLiteral("06-own-window-dark-en"));
    m_ctx.appearance().setTheme(desktop::ThemeMode::Light);
    settle(500);
    shot(*detached, QStringLiteral("06-own-window-light-en"));
    detached->close();
    m_window.activateWindow();
    settle(300);
  }

  // Undo an edit typed in the name field, then a structural one.
  name = child<QLineEdit>(m_window, "routineNameLineEdit");
  if (name) {
    name->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(name, Qt::Key_End);
    QTest::keyClicks(name, QStringLiteral(" v2"));
    shot(m_window, QStringLiteral("07-edited"));
    // Ctrl+Z undoes the typing and Ctrl+Shift+Z redoes it; a final Ctrl+Z leaves the name as it
    // was after the first undo.
    QTest::keyClick(name, Qt::Key_Z, Qt::ControlModifier);
    settle(100);
    say(QStringLiteral("after Ctrl+Z the name reads \"") + name->text() + QStringLiteral("\", unsaved badge: ") +
        (builder()->model().isDirty() ? QStringLiteral("shown") : QStringLiteral("hidden")));
    shot(m_window, QStringLiteral("08-undone"));
    QTest::keyClick(name, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    settle(100);
    say(QStringLiteral("after Ctrl+Shift+Z it reads \"") + name->text() + u'"');
    QTest::keyClick(name, Qt::Key_Z, Qt::ControlModifier);
    settle(100);
  }
  auto cards = builder()->cards();
  // A collapsed card has no sets table, so its toggle is clicked to open it first.
  if (!cards.isEmpty() && !cards.first()->setsTable()) click(cards.first()->toggleButton());
  if (!cards.isEmpty() && cards.first()->setsTable()) {
    routines::SetsTableView* table = cards.first()->setsTable();
    const int before = table->model()->rowCount();
    click(cards.first()->findChild<QPushButton*>(QStringLiteral("addSetButton")));
    // The row count is read again after the click, through the builder's current cards.
    const int added = builder()->cards().first()->setsTable()->model()->rowCount();
    // Ctrl+Z goes to the focused widget, or to the window when nothing has focus.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &m_window, Qt::Key_Z,
                    Qt::ControlModifier);
    settle(150);
    say(QStringLiteral("Add Set took the first exercise from %1 to %2 sets; Ctrl+Z back to %3")
            .arg(before)
            .arg(added)
            .arg(builder()->cards().first()->setsTable()->model()->rowCount()));
  }

  // Exports of the routine as shown.
  for (const char* button : {"exportCsvButton", "exportXlsxButton"}) {
    click(child<QPushButton>(m_window, button));
    settle(300);
    const QString path = builder()->lastExportPath();
    if (path.isEmpty() || !QFile::exists(path)) {
      fail(QStringLiteral("no export file from ") + QString::fromLatin1(button));
      continue;
    }
    const QString copy = QDir(g_out).filePath(QFileInfo(path).fileName());
    // QFile::copy does not overwrite an existing file, so an older copy is removed first.
    QFile::remove(copy);
    QFile::copy(path, copy);
    say(QStringLiteral("exported ") + copy);
  }
  shot(m_window, QStringLiteral("09-exported-toasts"));

  // Printed to a PDF through the platform's dialog, in each language; then the preview.
  for (const char* language : {"en", "es", "it"}) {
    m_ctx.appearance().setLanguage(QString::fromLatin1(language));
    settle(300);
    const QString pdf = QDir(g_out).filePath(QStringLiteral("routine-") + QString::fromLatin1(language) +
                                             QStringLiteral(".pdf"));
    // Removing the file first means the exists check below can only succeed for this print.
    QFile::remove(pdf);
    // Must be armed before the click, because the click blocks while the modal dialog is open.
    printToPdfNext(pdf);
    click(child<QPushButton>(m_window, "printButton"));
    settle(300);
    if (QFile::exists(pdf))
      say(QStringLiteral("printed ") + pdf);
    else
      fail(QStringLiteral("nothing printed to ") + pdf);
  }
  m_ctx.appearance().setLanguage(QStringLiteral("en"));
  settle(300);
  previewNext(QStringLiteral("10-print-preview"));
  click(child<QPushButton>(m_window, "printPreviewButton"));
  settle(300);
  return g_ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  log::installLogHandler();
  // Unbuffered stdout makes progress lines appear at once, in order with the stderr messages.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  // mid(1) drops the program name, so exactly one argument is expected; a wrong count exits with
  // 2.
  const QStringList args = QApplication::arguments().mid(1);
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: novaro-builder-walkthrough <output folder>\n");
    return 2;
  }
  g_out = QDir(args.first()).absolutePath();
  QDir().mkpath(g_out);

  // Downloads and settings go to a scratch home, not the user's.
  QTemporaryDir scratch;
  QDir().mkpath(scratch.filePath(QStringLiteral("home/Downloads")));
  // HOME and XDG_CONFIG_HOME point into the scratch folder before the context is built; that
  // folder is deleted when main returns.
  qputenv("HOME", QFile::encodeName(scratch.filePath(QStringLiteral("home"))));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch.filePath(QStringLiteral("home/.config"))));

  shell::AppContextOptions options;
  options.dataDirectory = scratch.filePath(QStringLiteral("data"));
  options.credentials = std::make_unique<backend::MemoryCredentialStore>();
  try {
    // Any std::exception from reading the backend settings from the environment ends the tool with
    // exit code 1.
    options.backend = backend::BackendConfig::fromEnvironment();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", qPrintable(errorMessage(error)));
    return 1;
  }
  const QString email = qEnvironmentVariable("NOVARO_TOUR_EMAIL");
  const QString password = qEnvironmentVariable("NOVARO_TOUR_PASSWORD");
  if (email.isEmpty() || password.isEmpty()) {
    std::fprintf(stderr, "set NOVARO_TOUR_EMAIL and NOVARO_TOUR_PASSWORD\n");
    return 2;
  }
  shell::AppContext ctx(std::move(options));
  shell::registerScreens(ctx);
  shell::followAppearance(ctx.appearance(), app);
  shell::ShellWindow window(ctx, shell::ShellWindow::mainWindowOptions());
  window.resize(1366, 860);
  window.show();

  // Starts the session restore, then waits up to 15 seconds for the root view to leave its
  // Restoring and Checking states.
  reportFailure(ctx.auth().initialize());
  if (!QTest::qWaitFor(
          [&] {
            const auto view = window.root().view();
            return view != shell::AppRoot::View::Restoring && view != shell::AppRoot::View::Checking;
          },
          15000)) {
    std::fprintf(stderr, "the session did not finish restoring\n");
    return 1;
  }
  reportFailure(ctx.auth().signIn(email, password));
  // Sign-in counts only when the root view reaches SignedIn within 30 seconds; otherwise the tool
  // exits with 1.
  if (!QTest::qWaitFor([&] { return window.root().view() == shell::AppRoot::View::SignedIn; }, 30000)) {
    std::fprintf(stderr, "sign-in did not reach the signed-in view\n");
    return 1;
  }
  // A fixed pause, not a check, so the walk starts once the first sync has most likely finished.
  settle(3000);  // the first sync fills the mirror
  Walk walk(ctx, window);
  const int result = walk.run();
  std::printf("%s\n", result == 0 ? "walk-through finished" : "walk-through had failures");
  return result;
}
