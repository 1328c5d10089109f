// Discarding a refused change from the sync pop-up of the composed application: the row
// goes from the device and the routine and client lists are read again at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "support/ui/ShellFixture.h"
#include "accounts/AuthStore.h"
#include "clients/ClientStore.h"
#include "i18n/Translator.h"
#include "lib/db/Database.h"
#include "lib/db/LocalDatabase.h"
#include "lib/sync/SyncService.h"
#include "lib/sync/SyncStatusStore.h"
#include "routines/RoutineStore.h"
#include "shell/SyncPopup.h"
#include "support/LocalRows.h"
#include "support/RunTask.h"

using namespace novaro;
using novaro::test::runTask;

namespace {

const QString kTrainer = QStringLiteral("trainer-1");

// Seeds one routine that was never sent and one that stays, loads both lists, then adds a relation
// behind the stores' back. A later client count of one can then only come from a fresh read
// triggered by the discard, not from the first load.
TEST(SyncDiscard, DiscardFromThePopupReloadsTheRoutineAndClientLists) {
  test::ShellContext s;
  shell::AppContext& ctx = *s.ctx;
  // The database must be initialized before getDb() is used to insert rows; the ASSERT ends the
  // test early otherwise.
  ASSERT_TRUE(ctx.database().initializeDatabase());
  db::Database& db = ctx.database().getDb();
  test::insert(db, test::ProfileRow{.id = kTrainer,
                                    .email = QStringLiteral("coach@example.org"),
                                    .fullName = QStringLiteral("Coach"),
                                    .role = QStringLiteral("trainer")});
  // Never sent: discarding it removes it from the device.
  test::insert(db, test::RoutineRow{
                       .id = QStringLiteral("refused"), .trainerId = kTrainer, .name = QStringLiteral("Refused"), .pendingSync = 1});
  // This is the routine that must survive, so the routine list is expected to shrink from 2 to 1
  // and keep this id.
  test::insert(db, test::RoutineRow{.id = QStringLiteral("kept"), .trainerId = kTrainer, .name = QStringLiteral("Kept")});
  // The profile is loaded and asserted present before the routine and client stores are loaded for
  // the same trainer id.
  runTask(ctx.auth().loadProfile(kTrainer));
  ASSERT_TRUE(ctx.auth().state().profile.has_value());
  runTask(ctx.routines().loadRoutines(kTrainer));
  runTask(ctx.clients().loadClients(kTrainer));
  // Baseline before the discard: both routines are listed.
  ASSERT_EQ(ctx.routines().state().routines.size(), 2);
  // No relation exists yet, so the client list starts empty; the later expectation of one client
  // depends on this.
  ASSERT_TRUE(ctx.clients().state().clients.empty());
  // A relation that reached the device since the client list was read.
  test::insert(db, test::RelationRow{
                       .id = QStringLiteral("rel-1"), .professionalId = kTrainer, .clientId = QStringLiteral("client-1")});

  // Records the unsent routine as a push failure for table "routines" and row "refused", stamped
  // with the test clock's time. The final check expects the sync status to hold no failures once
  // the discard is done.
  ctx.sync().pushFailures().recordPushFailure(QStringLiteral("routines"), QStringLiteral("refused"),
                                              QStringLiteral("refused"), s.clock->nowMs(), std::nullopt);
  // A shown, sized window gives the pop-up a visible parent for showAbove to place it against.
  QWidget window;
  window.resize(800, 600);
  window.show();
  shell::SyncPopup popup(ctx.syncStatus(), ctx.connectivity(), ctx.clock(), ctx.translator(), &window);
  popup.showAbove(&window);
  // Looks the button up by object name on every call, so a button that only appears after a click,
  // such as the confirm one, is still found.
  const auto button = [&](const char* name) {
    return popup.findChild<QPushButton*>(QString::fromLatin1(name));
  };
  // The discard button is polled for up to 2 seconds instead of being looked up once right after
  // the pop-up is shown.
  ASSERT_TRUE(QTest::qWaitFor([&] { return button("discardButton") != nullptr; }, 2000));
  QTest::mouseClick(button("discardButton"), Qt::LeftButton);
  // Discarding takes two clicks: the first must bring up the confirm button, which is checked
  // before it is clicked.
  ASSERT_NE(button("discardConfirmButton"), nullptr);
  QTest::mouseClick(button("discardConfirmButton"), Qt::LeftButton);

  // Polled for up to 5 seconds because the routine list changes after the click returns, not
  // during it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return ctx.routines().state().routines.size() == 1; }, 5000))
      << "the discarded routine stays in the list";
  EXPECT_EQ(ctx.routines().state().routines.front().id, QStringLiteral("kept"));
  // One client can only come from the relation inserted after the first load, so this proves the
  // client list was read again.
  ASSERT_TRUE(QTest::qWaitFor([&] { return ctx.clients().state().clients.size() == 1; }, 5000))
      << "the client list is read again";
  // The refused row must be gone from the sync status and from the routines table itself, not only
  // from the on-screen list.
  EXPECT_TRUE(ctx.syncStatus().state().failures.isEmpty());
  EXPECT_TRUE(db.select(QStringLiteral("SELECT id FROM routines WHERE id = 'refused'")).empty());
}

}  // namespace

namespace {

// A row the server deleted says so in the pop-up, in the user's language, also when an
// older version parked it with its English text; other refusals keep their table's reason.
TEST(SyncDiscard, ARowDeletedOnTheServerIsExplainedInThePopup) {
  test::ShellContext s;
  shell::AppContext& ctx = *s.ctx;
  ASSERT_TRUE(ctx.database().initializeDatabase());
  db::Database& db = ctx.database().getDb();
  // One parked row per case: table and id form the pop-up's row key, lastError is the stored text,
  // expected is the translation key the reason label must show.
  struct Parked {
    const char* table;
    const char* id;
    const char* lastError;
    const char* expected;
  };
  // Three cases: an error stored as the key itself; an error stored as English text that must
  // still map to the deleted-on-server key; any other error, which falls back to the table's own
  // reason key.
  const Parked parked[] = {
      {"routines", "deleted-now", "coachDesktop.sync.failures.deletedOnServer",
       "coachDesktop.sync.failures.deletedOnServer"},
      {"routine_days", "deleted-before", "Deleted on the server", "coachDesktop.sync.failures.deletedOnServer"},
      {"exercises", "refused", "new row violates row-level security policy",
       "coachDesktop.sync.failures.reason.exercises"},
  };
  // Gives the three rows deadAt values of 1, 2 and 3, so none share a timestamp.
  qint64 at = 1;
  for (const Parked& row : parked)
    test::insert(db, test::DeadLetterRow{.tableName = QString::fromLatin1(row.table),
                                         .rowId = QString::fromLatin1(row.id),
                                         .attempts = 1,
                                         .lastError = QString::fromLatin1(row.lastError),
                                         .deadAt = at++});
  // Spanish is set first, so the labels are built in Spanish. refreshPending makes the status
  // store read the rows that were inserted straight into the database.
  ctx.translator().setLanguage(QStringLiteral("es"));
  ctx.syncStatus().refreshPending();

  QWidget window;
  window.resize(800, 600);
  window.show();
  shell::SyncPopup popup(ctx.syncStatus(), ctx.connectivity(), ctx.clock(), ctx.translator(), &window);
  popup.showAbove(&window);
  // Failure items are found by object name; one is expected per parked row.
  const auto items = popup.findChildren<QFrame*>(QStringLiteral("failureItem"));
  ASSERT_EQ(items.size(), 3);
  for (const Parked& row : parked) {
    SCOPED_TRACE(row.id);
    // The rowKey property is "table/id", for example "routine_days/deleted-before".
    const QString key = QString::fromLatin1(row.table) + QLatin1Char('/') + QString::fromLatin1(row.id);
    QFrame* item = nullptr;
    for (QFrame* candidate : items)
      if (candidate->property("rowKey").toString() == key) item = candidate;
    ASSERT_NE(item, nullptr);
    const auto* reason = item->findChild<QLabel*>(QStringLiteral("failureReasonLabel"));
    ASSERT_NE(reason, nullptr);
    const QString expected = ctx.translator().t(QString::fromLatin1(row.expected));
    EXPECT_NE(expected, QString::fromLatin1(row.expected)) << "the key has a Spanish text";
    EXPECT_EQ(reason->text(), expected);
  }
}

}  // namespace
