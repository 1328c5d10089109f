#pragma once

#include <QCoro/QCoroTask>
#include <QMap>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "accounts/AuthProfile.h"
#include "accounts/LastSeenReporter.h"
#include "accounts/ProfileChanges.h"
#include "lib/backend/Session.h"

namespace novaro {
class Clock;
class Connectivity;
class KeyValueStore;
}  // namespace novaro

namespace novaro::backend {
class SupabaseClient;
}
namespace novaro::db {
class LocalDatabase;
}
namespace novaro::sync {
class SyncService;
}
namespace novaro::notifications {
class InboxStore;
}

namespace novaro::accounts {

struct AuthState {
  std::optional<backend::User> user;
  std::optional<AuthProfile> profile;
  bool isLoading = true;  // until the first session restore has finished
  bool isAuthenticated = false;
};

// Who is signed in: restores the stored session, signs in, registers and signs out (with
// the wipe of everything local), loads the trainer's profile and runs the session start-up
// steps. Stores built later register a reset hook that sign-out runs.
class AuthStore final : public QObject {
  Q_OBJECT

 public:
  using ResetHook = std::function<void()>;

  AuthStore(backend::SupabaseClient& client, db::LocalDatabase& database, sync::SyncService& sync,
            notifications::InboxStore& inbox, KeyValueStore& settings, Connectivity& connectivity,
            const Clock& clock, QObject* parent = nullptr);
  ~AuthStore() override;

  const AuthState& state() const { return m_state; }

  // Restores the stored session and follows every later change of it. A profile found in the
  // mirror ends the restore at once; the backend's copy replaces it when it comes.
  QCoro::Task<void> initialize();
  // Throws the backend's error unchanged.
  QCoro::Task<void> signIn(QString email, QString password);
  // Throws the backend's error. A session that comes back signs in through the change it reports.
  QCoro::Task<void> signUp(QString email, QString password, QString role, QString fullName);
  // Never throws; the user is signed out and local data wiped whatever fails on the way.
  QCoro::Task<void> signOut();
  // Local record first, then the backend's; never throws.
  QCoro::Task<void> loadProfile(QString userId);
  // Writes profile edits: the account e-mail, the backend row, the merged notification
  // preferences, then the local row and the in-memory profile. Throws the first refusal;
  // nothing local changes unless the backend accepted. Without a user it does nothing.
  QCoro::Task<void> updateProfile(ProfileChanges changes);
  // Opens and brings the local database up to date, then starts the sync engine. Idempotent.
  void startSession();

  // The daily last-seen report for the signed-in user with a loaded profile ("skipped" without one).
  QCoro::Task<LastSeenResult> reportLastSeen();
  LastSeenReporter& lastSeen() { return m_lastSeen; }

  // Run, in order of registration, when signing out. Returns the id to remove it with.
  int addResetHook(ResetHook hook);
  void removeResetHook(int id);

  // The local tables sign-out empties, in this order.
  static const QStringList& wipedTables();

  // How many local changes sign-out would throw away (waiting, refused or given up on);
  // nothing when none would be lost or the database cannot be read.
  std::optional<qint64> changesLostBySignOut();

 Q_SIGNALS:
  void changed();
  // The session could not be kept for the next start (the credential store refused it).
  void sessionNotSaved();

 private:
  void onAuthChange(const std::optional<backend::Session>& session);
  void setSignedIn(const backend::User& user);
  void setSignedOut();
  void setProfile(AuthProfile profile);
  // The mirror's copy of the profile; true when there was one.
  bool loadLocalProfile(const QString& userId);
  // The backend's copy; kept unless the session ended meanwhile. Never throws.
  QCoro::Task<void> refreshProfile(QString userId);
  void wipeLocalTables();
  bool claimMirror();

  backend::SupabaseClient& m_client;
  db::LocalDatabase& m_database;
  sync::SyncService& m_sync;
  notifications::InboxStore& m_inbox;
  LastSeenReporter m_lastSeen;

  AuthState m_state;
  int m_authListener = 0;
  quint64 m_sessionGeneration = 0;  // bumps whenever the session ends
  std::optional<QString> m_lastSeenFor;
  QMap<int, ResetHook> m_resetHooks;
  int m_nextResetHook = 1;
};

}  // namespace novaro::accounts
