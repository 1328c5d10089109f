// Draws the clients screen and the client detail in both schemes, in English, Spanish and
// Italian, online and offline, and saves the pictures under /tmp/clients-shots so the look
// can be checked by eye.
#include <gtest/gtest.h>

#include <QDir>
#include <QTest>
#include <QVBoxLayout>

#include "support/ui/ShellFixture.h"
#include "accounts/AuthStore.h"
#include "clients/ClientDetailScreen.h"
#include "clients/ClientsScreen.h"
#include "i18n/Translator.h"
#include "kit/Theme.h"
#include "kit/Toasts.h"
#include "lib/db/Database.h"
#include "lib/db/LocalDatabase.h"
#include "support/LocalRows.h"
#include "support/RunTask.h"

using namespace novaro;

namespace {

// The folder is created with mkpath before the first save. Saves just overwrite earlier pictures.
const QString kShots = QStringLiteral("/tmp/clients-shots");
const QString kTrainer = QStringLiteral("trainer-1");

// No fixture. The context is local, so every store and the database live only for this test.
TEST(ClientsShots, BothScreensInEveryLanguageSchemeAndConnection) {
  test::ShellContext s;
  // The pinned noon keeps the "days ago" wording in the pictures the same on every run.
  s.clock->set(QDateTime(QDate(2026, 6, 18), QTime(12, 0)));
  ASSERT_TRUE(s.ctx->database().initializeDatabase());
  db::Database& db = s.ctx->database().getDb();
  // Seconds, the unit the seeded timestamps use.
  const qint64 now = s.clock->nowMs() / 1000;
  using test::insert;
  insert(db, test::ProfileRow{.id = kTrainer,
                              .email = QStringLiteral("coach@example.org"),
                              .fullName = QStringLiteral("Marta Rossi"),
                              .role = QStringLiteral("trainer")});
  // One row per relation: relation id, client id, name (null for none), status and invitation
  // time. bo was invited 20 hours back, so its reminder wait shows. cy has no name, so the
  // nameless rendering shows.
  const struct {
    const char* relation;
    const char* id;
    const char* name;
    const char* status;
    qint64 invitedAt;
  } clients[] = {{"r1", "ana", "Ana Ruiz", "active", now - 40 * 86400},
                 {"r2", "bo", "Bo Lind", "pending", now - 20 * 3600},
                 {"r3", "cy", nullptr, "inactive", now - 40 * 86400},
                 {"r4", "di", "Dina Neri", "active", now - 40 * 86400}};
  for (const auto& client : clients) {
    // Each entry becomes a client profile plus its relation to kTrainer. A null name becomes
    // std::nullopt, not an empty string.
    test::insertClient(db, kTrainer,
                       test::ProfileRow{.id = QString::fromLatin1(client.id),
                                        .fullName = client.name ? std::optional<QString>(QString::fromLatin1(client.name))
                                                                : std::nullopt},
                       test::RelationRow{.id = QString::fromLatin1(client.relation),
                                         .status = QString::fromLatin1(client.status),
                                         .invitedAt = client.invitedAt});
  }
  // One active routine assigned to ana and one routine with no client, so the detail screen has
  // both kinds to draw.
  insert(db, test::RoutineRow{.id = QStringLiteral("rt1"), .trainerId = kTrainer, .clientId = QStringLiteral("ana"),
                              .name = QStringLiteral("Strength block"), .isActive = true});
  insert(db, test::RoutineRow{.id = QStringLiteral("rt2"), .trainerId = kTrainer,
                              .name = QStringLiteral("Mobility (backlog)")});
  // Difficulties cycle by i % 3, so the nine logs hold three of each level.
  const char* levels[] = {"easy", "medium", "hard"};
  // Nine logs for ana, one per day back, each one hour before the whole-day mark: i = 0 gives now
  // - 3600 and i = 8 gives now - 694800. Odd i carry a long note, so rows with and without notes
  // are both drawn.
  for (int i = 0; i < 9; ++i) {
    const QString log = QStringLiteral("l%1").arg(i);
    insert(db, test::ExerciseLogRow{
                   .id = log,
                   .clientId = QStringLiteral("ana"),
                   .completedAt = now - i * 86400 - 3600,
                   .difficultyLevel = QString::fromLatin1(levels[i % 3]),
                   .actualSets = 3,
                   .actualReps = QStringLiteral("10"),
                   .actualWeight = QStringLiteral("40 kg"),
                   .notes = i % 2 ? std::optional<QString>(
                                        QStringLiteral("Knee felt a little sore on the last set, lowered the weight"))
                                  : std::nullopt});
    // Three set rows per log, with ids like s4-2, all tied to that log.
    for (int n = 1; n <= 3; ++n)
      insert(db, test::SetLogRow{.id = QStringLiteral("s%1-%2").arg(i).arg(n),
                                 .clientId = QStringLiteral("ana"),
                                 .exerciseLogId = log,
                                 .setNumber = n,
                                 .actualReps = 10,
                                 .actualWeight = QStringLiteral("40 kg")});
  }
  // di's only log is nine days back, so the clients table shows the long-gap adherence state for
  // one client.
  insert(db, test::ExerciseLogRow{.id = QStringLiteral("d1"), .clientId = QStringLiteral("di"),
                                  .completedAt = now - 9 * 86400});
  test::runTask(s.ctx->auth().loadProfile(kTrainer));
  // The clients-shots folder is created before any save in the loop below.
  QDir().mkpath(kShots);

  // 2 schemes × 3 languages × 2 connections give 12 combinations. Each saves one clients picture
  // and one detail picture, 24 files in all.
  for (const bool dark : {false, true}) {
    (dark ? kit::Theme::dark() : kit::Theme::light()).apply(*qApp);
    for (const char* language : {"en", "es", "it"}) {
      s.ctx->translator().setLanguage(QString::fromLatin1(language));
      for (const bool online : {true, false}) {
        s.connectivity->setOnline(online);
        // For example "dark-es-offline", which names both files of this combination.
        const QString suffix = QStringLiteral("%1-%2-%3").arg(dark ? "dark" : "light", language,
                                                              online ? "online" : "offline");
        {
          QWidget host;
          host.resize(1200, 800);
          new kit::Toasts(&host);
          auto* layout = new QVBoxLayout(&host);
          auto* screen = new clients::ClientsScreen(
              clients::ClientsScreenDeps{s.ctx->auth(), s.ctx->clients(), s.ctx->invitations(), s.ctx->inviteLinks(),
                                         s.ctx->database(), s.ctx->connectivity(), s.ctx->translator(),
                                         s.ctx->clock()},
              &host);
          layout->addWidget(screen);
          host.show();
          // Four figures, one per client, so the adherence column is filled before the grab.
          ASSERT_TRUE(QTest::qWaitFor([&] { return screen->adherence().size() == 4; }, 5000));
          // A short wait lets queued paints finish so the picture is not half drawn.
          QTest::qWait(50);
          const QImage shot = host.grab().toImage();
          ASSERT_FALSE(shot.isNull());
          shot.save(kShots + QStringLiteral("/clients-") + suffix + QStringLiteral(".png"));
        }
        {
          QWidget host;
          // Taller than the clients host so more of the detail's log history fits in the picture.
          host.resize(1200, 1100);
          new kit::Toasts(&host);
          auto* layout = new QVBoxLayout(&host);
          clients::ClientDetailDeps deps{s.ctx->auth(), s.ctx->clients(), s.ctx->routines(), s.ctx->exerciseLogs(),
                                         s.ctx->database(), s.ctx->backend(), s.ctx->settings(),
                                         s.ctx->translator(), s.ctx->clock()};
          auto* screen = new clients::ClientDetailScreen(deps, QStringLiteral("ana"), &host);
          layout->addWidget(screen);
          host.show();
          // Waits until the logs have loaded at least once and nutrition has left Loading. The 15
          // s limit is the longest wait in this file.
          ASSERT_TRUE(QTest::qWaitFor(
              [&] {
                return screen->logsLoadedOnce() &&
                       screen->nutrition().kind != clients::NutritionViewState::Kind::Loading;
              },
              15000));
          QTest::qWait(50);
          const QImage shot = host.grab().toImage();
          ASSERT_FALSE(shot.isNull());
          shot.save(kShots + QStringLiteral("/detail-") + suffix + QStringLiteral(".png"));
        }
      }
    }
  }
  // Theme and language are applied to the application, not to a widget, so they are set back to
  // light and English for whatever runs next.
  kit::Theme::light().apply(*qApp);
  s.ctx->translator().setLanguage(QStringLiteral("en"));
}

}  // namespace
