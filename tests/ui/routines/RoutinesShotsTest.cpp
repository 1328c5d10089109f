// Draws the routine builder (an exercise open, a set row's button focused from the keyboard),
// the routines screen and the printed page in both schemes, in English, Spanish and Italian,
// and saves the pictures under /tmp/routines-shots so the look can be checked by eye.
#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>

#include "support/ui/ShellFixture.h"
#include "accounts/AuthStore.h"
#include "i18n/Translator.h"
#include "kit/DataTable.h"
#include "kit/Theme.h"
#include "kit/Toasts.h"
#include "lib/db/Database.h"
#include "lib/db/LocalDatabase.h"
#include "routines/BuilderScreen.h"
#include "routines/ExerciseCard.h"
#include "routines/RoutinesScreen.h"
#include "routines/SetsTable.h"
#include "routines/routine_printing.h"
#include "shell/StoreTrainerDirectory.h"
#include "support/LocalRows.h"
#include "support/RunTask.h"

using namespace novaro;
using namespace novaro::routines;

namespace {

// Every picture is written here; the directory is created at the start of the test if it is
// missing.
const QString kShots = QStringLiteral("/tmp/routines-shots");

// Seeds one trainer and one client with three routines, created at 3, 2 and 1, so rt1 is newest.
// rt1 gets three days: a named one on weekday 0, an unnamed one on weekday 2, and a named one with
// no weekday. Its first day holds three exercises and five sets.
void seed(db::Database& db) {
  using test::insert;
  const QString trainer = QStringLiteral("trainer-1");
  const QString ana = QStringLiteral("ana");
  insert(db, test::ProfileRow{.id = trainer,
                              .email = QStringLiteral("coach@example.org"),
                              .fullName = QStringLiteral("Marta Rossi"),
                              .role = QStringLiteral("trainer")});
  test::insertClient(db, trainer, test::ProfileRow{.id = ana, .fullName = QStringLiteral("Ana Ruiz")});
  insert(db, test::RoutineRow{.id = QStringLiteral("rt1"), .trainerId = trainer, .clientId = ana,
                              .name = QStringLiteral("Strength block"), .isActive = true, .createdAt = 3});
  insert(db, test::RoutineRow{.id = QStringLiteral("rt2"), .trainerId = trainer, .name = QStringLiteral("Mobility"),
                              .createdAt = 2});
  insert(db, test::RoutineRow{.id = QStringLiteral("rt3"), .trainerId = trainer, .clientId = ana,
                              .name = QStringLiteral("Winter base"), .createdAt = 1});
  const QString d1 = QStringLiteral("d1");
  insert(db, test::DayRow{.id = d1, .routineId = QStringLiteral("rt1"), .dayName = QStringLiteral("Push"),
                          .weekday = 0, .order = 0});
  insert(db, test::DayRow{.id = QStringLiteral("d2"), .routineId = QStringLiteral("rt1"), .weekday = 2, .order = 1});
  insert(db, test::DayRow{.id = QStringLiteral("d3"), .routineId = QStringLiteral("rt1"), .dayName = QStringLiteral("Legs"),
                          .order = 2});
  insert(db, test::ExerciseRow{.id = QStringLiteral("e1"), .routineDayId = d1, .name = QStringLiteral("Bench press"),
                               .sets = 4, .reps = QStringLiteral("8"), .notes = QStringLiteral("Pause on the chest"),
                               .order = 0});
  insert(db, test::ExerciseRow{.id = QStringLiteral("e2"), .routineDayId = d1, .name = QStringLiteral("Overhead press"),
                               .sets = 3, .reps = QStringLiteral("10"), .order = 1});
  // e3 leaves every optional field at its default, so the builder also draws a card with no name,
  // sets or reps.
  insert(db, test::ExerciseRow{.id = QStringLiteral("e3"), .routineDayId = d1, .order = 2});
  // Columns are id, exercise, set number, reps, set type and target weight; s5 has an empty
  // weight.
  const char* rows[][6] = {{"s1", "e1", "1", "12", "warmup", "40 kg"},
                           {"s2", "e1", "2", "8", "working", "70 kg"},
                           {"s3", "e1", "3", "8", "working", "70 kg"},
                           {"s4", "e1", "4", "AMRAP", "dropset", "55 kg"},
                           {"s5", "e2", "1", "10", "working", ""}};
  for (const auto& row : rows) {
    // Every set gets RPE 8 and 90 seconds of rest; the set number is parsed from its text with
    // toInt.
    insert(db, test::SetRow{.id = QString::fromLatin1(row[0]),
                            .exerciseId = QString::fromLatin1(row[1]),
                            .setNumber = QString::fromLatin1(row[2]).toInt(),
                            .reps = QString::fromLatin1(row[3]),
                            .targetWeight = QString::fromLatin1(row[5]),
                            .targetRpe = 8,
                            .restSeconds = 90,
                            .setType = QString::fromLatin1(row[4])});
  }
}

// Grabs the whole host, toasts included, fails the test if nothing was drawn, and saves the
// picture as name.png.
void saveShot(QWidget& host, const QString& name) {
  const QImage shot = host.grab().toImage();
  ASSERT_FALSE(shot.isNull());
  shot.save(kShots + u'/' + name + QStringLiteral(".png"));
}

TEST(RoutinesShots, BuilderRoutinesAndPrintInEveryLanguageAndScheme) {
  test::ShellContext s;
  ASSERT_TRUE(s.ctx->database().initializeDatabase());
  s.connectivity->setOnline(false);
  seed(s.ctx->database().getDb());
  test::runTask(s.ctx->auth().loadProfile(QStringLiteral("trainer-1")));
  shell::StoreTrainerDirectory directory(s.ctx->auth(), s.ctx->clients());
  QDir().mkpath(kShots);

  // Two schemes times three languages give six suffixes, and each one produces a builder, a print
  // and a routines picture, 18 files in all.
  for (const bool dark : {false, true}) {
    (dark ? kit::Theme::dark() : kit::Theme::light()).apply(*qApp);
    for (const char* language : {"en", "es", "it"}) {
      s.ctx->translator().setLanguage(QString::fromLatin1(language));
      // For example, "dark-es" for the dark scheme in Spanish.
      const QString suffix = QStringLiteral("%1-%2").arg(dark ? "dark" : "light", language);
      {
        QWidget host;
        host.resize(1280, 900);
        new kit::Toasts(&host);
        auto* layout = new QVBoxLayout(&host);
        QString printed;
        BuilderDeps deps{s.ctx->routines(), s.ctx->sync(), s.ctx->connectivity(), directory, s.ctx->translator(),
                         s.ctx->clock(), QStringLiteral("rt1"), std::nullopt, {}, {}, {}, {}};
        // Opening a new window does nothing, and printing only keeps the HTML, so no real print
        // job starts.
        deps.openInNewWindow = [](const QString&) {};
        deps.print = [&printed](QWidget*, const QString& html, bool) { printed = html; };
        auto* screen = new BuilderScreen(deps, &host);
        layout->addWidget(screen);
        host.show();
        // rt1's first day has three exercises, so three cards mean the routine has finished
        // loading.
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen->cards().size() == 3; }, 5000));
        screen->model().setExpanded(QStringLiteral("e1"), true);
        QTest::qWait(50);
        // The expanded e1 card comes first; row 1 is set s2, and its Duplicate button gets
        // keyboard focus for the picture.
        SetsTableView* table = screen->cards().first()->setsTable();
        table->setFocus();
        table->setCurrentIndex(table->model()->index(1, SetsTableModel::DuplicateAction));
        QTest::qWait(20);
        saveShot(host, QStringLiteral("builder-") + suffix);

        screen->findChild<QWidget*>(QStringLiteral("printButton"))->setFocus();
        // Space on the focused print button triggers the print. The assertion right after it
        // expects the HTML to be captured by the time keyClick returns.
        QTest::keyClick(screen->findChild<QWidget*>(QStringLiteral("printButton")), Qt::Key_Space);
        ASSERT_FALSE(printed.isEmpty());
        const auto document = printDocument(printed);
        document->setTextWidth(800);
        // The page is 800 pixels wide and as tall as the laid-out document, plus one row, on a
        // white background.
        QImage page(QSize(800, int(document->size().height()) + 1), QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter painter(&page);
        document->drawContents(&painter);
        painter.end();
        page.save(kShots + QStringLiteral("/print-") + suffix + QStringLiteral(".png"));
      }
      {
        QWidget host;
        host.resize(1280, 700);
        new kit::Toasts(&host);
        auto* layout = new QVBoxLayout(&host);
        auto* screen = new RoutinesScreen(RoutinesDeps{s.ctx->routines(), directory, s.ctx->translator()}, &host);
        layout->addWidget(screen);
        host.show();
        // The routines screen lists all three seeded routines before the picture is taken.
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen->table()->displayedKeys().size() == 3; }, 5000));
        QTest::qWait(50);
        saveShot(host, QStringLiteral("routines-") + suffix);
      }
    }
  }
  // The theme is applied to the whole application and the language is set on the shared
  // translator, so both are set back to light and English after the loops.
  kit::Theme::light().apply(*qApp);
  s.ctx->translator().setLanguage(QStringLiteral("en"));
}

}  // namespace
