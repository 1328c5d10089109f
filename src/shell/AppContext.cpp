/*
 * Builds the program's object graph in one constructor: the crash reporter first, then the data
 * folder, settings, clock, connectivity and database, then the backend and sync services, and
 * finally the account, appearance, notification, client and routine stores. Each part receives
 * references to parts built before it. Any part supplied in the options replaces its default,
 * which is how tests swap in their own clock, credentials or notifier. Beyond construction, the
 * file wires signals between parts: account changes go to the crash reporter and the live channel,
 * and sync state goes to breadcrumbs. It also guards the three ways of opening an address outside
 * the program.
 */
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
#include "lib/util/Detached.h"
#include "lib/util/KeyValueStore.h"
#include "lib/util/private_files.h"
#include "lib/util/Logging.h"
#include "lib/util/NetworkConnectivity.h"
#include "notifications/FreedesktopNotifier.h"
#include "notifications/InboxStore.h"
#include "notifications/LiveChannel.h"
#include "notifications/ToastPresenter.h"
#include "notifications/Notifier.h"
#include "desktop/AppearanceStore.h"
#include "shell/CrashReporter.h"
#include "desktop/DeepLinkHub.h"
#include "desktop/FixedSchemeSource.h"
#include "desktop/PortalSchemeSource.h"
#include "shell/WindowRegistry.h"
#include "shell/TrayMessageNotifier.h"
#include "shell/app_identity.h"
#include "shell/breadcrumbs.h"
#include "routines/RoutineStore.h"

namespace novaro::shell {

namespace {

// An empty request falls back to the per-user application data location. Any other path is made
// absolute, so a relative folder resolves against the current working directory.
QString resolveDataDirectory(const QString& requested) {
  QString folder = requested.isEmpty()
                       ? QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
                       : QDir(requested).absolutePath();
  // Client names, e-mails and workout history: no other local account may look inside.
  ensurePrivateFolder(folder);
  // Whichever way it was chosen, the folder has been through ensurePrivateFolder before anything
  // below writes into it.
  return folder;
}

// After a discard the lists are read again, so a discarded routine leaves the routine
// list (and the palette) at once. A failed read is the store's own error to show; the
// discard itself has happened and goes on to its sync.
QCoro::Task<void> reloadTrainerLists(const accounts::AuthStore& auth, routines::RoutineStore& routineStore,
                                     clients::ClientStore& clientStore) {
  // The trainer id comes from the loaded profile. Without one there is nothing to load for, so
  // neither list is read again.
  const auto& profile = auth.state().profile;
  if (!profile) co_return;
  const QString trainerId = profile->id;
  // The two reloads are caught separately, so a failed routine reload still lets the client list
  // reload. Each failure is only logged and never reaches the awaiting caller.
  try {
    co_await routineStore.loadRoutines(trainerId);
  } catch (const std::exception& e) {
    qCWarning(log::sync) << "routine list reload after discard failed:" << e.what();
  }
  try {
    co_await clientStore.loadClients(trainerId);
  } catch (const std::exception& e) {
    qCWarning(log::sync) << "client list reload after discard failed:" << e.what();
  }
}

}  // namespace

// Order matters throughout: every part takes references to parts made above it, so moving a
// construction earlier than something it uses would hand it a null pointer.
AppContext::AppContext(AppContextOptions options) {
  // First, so that everything after it can report.
  CrashReporterSettings crashSettings = CrashReporterSettings::fromBuild();
  // A key set in the options wins over the build's value.
  if (options.crashDsn) crashSettings.dsn = *options.crashDsn;
  m_crashReporter = std::make_unique<CrashReporter>(crashSettings);
  // Failures that escape detached tasks, slots and event handlers go to this reporter while
  // this context lives.
  CrashReporter* reporter = m_crashReporter.get();
  // The old sink is kept so the destructor can restore it. The destructor's body runs before any
  // member is destroyed, so the raw reporter pointer in this lambda is never called after the
  // reporter is gone.
  m_previousEscapedFailureSink =
      util::setEscapedFailureSink([reporter](const std::exception& error) { reporter->captureException(error, false); });

  // Whether the caller named a folder decides two things below: whether settings get a file inside
  // that folder, and whether credentials get a folder-specific keychain name.
  const bool ownFolder = !options.dataDirectory.isEmpty();
  m_dataDirectory = resolveDataDirectory(options.dataDirectory);

  m_settings = std::make_unique<KeyValueStore>(
      ownFolder ? m_dataDirectory + QStringLiteral("/local-storage.json") : QString());
  m_clock = options.clock ? std::move(options.clock) : std::make_unique<SystemClock>();
  m_connectivity = options.connectivity ? std::move(options.connectivity)
                                        : std::make_unique<NetworkConnectivity>();
  // The database file always lives inside the resolved data folder, whichever way that folder was
  // chosen.
  m_database = std::make_unique<db::LocalDatabase>(m_dataDirectory + QStringLiteral("/corvia.db"), *m_clock);

  // A credential store passed in by the caller takes precedence over both keychain variants.
  if (options.credentials) {
    m_credentials = std::move(options.credentials);
  } else if (ownFolder) {
    // A development data folder keeps its session apart from the installed program's.
    const QByteArray tag =
        QCryptographicHash::hash(m_dataDirectory.toUtf8(), QCryptographicHash::Sha256).toHex().left(12);
    // The tag is the first 12 hex characters of the SHA-256 of the folder path. Two folders
    // therefore give two keychain names, and the same folder gives the same name on every start.
    m_credentials = std::make_unique<backend::KeychainCredentialStore>(
        kApplicationId + u'.' + QString::fromLatin1(tag), m_dataDirectory + QStringLiteral("/credentials"));
  } else {
    m_credentials = std::make_unique<backend::KeychainCredentialStore>(
        kApplicationId, backend::FileCredentialStore::defaultDirectory());
  }

  // Without a backend option, the configuration is read from build settings and the environment.
  const backend::BackendConfig config = options.backend ? *options.backend : backend::BackendConfig::fromEnvironment();
  m_backend = std::make_unique<backend::SupabaseClient>(config, *m_clock, m_credentials.get());
  m_syncBackend = std::make_unique<sync::SupabaseSyncBackend>(*m_backend);
  // The sync service and the inbox receive a getter rather than the handle itself, so each use
  // calls getDb() at that moment.
  db::LocalDatabase* database = m_database.get();
  m_sync = std::make_unique<sync::SyncService>(
      *m_syncBackend, [database]() -> db::Database& { return database->getDb(); }, *m_connectivity, *m_clock,
      options.syncSettings);
  m_syncStatus = std::make_unique<sync::SyncStatusStore>(*m_sync);
  m_inbox = std::make_unique<notifications::InboxStore>(
      [database]() -> db::Database& { return database->getDb(); }, *m_clock);
  // The auth store needs sync, inbox and settings, so it can only be built after all three.
  m_auth = std::make_unique<accounts::AuthStore>(*m_backend, *m_database, *m_sync, *m_inbox, *m_settings,
                                                 *m_connectivity, *m_clock);
  m_trainerGate = std::make_unique<accounts::TrainerGate>(*m_auth, *m_backend);
  // Reports name the signed-in user by id only, or nobody.
  accounts::AuthStore* auth = m_auth.get();
  // The reporter is the connection's context object, so the connection ends when the reporter is
  // destroyed. Each auth change replaces the reported user with the current id, or with none.
  QObject::connect(auth, &accounts::AuthStore::changed, reporter, [auth, reporter] {
    const auto& user = auth->state().user;
    reporter->setUser(user ? std::optional<QString>(user->id) : std::nullopt);
  });

  m_translator = std::make_unique<i18n::Translator>();
  if (options.systemScheme) {
    m_systemScheme = std::move(options.systemScheme);
  } else {
#if defined(Q_OS_LINUX)
    m_systemScheme = std::make_unique<desktop::PortalSchemeSource>();
#else
    m_systemScheme = std::make_unique<desktop::FixedSchemeSource>();  // no answer: "system" counts as dark
#endif
  }
  // An empty tag falls back to the system locale's BCP 47 name.
  const QString languageTag =
      options.platformLanguageTag.isEmpty() ? QLocale::system().bcp47Name() : options.platformLanguageTag;
  m_appearance = std::make_unique<desktop::AppearanceStore>(*m_settings, *m_translator, *m_systemScheme, languageTag);

  // The notifier is chosen in this order: one from the options first, then the freedesktop
  // notifier when a session bus address is set, then the tray notifier.
  if (options.notifier) {
    m_notifier = std::move(options.notifier);
  } else if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
    m_notifier = std::make_unique<notifications::FreedesktopNotifier>(QStringLiteral("Novaro Coach"));
  } else {
    // No notification service: balloon messages of the tray icon, once main attaches it.
    auto notifier = std::make_unique<TrayMessageNotifier>();
    // The raw pointer is taken before the move so trayMessageNotifier() can hand it out. Ownership
    // stays with m_notifier.
    m_trayNotifier = notifier.get();
    m_notifier = std::move(notifier);
  }
  m_deepLinks = std::make_unique<desktop::DeepLinkHub>();
  m_windows = std::make_unique<WindowRegistry>();
  // The feed and packages live on another host than the backend; the updater has its own access.
  m_updateNetwork = std::make_unique<QNetworkAccessManager>();
  m_updater = std::make_unique<UpdateClient>(*m_updateNetwork,
                                             options.updater ? *options.updater : UpdaterSettings::fromBuild());
  m_urlOpener = options.urlOpener ? std::move(options.urlOpener)
                                  : UrlOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); });
  // Sign-in opens its pages through openExternalUrl, so they pass the same scheme check as every
  // other external link.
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
  // This hooks the client, invitation and invite-link stores into the auth store's reset. The
  // exercise log and routine stores are added by the two hooks below.
  clients::registerStoreResets(*m_auth, *m_clients, *m_invitations, *m_inviteLinks);
  clients::ExerciseLogStore* logs = m_exerciseLogs.get();
  routines::RoutineStore* routineStore = m_routines.get();
  m_auth->addResetHook([logs] { logs->reset(); });
  m_auth->addResetHook([routineStore] { routineStore->reset(); });
  clients::ClientStore* clientStore = m_clients.get();
  // The sync status store receives reloadTrainerLists' task and can await it. The raw store
  // pointers live as long as this context.
  m_syncStatus->setListReloader(
      [auth, routineStore, clientStore] { return reloadTrainerLists(*auth, *routineStore, *clientStore); });
  // The lambda asks the translator on every call, so status texts follow a later language switch.
  m_syncStatus->setTranslate([translator](const QString& key) { return translator->t(key); });

  // The live channel listens only for a signed-in trainer's own profile.
  m_toasts = std::make_unique<notifications::ToastPresenter>(*m_notifier);
  // The language is read through a callback each time it is needed, not captured once here.
  m_liveChannel = std::make_unique<notifications::LiveChannel>(
      *m_backend, *m_inbox, *m_toasts, [translator] { return translator->current(); }, *m_clock);
  notifications::LiveChannel* live = m_liveChannel.get();
  QObject::connect(auth, &accounts::AuthStore::changed, live, [auth, live] {
    const auto& profile = auth->state().profile;
    // All three must hold. For example, a signed-in user whose profile is not a trainer passes no
    // id, and neither does a trainer whose profile has not loaded yet.
    const bool trainer = auth->state().user && profile && profile->isTrainer();
    live->setUser(trainer ? std::optional<QString>(profile->id) : std::nullopt);
  });
  // This has to come after the backend, connectivity and sync status store exist, because it
  // connects to all three.
  recordBreadcrumbs();
  // A (re)join means the backend answers again, which the operating system may never have
  // reported as a connectivity change: edits made meanwhile go out now.
  sync::SyncService* syncService = m_sync.get();
  // Only a running engine is nudged. The detached task logs any failure under the sync category
  // instead of throwing into the signal handler.
  QObject::connect(live, &notifications::LiveChannel::subscribed, syncService, [syncService] {
    if (syncService->engine().getState().isRunning)
      util::startDetached(syncService->engine().syncIfConnected(), log::sync(), "sync after rejoin failed:");
  });
}

// Members go in reverse order: stores before the services they hold references to.
AppContext::~AppContext() { util::setEscapedFailureSink(std::move(m_previousEscapedFailureSink)); }

// Feeds the crash reporter a trail of connectivity changes, failed backend requests and sync state
// transitions. Each event it later sends therefore carries what led up to it.
void AppContext::recordBreadcrumbs() {
  CrashReporter* reporter = m_crashReporter.get();
  QObject::connect(m_connectivity.get(), &Connectivity::onlineChanged, reporter,
                   [reporter](bool online) { reporter->addBreadcrumb(connectivityBreadcrumb(online)); });
  // Called for each failed backend request with its method, address and status, turning each one
  // into a breadcrumb.
  m_backend->setRequestFailureObserver([reporter](const QByteArray& method, const QUrl& url, int status) {
    reporter->addBreadcrumb(failedRequestBreadcrumb(method, url, status));
  });
  // A step only when the cycle starts, ends or fails, not on every count refresh.
  sync::SyncStatusStore* statusStore = m_syncStatus.get();
  // Shared, so every copy of the lambda sees the same last step. It starts empty, so the first
  // change always records one.
  auto last = std::make_shared<QString>();
  QObject::connect(statusStore, &sync::SyncStatusStore::changed, reporter, [statusStore, reporter, last] {
    const auto& state = statusStore->state();
    // isSyncing is checked before lastError, so a retry running after a failure counts as syncing.
    // For example, the sequence syncing, count refresh, idle records only syncing and idle.
    const QString now = state.isSyncing ? QStringLiteral("syncing")
                        : state.lastError ? QStringLiteral("failed")
                                          : QStringLiteral("idle");
    if (now == *last) return;
    *last = now;
    reporter->addBreadcrumb(syncBreadcrumb(now));
  });
}

void AppContext::reportError(const std::exception& error) { m_crashReporter->captureException(error, false); }

// The scheme is lowercased before comparing, so "HTTPS:" passes like "https:". An invalid address
// fails even with an allowed scheme.
bool AppContext::isExternalLinkScheme(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == u"http" || scheme == u"https" || scheme == u"mailto" || scheme == u"tel");
}

bool AppContext::openExternalUrl(const QUrl& url) {
  if (!isExternalLinkScheme(url)) {
    // Only the scheme is logged, not the refused address itself.
    qCWarning(log::errors) << "refused to open a link of scheme" << url.scheme();
    return false;
  }
  return m_urlOpener(url);
}

// An empty path never reaches the opener. Any other path becomes a file URL and skips the scheme
// check of openExternalUrl.
bool AppContext::openLocalPath(const QString& path) {
  if (path.isEmpty()) return false;
  return m_urlOpener(QUrl::fromLocalFile(path));
}

bool AppContext::openCompanionApp(const QUrl& url) {
  // The address must equal companionAppUrl() exactly; a different address with the same scheme is
  // refused too.
  if (url != clients::companionAppUrl()) {
    qCWarning(log::errors) << "refused to open a link of scheme" << url.scheme();
    return false;
  }
  return m_urlOpener(url);
}

QString AppContext::t(const QString& key) const { return m_translator->t(key); }

}  // namespace novaro::shell
