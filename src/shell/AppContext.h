#pragma once

#include <QString>
#include <QUrl>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "lib/backend/BackendConfig.h"
#include "lib/backend/CredentialStore.h"
#include "lib/util/Clock.h"
#include "lib/util/Connectivity.h"
#include "lib/util/Detached.h"
#include "notifications/Notifier.h"
#include "desktop/SystemSchemeSource.h"
#include "lib/sync/SyncEngine.h"
#include "shell/ScreenRegistry.h"
#include "shell/UpdateClient.h"

class QNetworkAccessManager;
class QWidget;

namespace novaro {
class KeyValueStore;
}
namespace novaro::accounts {
class AuthStore;
class BrowserSignIn;
class TrainerGate;
}  // namespace novaro::accounts
namespace novaro::backend {
class SupabaseClient;
}
namespace novaro::clients {
class ClientStore;
class ExerciseLogStore;
class InvitationStore;
class InviteActions;
class InviteLinkStore;
}  // namespace novaro::clients
namespace novaro::db {
class LocalDatabase;
}
namespace novaro::i18n {
class Translator;
}
namespace novaro::notifications {
class InboxStore;
class LiveChannel;
class ToastPresenter;
}  // namespace novaro::notifications
namespace novaro::routines {
class RoutineStore;
}
namespace novaro::sync {
class SupabaseSyncBackend;
class SyncService;
class SyncStatusStore;
}  // namespace novaro::sync

namespace novaro::desktop {
class AppearanceStore;
class DeepLinkHub;
}  // namespace novaro::desktop

namespace novaro::shell {

class CrashReporter;
class Router;
class ShellWindow;
class TrayMessageNotifier;
class WindowRegistry;

// Opens an address in the system's default handler; false when it could not.
using UrlOpener = std::function<bool(const QUrl& url)>;

// What the frame of the signed-in application is built from: it places `content` (the
// routed screens) beside its own navigation.
struct FrameArgs {
  AppContext& ctx;
  Router& router;
  ShellWindow& window;
  // Makes the routed content under the given parent (the frame's content area), so that a
  // styled tree is polished once where it lives instead of again after a move.
  std::function<QWidget*(QWidget* parent)> makeContent;
};
using FrameFactory = std::function<QWidget*(const FrameArgs& args, QWidget* parent)>;

// Everything left empty takes the program's default; tests fill in their own parts.
struct AppContextOptions {
  QString dataDirectory;  // empty: the per-user data and config folders
  std::optional<backend::BackendConfig> backend;  // empty: build settings and environment
  std::unique_ptr<Clock> clock;
  std::unique_ptr<Connectivity> connectivity;
  std::unique_ptr<backend::CredentialStore> credentials;
  std::unique_ptr<notifications::Notifier> notifier;
  std::unique_ptr<desktop::SystemSchemeSource> systemScheme;
  UrlOpener urlOpener;          // empty: QDesktopServices
  QString platformLanguageTag;  // empty: the system locale
  sync::SyncEngineSettings syncSettings;
  std::optional<QString> crashDsn;  // empty: the build's key
  std::optional<UpdaterSettings> updater;  // empty: the build's feed and key
};

// The composition root: owns the process-wide services and stores in dependency order and
// hands out references. One per process (tests build their own); no globals.
class AppContext final {
 public:
  explicit AppContext(AppContextOptions options = {});
  ~AppContext();
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  const QString& dataDirectory() const { return m_dataDirectory; }
  // A move to another route first shows the loading placeholder and builds its screen on the
  // next turn of the event loop, so the placeholder is painted before a heavy screen reads its
  // data. Off unless the program turns it on (tests read screens as soon as they navigate).
  bool defersScreenBuilds() const { return m_defersScreenBuilds; }
  void setDefersScreenBuilds(bool defer) { m_defersScreenBuilds = defer; }

  KeyValueStore& settings() { return *m_settings; }
  const Clock& clock() const { return *m_clock; }
  Connectivity& connectivity() { return *m_connectivity; }
  db::LocalDatabase& database() { return *m_database; }
  backend::CredentialStore& credentials() { return *m_credentials; }
  backend::SupabaseClient& backend() { return *m_backend; }
  sync::SyncService& sync() { return *m_sync; }
  sync::SyncStatusStore& syncStatus() { return *m_syncStatus; }
  notifications::InboxStore& inbox() { return *m_inbox; }
  accounts::AuthStore& auth() { return *m_auth; }
  accounts::TrainerGate& trainerGate() { return *m_trainerGate; }
  accounts::BrowserSignIn& browserSignIn() { return *m_browserSignIn; }
  i18n::Translator& translator() { return *m_translator; }
  desktop::SystemSchemeSource& systemScheme() { return *m_systemScheme; }
  desktop::AppearanceStore& appearance() { return *m_appearance; }
  notifications::Notifier& notifier() { return *m_notifier; }
  // Set when toasts go through the tray icon (no desktop notification service); null otherwise.
  TrayMessageNotifier* trayMessageNotifier() { return m_trayNotifier; }
  desktop::DeepLinkHub& deepLinks() { return *m_deepLinks; }
  WindowRegistry& windows() { return *m_windows; }
  CrashReporter& crashReporter() { return *m_crashReporter; }
  UpdateClient& updater() { return *m_updater; }

  clients::ClientStore& clients() { return *m_clients; }
  clients::InvitationStore& invitations() { return *m_invitations; }
  clients::InviteActions& inviteActions() { return *m_inviteActions; }
  clients::InviteLinkStore& inviteLinks() { return *m_inviteLinks; }
  clients::ExerciseLogStore& exerciseLogs() { return *m_exerciseLogs; }
  routines::RoutineStore& routines() { return *m_routines; }
  notifications::ToastPresenter& toasts() { return *m_toasts; }
  notifications::LiveChannel& liveChannel() { return *m_liveChannel; }

  ScreenRegistry& screens() { return m_screens; }
  const FrameFactory& frameFactory() const { return m_frameFactory; }
  void setFrameFactory(FrameFactory factory) { m_frameFactory = std::move(factory); }

  // Opens http, https, mailto and tel addresses in the system's handler; refuses the rest.
  bool openExternalUrl(const QUrl& url);
  // A file or folder on this machine (a saved export) in the system's handler.
  bool openLocalPath(const QString& path);
  // Starts the companion nutrition application through its own link; refuses any other address.
  bool openCompanionApp(const QUrl& url);
  static bool isExternalLinkScheme(const QUrl& url);

  // A failure caught by an error boundary, to the crash reporter (marked not handled).
  void reportError(const std::exception& error);

  // Translation for the current language (shorthand for translator().t).
  QString t(const QString& key) const;

 private:
  void recordBreadcrumbs();

  util::EscapedFailureSink m_previousEscapedFailureSink;
  QString m_dataDirectory;
  bool m_defersScreenBuilds = false;
  std::unique_ptr<KeyValueStore> m_settings;
  std::unique_ptr<Clock> m_clock;
  std::unique_ptr<Connectivity> m_connectivity;
  std::unique_ptr<db::LocalDatabase> m_database;
  std::unique_ptr<backend::CredentialStore> m_credentials;
  std::unique_ptr<backend::SupabaseClient> m_backend;
  std::unique_ptr<sync::SupabaseSyncBackend> m_syncBackend;
  std::unique_ptr<sync::SyncService> m_sync;
  std::unique_ptr<sync::SyncStatusStore> m_syncStatus;
  std::unique_ptr<notifications::InboxStore> m_inbox;
  std::unique_ptr<accounts::AuthStore> m_auth;
  std::unique_ptr<accounts::TrainerGate> m_trainerGate;
  std::unique_ptr<i18n::Translator> m_translator;
  std::unique_ptr<desktop::SystemSchemeSource> m_systemScheme;
  std::unique_ptr<desktop::AppearanceStore> m_appearance;
  std::unique_ptr<notifications::Notifier> m_notifier;
  TrayMessageNotifier* m_trayNotifier = nullptr;
  std::unique_ptr<desktop::DeepLinkHub> m_deepLinks;
  std::unique_ptr<WindowRegistry> m_windows;
  std::unique_ptr<accounts::BrowserSignIn> m_browserSignIn;
  std::unique_ptr<CrashReporter> m_crashReporter;
  std::unique_ptr<QNetworkAccessManager> m_updateNetwork;
  std::unique_ptr<UpdateClient> m_updater;
  std::unique_ptr<clients::ClientStore> m_clients;
  std::unique_ptr<clients::InvitationStore> m_invitations;
  std::unique_ptr<clients::InviteActions> m_inviteActions;
  std::unique_ptr<clients::InviteLinkStore> m_inviteLinks;
  std::unique_ptr<clients::ExerciseLogStore> m_exerciseLogs;
  std::unique_ptr<routines::RoutineStore> m_routines;
  std::unique_ptr<notifications::ToastPresenter> m_toasts;
  std::unique_ptr<notifications::LiveChannel> m_liveChannel;
  ScreenRegistry m_screens;
  FrameFactory m_frameFactory;
  UrlOpener m_urlOpener;
};

}  // namespace novaro::shell
