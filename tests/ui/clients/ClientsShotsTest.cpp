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
#include "support/RunTask.h"

using namespace novaro;

namespace {

const QString kShots = QStringLiteral("/tmp/clients-shots");
const QString kTrainer = QStringLiteral("trainer-1");

TEST(ClientsShots, BothScreensInEveryLanguageSchemeAndConnection) {
  test::ShellContext s;
  s.clock->set(QDateTime(QDate(2026, 6, 18), QTime(12, 0)));
  ASSERT_TRUE(s.ctx->database().initializeDatabase());
  db::Database& db = s.ctx->database().getDb();
  const qint64 now = s.clock->nowMs() / 1000;
  db.execute(QStringLiteral("INSERT INTO profiles (id, email, full_name, role, created_at) VALUES "
                            "('trainer-1', 'coach@example.org', 'Marta Rossi', 'trainer', 1), "
                            "('ana', 'ana@example.org', 'Ana Ruiz', 'client', 1), "
                            "('bo', 'bo@example.org', 'Bo Lind', 'client', 1), "
                            "('cy', 'cy@example.org', NULL, 'client', 1), "
                            "('di', 'di@example.org', 'Dina Neri', 'client', 1)"));
  db.execute(QStringLiteral("INSERT INTO professional_clients (id, professional_id, client_id, status, invited_at) "
                            "VALUES ('r1', 'trainer-1', 'ana', 'active', ?1), ('r2', 'trainer-1', 'bo', 'pending', ?2), "
                            "('r3', 'trainer-1', 'cy', 'inactive', ?1), ('r4', 'trainer-1', 'di', 'active', ?1)"),
             {QVariant(now - 40 * 86400), QVariant(now - 20 * 3600)});
  db.execute(QStringLiteral("INSERT INTO routines (id, trainer_id, client_id, name, is_active, created_at, updated_at) "
                            "VALUES ('rt1', 'trainer-1', 'ana', 'Strength block', 1, 1, 1), "
                            "('rt2', 'trainer-1', NULL, 'Mobility (backlog)', 0, 1, 1)"));
  const char* levels[] = {"easy", "medium", "hard"};
  for (int i = 0; i < 9; ++i) {
    db.execute(QStringLiteral("INSERT INTO exercise_logs (id, client_id, completed_at, difficulty_level, actual_sets, "
                              "actual_reps, actual_weight, notes) VALUES (?, 'ana', ?, ?, 3, '10', '40 kg', ?)"),
               {QVariant(QStringLiteral("l%1").arg(i)), QVariant(now - i * 86400 - 3600),
                QVariant(QString::fromLatin1(levels[i % 3])),
                i % 2 ? QVariant(QStringLiteral("Knee felt a little sore on the last set, lowered the weight"))
                      : QVariant()});
    for (int n = 1; n <= 3; ++n)
      db.execute(QStringLiteral("INSERT INTO exercise_set_logs (id, client_id, exercise_log_id, set_number, "
                                "actual_reps, actual_weight, logged_at) VALUES (?, 'ana', ?, ?, 10, '40 kg', 1)"),
                 {QVariant(QStringLiteral("s%1-%2").arg(i).arg(n)), QVariant(QStringLiteral("l%1").arg(i)), QVariant(n)});
  }
  db.execute(QStringLiteral("INSERT INTO exercise_logs (id, client_id, completed_at, difficulty_level) "
                            "VALUES ('d1', 'di', ?, 'medium')"),
             {QVariant(now - 9 * 86400)});
  test::runTask(s.ctx->auth().loadProfile(kTrainer));
  QDir().mkpath(kShots);

  for (const bool dark : {false, true}) {
    (dark ? kit::Theme::dark() : kit::Theme::light()).apply(*qApp);
    for (const char* language : {"en", "es", "it"}) {
      s.ctx->translator().setLanguage(QString::fromLatin1(language));
      for (const bool online : {true, false}) {
        s.connectivity->setOnline(online);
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
          ASSERT_TRUE(QTest::qWaitFor([&] { return screen->adherence().size() == 4; }, 5000));
          QTest::qWait(50);
          const QImage shot = host.grab().toImage();
          ASSERT_FALSE(shot.isNull());
          shot.save(kShots + QStringLiteral("/clients-") + suffix + QStringLiteral(".png"));
        }
        {
          QWidget host;
          host.resize(1200, 1100);
          new kit::Toasts(&host);
          auto* layout = new QVBoxLayout(&host);
          clients::ClientDetailDeps deps{s.ctx->auth(), s.ctx->clients(), s.ctx->routines(), s.ctx->exerciseLogs(),
                                         s.ctx->database(), s.ctx->backend(), s.ctx->settings(),
                                         s.ctx->translator(), s.ctx->clock()};
          auto* screen = new clients::ClientDetailScreen(deps, QStringLiteral("ana"), &host);
          layout->addWidget(screen);
          host.show();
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
  kit::Theme::light().apply(*qApp);
  s.ctx->translator().setLanguage(QStringLiteral("en"));
}

}  // namespace
