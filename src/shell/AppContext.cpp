#include "shell/AppContext.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QStandardPaths>

#include "accounts/AuthStore.h"
#include "accounts/BrowserSignIn.h"
#include "accounts/TrainerGate.h"
#include "clients/ClientStore.h"
#include "clients/ExerciseLogStore.h"
#include "clients/InvitationStore.h"
#include "clients/InviteActions.h"
#include "clients/InviteLinkStore.h"
#include "clients/companion_links.h"
#include "clients/store_resets.h"
#include "i18n/Translator.h"
#include "lib/backend/FileCredentialStore.h"
#include "lib/backend/KeychainCredentialStore.h"
#include "lib/backend/SupabaseClient.h"
#include "lib/db/LocalDatabase.h"
#include "lib/sync/SupabaseSyncBackend.h"
#include "lib/sync/SyncService.h"
#include "lib/sync/SyncStatusStore.h"
#include "lib/util/Clock.h"
#include "lib/util/KeyValueStore.h"
#include "lib/util/Logging.h"
#include "lib/util/NetworkConnectivity.h"
#include "notifications/FreedesktopNotifier.h"
#include "notifications/InboxStore.h"
#include "notifications/LiveChannel.h"
#include "notifications/ToastPresenter.h"
#include "notifications/Notifier.h"
#include "shell/AppearanceStore.h"
#include "shell/CrashReporter.h"
#include "shell/DeepLinkHub.h"
#include "shell/FixedSchemeSource.h"
#include "shell/PortalSchemeSource.h"
#include "shell/WindowRegistry.h"
#include "shell/TrayMessageNotifier.h"
#include "shell/app_identity.h"
#include "routines/RoutineStore.h"

namespace novaro::shell {

namespace {

QString resolveDataDirectory(const QString& requested) {
  QString folder = requested.isEmpty()
                       ? QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
                       : QDir(requested).absolutePath();
  QDir().mkpath(folder);
  return folder;
}

}  // namespace

AppContext::AppContext(AppContextOptions options) {
  // First, so that everything after it can report.
  CrashReporterSettings crashSettings = CrashReporterSettings::fromBuild();
  if (options.crashDsn) crashSettings.dsn = *options.crashDsn;
  m_crashReporter = std::make_unique<CrashReporter>(crashSettings);

  const bool ownFolder = !options.dataDirectory.isEmpty();
  m_dataDirectory = resolveDataDirectory(options.dataDirectory);

  m_settings = std::make_unique<KeyValueStore>(
      ownFolder ? m_dataDirectory + QStringLiteral("/local-storage.json") : QString());
  m_clock = options.clock ? std::move(options.clock) : std::make_unique<SystemClock>();
  m_connectivity = options.connectivity ? std::move(options.connectivity)
                                        : std::make_unique<NetworkConnectivity>();
  m_database = std::make_unique<db::LocalDatabase>(m_dataDirectory + QStringLiteral("/corvia.db"), *m_clock);

  if (options.credentials) {
    m_credentials = std::move(options.credentials);
  } else if (ownFolder) {
    // A development data folder keeps its session apart from the installed program's.
    const QByteArray tag =
        QCryptographicHash::hash(m_dataDirectory.toUtf8(), QCryptographicHash::Sha256).toHex().left(12);
    m_credentials = std::make_unique<backend::KeychainCredentialStore>(
        kApplicationId + u'.' + QString::fromLatin1(tag), m_dataDirectory + QStringLiteral("/credentials"));
  } else {
    m_credentials = std::make_unique<backend::KeychainCredentialStore>(
        kApplicationId, backend::FileCredentialStore::defaultDirectory());
  }

  const backend::BackendConfig config = options.backend ? *options.backend : backend::BackendConfig::fromEnvironment();
  m_backend = std::make_unique<backend::SupabaseClient>(config, *m_clock, m_credentials.get());
  m_syncBackend = std::make_unique<sync::SupabaseSyncBackend>(*m_backend);
  db::LocalDatabase* database = m_database.get();
  m_sync = std::make_unique<sync::SyncService>(
      *m_syncBackend, [database]() -> db::Database& { return database->getDb(); }, *m_connectivity, *m_clock,
      options.syncSettings);
  m_syncStatus = std::make_unique<sync::SyncStatusStore>(*m_sync);
  m_inbox = std::make_unique<notifications::InboxStore>(
      [database]() -> db::Database& { return database->getDb(); }, *m_clock);
  m_auth = std::make_unique<accounts::AuthStore>(*m_backend, *m_database, *m_sync, *m_inbox, *m_settings,
                                                 *m_connectivity, *m_clock);
  m_trainerGate = std::make_unique<accounts::TrainerGate>(*m_auth, *m_backend);
  // Reports name the signed-in user by id only, or nobody.
  accounts::AuthStore* auth = m_auth.get();
  CrashReporter* reporter = m_crashReporter.get();
  QObject::connect(auth, &accounts::AuthStore::changed, reporter, [auth, reporter] {
    const auto& user = auth->state().user;
    reporter->setUser(user ? std::optional<QString>(user->id) : std::nullopt);
  });

  m_translator = std::make_unique<i18n::Translator>();
  if (options.systemScheme) {
    m_systemScheme = std::move(options.systemScheme);
  } else {
#if defined(Q_OS_LINUX)
    m_systemScheme = std::make_unique<PortalSchemeSource>();
#else
    m_systemScheme = std::make_unique<FixedSchemeSource>();  // no answer: "system" counts as dark
#endif
  }
  const QString languageTag =
      options.platformLanguageTag.isEmpty() ? QLocale::system().bcp47Name() : options.platformLanguageTag;
  m_appearance = std::make_unique<AppearanceStore>(*m_settings, *m_translator, *m_systemScheme, languageTag);

  if (options.notifier) {
    m_notifier = std::move(options.notifier);
  } else if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
    m_notifier = std::make_unique<notifications::FreedesktopNotifier>(QStringLiteral("Novaro Coach"));
  } else {
    // No notification service: balloon messages of the tray icon, once main attaches it.
    auto notifier = std::make_unique<TrayMessageNotifier>();
    m_trayNotifier = notifier.get();
    m_notifier = std::move(notifier);
  }
  m_deepLinks = std::make_unique<DeepLinkHub>();
  m_windows = std::make_unique<WindowRegistry>();
  // The feed and packages live on another host than the backend; the updater has its own access.
  m_updateNetwork = std::make_unique<QNetworkAccessManager>();
  m_updater = std::make_unique<UpdateClient>(*m_updateNetwork,
                                             options.updater ? *options.updater : UpdaterSettings::fromBuild());
  m_urlOpener = options.urlOpener ? std::move(options.urlOpener)
                                  : UrlOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); });
  m_browserSignIn = std::make_unique<accounts::BrowserSignIn>(*m_backend, *m_clock, *m_deepLinks,
                                                              [this](const QUrl& url) { openExternalUrl(url); });

  m_clients = std::make_unique<clients::ClientStore>(*m_database);
  m_invitations = std::make_unique<clients::InvitationStore>(*m_backend, *m_database, *m_sync, *m_clock);
  i18n::Translator* translator = m_translator.get();
  m_inviteActions = std::make_unique<clients::InviteActions>(*m_backend, *m_connectivity, *m_clock,
                                                             [translator] { return translator->language(); });
  m_inviteLinks = std::make_unique<clients::InviteLinkStore>(*m_inviteActions, *m_clock);
  m_exerciseLogs = std::make_unique<clients::ExerciseLogStore>(*m_database);
  m_routines = std::make_unique<routines::RoutineStore>(*m_database, *m_sync, *m_backend, *m_clock);
  clients::registerStoreResets(*m_auth, *m_clients, *m_invitations, *m_inviteLinks);
  clients::ExerciseLogStore* logs = m_exerciseLogs.get();
  routines::RoutineStore* routineStore = m_routines.get();
  m_auth->addResetHook([logs] { logs->reset(); });
  m_auth->addResetHook([routineStore] { routineStore->reset(); });

  // The live channel listens only for a signed-in trainer's own profile.
  m_toasts = std::make_unique<notifications::ToastPresenter>(*m_notifier);
  m_liveChannel = std::make_unique<notifications::LiveChannel>(
      *m_backend, *m_inbox, *m_toasts, [translator] { return translator->current(); }, *m_clock);
  notifications::LiveChannel* live = m_liveChannel.get();
  QObject::connect(auth, &accounts::AuthStore::changed, live, [auth, live] {
    const auto& profile = auth->state().profile;
    const bool trainer = auth->state().user && profile && profile->isTrainer();
    live->setUser(trainer ? std::optional<QString>(profile->id) : std::nullopt);
  });
}

// Members go in reverse order: stores before the services they hold references to.
AppContext::~AppContext() = default;

void AppContext::reportError(const std::exception& error) { m_crashReporter->captureException(error, false); }

bool AppContext::isExternalLinkScheme(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == u"http" || scheme == u"https" || scheme == u"mailto" || scheme == u"tel");
}

bool AppContext::openExternalUrl(const QUrl& url) {
  if (!isExternalLinkScheme(url)) {
    qCWarning(log::errors) << "refused to open a link of scheme" << url.scheme();
    return false;
  }
  return m_urlOpener(url);
}

bool AppContext::openLocalPath(const QString& path) {
  if (path.isEmpty()) return false;
  return m_urlOpener(QUrl::fromLocalFile(path));
}

bool AppContext::openCompanionApp(const QUrl& url) {
  if (url != clients::companionAppUrl()) {
    qCWarning(log::errors) << "refused to open a link of scheme" << url.scheme();
    return false;
  }
  return m_urlOpener(url);
}

QString AppContext::t(const QString& key) const { return m_translator->t(key); }

}  // namespace novaro::shell
