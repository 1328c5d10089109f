// The settings screen with real clicks and typing against the local backend: section
// order, profile edit, the avatar chooser, the password form, a notification switch,
// language and theme choices, legal links, the sync box and the deletion guard. Pictures
// of the screen in both schemes and three languages go to /tmp/shots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "BackendHttp.h"
#include "LocalBackendProcess.h"
#include "accounts/AuthStore.h"
#include "accounts/SettingsPanel.h"
#include "accounts/SettingsScreen.h"
#include "core/PgCluster.h"
#include "core/PgConnection.h"
#include "i18n/Translator.h"
#include "kit/Button.h"
#include "kit/Input.h"
#include "kit/PasswordInput.h"
#include "kit/Switch.h"
#include "lib/backend/MemoryCredentialStore.h"
#include "lib/backend/SupabaseClient.h"
#include "lib/db/Database.h"
#include "lib/db/LocalDatabase.h"
#include "lib/sync/SyncBackend.h"
#include "lib/sync/SyncService.h"
#include "lib/sync/SyncStatusStore.h"
#include "lib/util/Clock.h"
#include "lib/util/KeyValueStore.h"
#include "lib/util/ManualConnectivity.h"
#include "lib/util/Version.h"
#include "notifications/InboxStore.h"
#include "desktop/AppearanceStore.h"
#include "desktop/FixedSchemeSource.h"
#include "shell/theme_follower.h"
#include "support/QuietSyncBackend.h"
#include "support/LocalRows.h"
#include "support/RunTask.h"

using novaro::test::QuietSyncBackend;
using namespace novaro;
using novaro::accounts::SettingsScreen;
using novaro::accounts::SettingsSection;
using novaro::test::BackendHttp;
using novaro::test::LocalBackendProcess;
using novaro::test::runTask;

namespace {

const QString kPassword = QStringLiteral("secret-pass");
const QString kEmail = QStringLiteral("ana@example.org");

struct App {
  App(const LocalBackendProcess& backend, ManualClock& clock, ManualConnectivity& connectivity, const QString& folder)
      : client(backend::BackendConfig{QUrl(backend.url()), QString::fromLatin1(backend.anonKey())}, clock, &credentials),
        database(folder + QStringLiteral("/corvia.db"), clock),
        settings(folder + QStringLiteral("/local-storage.json")),
        sync(syncBackend, [this]() -> db::Database& { return database.getDb(); }, connectivity, clock),
        syncStatus(sync),
        inbox([this]() -> db::Database& { return database.getDb(); }, clock),
        auth(client, database, sync, inbox, settings, connectivity, clock),
        appearance(settings, translator, scheme, QStringLiteral("en-US")) {}

  backend::MemoryCredentialStore credentials;
  QuietSyncBackend syncBackend;
  backend::SupabaseClient client;
  db::LocalDatabase database;
  KeyValueStore settings;
  sync::SyncService sync;
  sync::SyncStatusStore syncStatus;
  notifications::InboxStore inbox;
  accounts::AuthStore auth;
  i18n::Translator translator;
  desktop::FixedSchemeSource scheme{false};
  desktop::AppearanceStore appearance;
};

template <typename T>
T* find(QWidget* root, const char* name) {
  T* widget = root->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

void click(QAbstractButton* button) {
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

void type(kit::Input* input, const QString& text) {
  ASSERT_NE(input, nullptr);
  input->lineEdit()->setFocus();
  input->lineEdit()->selectAll();
  QTest::keyClick(input->lineEdit(), Qt::Key_Backspace);
  QTest::keyClicks(input->lineEdit(), text);
}

class SettingsScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!backend.start()) {
      if (backend.unavailable()) GTEST_SKIP() << backend.error().toStdString();
      FAIL() << backend.error().toStdString();
    }
    userId = createAccount();
    app = std::make_unique<App>(backend, clock, connectivity, folder.path());
    shell::followAppearance(app->appearance, *qApp);
    app->appearance.setTheme(desktop::ThemeMode::Light);
    runTask(app->auth.initialize());
    runTask(app->auth.signIn(kEmail, kPassword));
    ASSERT_TRUE(QTest::qWaitFor([&] { return profile() && !profile()->columns.isEmpty(); }, 10000));
  }

  void TearDown() override { screen.reset(); }

  const std::optional<accounts::AuthProfile>& profile() const { return app->auth.state().profile; }

  void show(std::function<QString(QWidget*)> chooser = {}) {
    accounts::SettingsDeps deps{app->auth,
                                app->client,
                                app->syncStatus,
                                app->appearance,
                                app->database,
                                connectivity,
                                app->translator,
                                clock,
                                [this](const QUrl& url) {
                                  opened.append(url);
                                  return true;
                                },
                                std::move(chooser),
                                QStringLiteral("Win32"),
                                QStringLiteral("https://site.example/")};
    screen = std::make_unique<SettingsScreen>(std::move(deps));
    screen->resize(1000, 800);
    screen->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
  }

  QString createAccount() {
    const auto reply = BackendHttp(backend.url())
                           .signUp(backend.anonKey(), kEmail, kPassword, QStringLiteral("Ana Ruiz"),
                                   QStringLiteral("trainer"));
    EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
    return reply.json().value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();
  }

  QString backendValue(const QString& sql) {
    local::PgConnection pg(local::conninfoFor(qEnvironmentVariable("NOVARO_TEST_PGHOST"), backend.database()));
    const auto result = pg.exec(sql, {userId});
    return result.rows() == 0 || result.isNull(0, 0) ? QString() : result.text(0, 0);
  }

  QString writeFile(const QString& name, const QByteArray& bytes) {
    const QString path = folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  // The whole screen as it would scroll inside the frame.
  void shoot(const QString& name) {
    QScrollArea area;
    area.setWidgetResizable(true);
    area.setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("shotPage"));
    page->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->addWidget(screen.release());
    area.setWidget(page);
    area.resize(1200, 800);
    area.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&area));
    const int height = page->sizeHint().height();
    area.resize(1200, std::max(800, height));
    QCoreApplication::processEvents();
    QDir().mkpath(QStringLiteral("/tmp/shots"));
    EXPECT_TRUE(page->grab().save(QStringLiteral("/tmp/shots/settings-") + name + QStringLiteral(".png")));
  }

  LocalBackendProcess backend;
  QTemporaryDir folder;
  ManualClock clock{QDateTime::currentMSecsSinceEpoch()};
  ManualConnectivity connectivity{true};
  std::unique_ptr<App> app;
  std::unique_ptr<SettingsScreen> screen;
  QList<QUrl> opened;
  QString userId;
};

TEST_F(SettingsScreenTest, SectionsInTheirFixedOrderWithTitles) {
  show();
  EXPECT_EQ(screen->sections(),
            QList<SettingsSection>({SettingsSection::Profile, SettingsSection::Security, SettingsSection::Notifications,
                                    SettingsSection::Language, SettingsSection::Appearance,
                                    SettingsSection::KeyboardShortcuts, SettingsSection::Sync, SettingsSection::Legal,
                                    SettingsSection::About, SettingsSection::DangerZone}));
  QStringList titles;
  for (const SettingsSection section : screen->sections()) titles << screen->panel(section)->titleLabel()->text();
  EXPECT_EQ(titles, QStringList({"Profile", "Change password", "Notifications", "Language", "Appearance",
                                 "Keyboard Shortcuts", "Sync", "Legal", "About", "Danger zone"}));
  // Panels are laid out top to bottom in that order.
  int previous = -1;
  for (const SettingsSection section : screen->sections()) {
    const int y = screen->panel(section)->mapTo(screen.get(), QPoint(0, 0)).y();
    EXPECT_GT(y, previous);
    previous = y;
  }
  // The same version string as --version prints.
  EXPECT_EQ(find<QLabel>(screen.get(), "versionLabel")->text(),
            QStringLiteral("Version ") + novaro::util::applicationVersion());
  EXPECT_EQ(find<QLabel>(screen.get(), "fullNameValueLabel")->text(), QStringLiteral("Ana Ruiz"));
  EXPECT_EQ(find<QLabel>(screen.get(), "phoneValueLabel")->text(), QStringLiteral("—"));
  EXPECT_EQ(find<QLabel>(screen.get(), "lastSyncValueLabel")->text(), QStringLiteral("—"));
  const auto caps = screen->findChildren<QLabel*>(QStringLiteral("keyCapLabel"));
  ASSERT_EQ(caps.size(), 6);
  EXPECT_EQ(caps[0]->text(), QStringLiteral("Ctrl"));
  EXPECT_EQ(caps[1]->text(), QStringLiteral("N"));
}

TEST_F(SettingsScreenTest, EditingTheProfileSavesAndShowsTheResult) {
  show();
  click(find<kit::Button>(screen.get(), "editProfileButton"));
  auto* name = find<kit::Input>(screen.get(), "fullNameInput");
  ASSERT_TRUE(name->isVisible());
  type(name, QStringLiteral("Ana Maria"));
  type(find<kit::Input>(screen.get(), "phoneInput"), QStringLiteral(" +34 600 111 222 "));
  click(find<kit::Button>(screen.get(), "saveProfileButton"));
  auto* message = find<QLabel>(screen.get(), "profileMessageLabel");
  ASSERT_TRUE(QTest::qWaitFor([&] { return message->isVisible(); }, 10000));
  EXPECT_EQ(message->text(), QStringLiteral("Profile updated successfully"));
  EXPECT_FALSE(name->isVisible()) << "back to the read-only view";
  EXPECT_EQ(find<QLabel>(screen.get(), "fullNameValueLabel")->text(), QStringLiteral("Ana Maria"));
  EXPECT_EQ(backendValue(QStringLiteral("select phone from public.profiles where id = $1")),
            QStringLiteral("+34 600 111 222"));

  // Cancel drops what was typed.
  click(find<kit::Button>(screen.get(), "editProfileButton"));
  type(name, QStringLiteral("Somebody Else"));
  click(find<kit::Button>(screen.get(), "cancelEditButton"));
  EXPECT_EQ(find<QLabel>(screen.get(), "fullNameValueLabel")->text(), QStringLiteral("Ana Maria"));
  EXPECT_FALSE(message->isVisible());
  click(find<kit::Button>(screen.get(), "editProfileButton"));
  EXPECT_EQ(name->lineEdit()->text(), QStringLiteral("Ana Maria"));
}

TEST_F(SettingsScreenTest, AvatarChooserRefusesAGifAndUploadsAPng) {
  QString next;
  show([&next](QWidget*) { return next; });
  auto* upload = find<kit::Button>(screen.get(), "uploadAvatarButton");
  auto* remove = find<kit::Button>(screen.get(), "removeAvatarButton");
  auto* error = find<QLabel>(screen.get(), "avatarErrorLabel");
  EXPECT_FALSE(remove->isVisible());

  next = writeFile(QStringLiteral("cat.gif"), QByteArray("GIF89a") + QByteArray(64, 'g'));
  click(upload);
  ASSERT_TRUE(QTest::qWaitFor([&] { return error->isVisible(); }, 5000));
  EXPECT_EQ(error->text(), QStringLiteral("Use PNG, JPG, or WebP."));

  next = writeFile(QStringLiteral("me.png"), QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, 'p'));
  click(upload);
  ASSERT_TRUE(QTest::qWaitFor([&] { return remove->isVisible(); }, 10000));
  EXPECT_FALSE(error->isVisible());
  EXPECT_TRUE(profile()->avatarUrl->contains(QStringLiteral("/avatar.png?v=")));

  click(remove);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !remove->isVisible(); }, 10000));
  EXPECT_EQ(profile()->avatarUrl, std::nullopt);

  // Offline: both controls are off and say why.
  connectivity.setOnline(false);
  EXPECT_FALSE(upload->isEnabled());
  EXPECT_TRUE(find<QLabel>(screen.get(), "avatarOfflineLabel")->isVisible());
}

TEST_F(SettingsScreenTest, PasswordFormNeedsEveryFieldAndRefusesAWrongCurrentPassword) {
  show();
  auto* submit = find<kit::Button>(screen.get(), "changePasswordButton");
  EXPECT_FALSE(submit->isEnabled());
  type(find<kit::PasswordInput>(screen.get(), "currentPasswordInput"), QStringLiteral("not-my-pass"));
  type(find<kit::PasswordInput>(screen.get(), "newPasswordInput"), QStringLiteral("brand-new-pass"));
  EXPECT_FALSE(submit->isEnabled());
  type(find<kit::PasswordInput>(screen.get(), "confirmPasswordInput"), QStringLiteral("brand-new-pass"));
  EXPECT_TRUE(submit->isEnabled());
  click(submit);
  auto* error = find<QLabel>(screen.get(), "passwordErrorLabel");
  ASSERT_TRUE(QTest::qWaitFor([&] { return error->isVisible(); }, 10000));
  EXPECT_EQ(error->text(), QStringLiteral("Something went wrong. Please try again."));
  EXPECT_FALSE(find<QLabel>(screen.get(), "passwordSuccessLabel")->isVisible());

  // A mismatch is caught before anything is sent.
  type(find<kit::PasswordInput>(screen.get(), "confirmPasswordInput"), QStringLiteral("brand-new-pasz"));
  click(submit);
  ASSERT_TRUE(QTest::qWaitFor([&] { return error->text() == QStringLiteral("Passwords don't match."); }, 5000));

  connectivity.setOnline(false);
  EXPECT_FALSE(submit->isEnabled());
  EXPECT_TRUE(find<QLabel>(screen.get(), "passwordOfflineLabel")->isVisible());
}

TEST_F(SettingsScreenTest, ASwitchSavesOnlyItsKey) {
  show();
  auto* marketing = find<kit::Switch>(screen.get(), "email_marketingSwitch");
  auto* completed = find<kit::Switch>(screen.get(), "client_completed_workoutSwitch");
  EXPECT_FALSE(marketing->isChecked()) << "product mails default to off";
  EXPECT_TRUE(completed->isChecked());
  click(completed);
  EXPECT_FALSE(completed->isChecked()) << "shown at once";
  auto* status = find<QLabel>(screen.get(), "notificationsStatusLabel");
  ASSERT_TRUE(QTest::qWaitFor([&] { return status->isVisible(); }, 10000));
  EXPECT_EQ(status->text(), QStringLiteral("Preferences saved."));
  EXPECT_EQ(backendValue(QStringLiteral("select notification_prefs::text from public.profiles where id = $1")),
            QStringLiteral("{\"client_completed_workout\": false}"));
  EXPECT_TRUE(completed->isEnabled());
}

TEST_F(SettingsScreenTest, LanguageThemeAndLegalLinks) {
  show();
  click(find<kit::Button>(screen.get(), "esLanguageButton"));
  EXPECT_EQ(app->appearance.state().language, QStringLiteral("es"));
  EXPECT_EQ(app->settings.value(QStringLiteral("corvia-language")), QStringLiteral("es"));
  EXPECT_EQ(find<QLabel>(screen.get(), "settingsTitleLabel")->text(), app->translator.t(QStringLiteral("settings.title")));
  EXPECT_NE(find<QLabel>(screen.get(), "settingsTitleLabel")->text(), QStringLiteral("Settings"));
  EXPECT_TRUE(find<kit::Button>(screen.get(), "esLanguageButton")->isChecked());
  EXPECT_FALSE(find<kit::Button>(screen.get(), "enLanguageButton")->isChecked());

  click(find<kit::Button>(screen.get(), "privacyPolicyButton"));
  click(find<kit::Button>(screen.get(), "itLanguageButton"));
  click(find<kit::Button>(screen.get(), "termsOfServiceButton"));
  EXPECT_EQ(opened, QList<QUrl>({QUrl(QStringLiteral("https://site.example/privacy")),
                                 QUrl(QStringLiteral("https://site.example/it/terms"))}));

  click(find<kit::Button>(screen.get(), "darkThemeButton"));
  EXPECT_EQ(app->appearance.state().theme, desktop::ThemeMode::Dark);
  EXPECT_TRUE(find<kit::Button>(screen.get(), "darkThemeButton")->isChecked());
  click(find<kit::Button>(screen.get(), "systemThemeButton"));
  EXPECT_EQ(app->settings.value(QStringLiteral("corvia-theme")), QStringLiteral("system"));
}

TEST_F(SettingsScreenTest, GivenUpChangesShowTheirBoxAndRefusedPushesTheirCount) {
  test::insert(app->database.getDb(), test::RoutineRow{.id = QStringLiteral("r1"),
                                                       .trainerId = userId,
                                                       .name = QStringLiteral("Push"),
                                                       .pendingSync = 1});
  app->sync.store().deadLetterRow(QStringLiteral("routines"), QStringLiteral("r1"), QStringLiteral("refused"));
  app->syncStatus.refreshPending();
  show();
  auto* box = find<QFrame>(screen.get(), "deadLetterBox");
  ASSERT_TRUE(QTest::qWaitFor([&] { return box->isVisible(); }, 5000));
  EXPECT_TRUE(find<QLabel>(screen.get(), "deadLetterLabel")->text().startsWith(QStringLiteral("1 change was given up on")));
  EXPECT_TRUE(find<kit::Button>(screen.get(), "retryDeadLetteredButton")->isEnabled());
  click(find<kit::Button>(screen.get(), "retryDeadLetteredButton"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !box->isVisible(); }, 10000));
}

TEST_F(SettingsScreenTest, DeletionNeedsTheWordAndAConnection) {
  show();
  auto* confirm = find<kit::Input>(screen.get(), "deleteConfirmInput");
  auto* button = find<kit::Button>(screen.get(), "deleteAccountButton");
  EXPECT_EQ(confirm->lineEdit()->placeholderText(), QStringLiteral("DELETE"));
  const struct {
    const char* typed;
    bool enabled;
  } cases[] = {{"DELET", false}, {"delete ", true}, {"  DeLeTe", true}, {"deleted", false}};
  for (const auto& c : cases) {
    type(confirm, QString::fromLatin1(c.typed));
    EXPECT_EQ(button->isEnabled(), c.enabled) << c.typed;
  }
  type(confirm, QStringLiteral("delete"));
  connectivity.setOnline(false);
  EXPECT_FALSE(button->isEnabled());
  EXPECT_TRUE(find<QLabel>(screen.get(), "deleteAccountOfflineLabel")->isVisible());
  connectivity.setOnline(true);
  EXPECT_TRUE(button->isEnabled());

  // The only owner of a gym is told to hand it over; nothing is deleted.
  local::PgConnection pg(local::conninfoFor(qEnvironmentVariable("NOVARO_TEST_PGHOST"), backend.database()));
  pg.exec(QStringLiteral("insert into public.gyms (name, created_by) values ('North Gym', $1)"), {userId});
  click(button);
  auto* error = find<QLabel>(screen.get(), "deleteAccountErrorLabel");
  ASSERT_TRUE(QTest::qWaitFor([&] { return error->isVisible(); }, 10000));
  EXPECT_EQ(error->text(), QStringLiteral("You're the only owner of one or more gyms. Transfer or close them before deleting your account."));
  EXPECT_TRUE(app->auth.state().isAuthenticated);
}

TEST_F(SettingsScreenTest, Pictures) {
  const struct {
    const char* language;
    desktop::ThemeMode theme;
    const char* name;
  } shots[] = {{"en", desktop::ThemeMode::Light, "en-light"}, {"en", desktop::ThemeMode::Dark, "en-dark"},
               {"es", desktop::ThemeMode::Light, "es-light"}, {"es", desktop::ThemeMode::Dark, "es-dark"},
               {"it", desktop::ThemeMode::Light, "it-light"}, {"it", desktop::ThemeMode::Dark, "it-dark"}};
  for (const auto& s : shots) {
    app->appearance.setLanguage(QString::fromLatin1(s.language));
    app->appearance.setTheme(s.theme);
    show();
    shoot(QString::fromLatin1(s.name));
  }

  // Offline, with a change given up on and the profile form open.
  test::insert(app->database.getDb(), test::RoutineRow{.id = QStringLiteral("r1"),
                                                       .trainerId = userId,
                                                       .name = QStringLiteral("Push"),
                                                       .pendingSync = 1});
  app->sync.store().deadLetterRow(QStringLiteral("routines"), QStringLiteral("r1"), QStringLiteral("refused"));
  app->syncStatus.refreshPending();
  connectivity.setOnline(false);
  for (const auto theme : {desktop::ThemeMode::Light, desktop::ThemeMode::Dark}) {
    app->appearance.setLanguage(QStringLiteral("en"));
    app->appearance.setTheme(theme);
    show();
    click(find<kit::Button>(screen.get(), "editProfileButton"));
    shoot(theme == desktop::ThemeMode::Light ? QStringLiteral("en-light-offline") : QStringLiteral("en-dark-offline"));
  }
}

}  // namespace
