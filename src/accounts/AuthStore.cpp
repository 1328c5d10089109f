#include "accounts/AuthStore.h"

#include <QJsonObject>
#include <QPointer>

#include "lib/backend/SupabaseClient.h"
#include "lib/db/Database.h"
#include "lib/db/LocalDatabase.h"
#include "lib/db/Transaction.h"
#include "lib/db/mirror_owner.h"
#include "lib/sync/SyncService.h"
#include "lib/util/Errors.h"
#include "lib/util/Logging.h"
#include "notifications/InboxStore.h"
#include "lib/util/Detached.h"

namespace novaro::accounts {

AuthStore::AuthStore(backend::SupabaseClient& client, db::LocalDatabase& database, sync::SyncService& sync,
                     notifications::InboxStore& inbox, KeyValueStore& settings, Connectivity& connectivity,
                     const Clock& clock, QObject* parent)
    : QObject(parent),
      m_client(client),
      m_database(database),
      m_sync(sync),
      m_inbox(inbox),
      m_lastSeen(client, settings, connectivity, clock) {
  connect(&m_client.auth(), &backend::AuthClient::sessionStoreFailed, this, [this] { Q_EMIT sessionNotSaved(); });
}

AuthStore::~AuthStore() {
  if (m_authListener) m_client.auth().removeAuthListener(m_authListener);
}

const QStringList& AuthStore::wipedTables() {
  static const QStringList tables{
      QStringLiteral("exercise_set_logs"), QStringLiteral("exercise_logs"), QStringLiteral("exercise_sets"),
      QStringLiteral("exercises"),         QStringLiteral("routine_days"),  QStringLiteral("routines"),
      QStringLiteral("professional_clients"), QStringLiteral("profiles")};
  return tables;
}

void AuthStore::setSignedIn(const backend::User& user) {
  const bool sameUser = m_state.user && m_state.user->id == user.id;
  m_state.user = user;
  m_state.isAuthenticated = true;
  if (!sameUser && m_state.profile && m_state.profile->id != user.id) m_state.profile.reset();
  Q_EMIT changed();
}

void AuthStore::setSignedOut() {
  ++m_sessionGeneration;
  m_lastSeenFor.reset();
  m_state.user.reset();
  m_state.profile.reset();
  m_state.isAuthenticated = false;
  Q_EMIT changed();
}

void AuthStore::setProfile(AuthProfile profile) {
  m_state.profile = std::move(profile);
  Q_EMIT changed();
  // The daily report runs once a signed-in user has a profile, and again for another user.
  if (m_state.user && m_lastSeenFor != m_state.user->id) {
    m_lastSeenFor = m_state.user->id;
    util::startDetached(util::discardResult(m_lastSeen.report(m_state.user->id)), log::auth());
  }
}

void AuthStore::startSession() {
  if (!m_database.initializeDatabase()) {
    // Logged by the database; the engine has nothing to work on without it.
    return;
  }
  // Without a clear owner nothing is pushed: it would go out under another user's token.
  if (!claimMirror()) return;
  m_sync.initialize();
}

bool AuthStore::claimMirror() {
  if (!m_state.user) return true;
  // A session that ended without a sign-out left its user's rows here: another user never
  // sees or pushes them, and their owner finds them again on coming back.
  QStringList tables = wipedTables();
  tables.prepend(QStringLiteral("sync_dead_letters"));
  try {
    if (!db::claimMirror(m_database.getDb(), m_database.path(), m_state.user->id, tables)) return true;
  } catch (const std::exception& error) {
    qCWarning(log::auth).noquote() << "could not hand the local data over to this user:" << errorMessage(error);
    return false;
  }
  m_sync.pushFailures().clearPushFailures();
  const auto hooks = m_resetHooks;
  for (const ResetHook& hook : hooks) {
    try {
      hook();
    } catch (const std::exception& error) {
      qCWarning(log::auth).noquote() << "a store could not reset:" << errorMessage(error);
    }
  }
  return true;
}

void AuthStore::onAuthChange(const std::optional<backend::Session>& session) {
  if (session && !session->user.id.isEmpty()) {
    setSignedIn(session->user);
    startSession();
    util::startDetached(loadProfile(session->user.id), log::auth());
    return;
  }
  // The session ended without an explicit sign-out: the inbox names clients, so it goes;
  // the client data stays until the user signs out.
  util::startDetached(m_inbox.wipe(), log::inbox());
  setSignedOut();
}

QCoro::Task<void> AuthStore::initialize() {
  QPointer<AuthStore> self(this);
  std::optional<backend::Session> session;
  try {
    // The stored session as it is: a renewal it needs goes on in the background, so an
    // offline start is not held up by its retries.
    co_await m_client.auth().initialize();
    session = m_client.auth().currentSession();
  } catch (const std::exception& error) {
    qCWarning(log::auth).noquote() << "could not restore the session:" << errorMessage(error);
  }
  if (!self) co_return;
  if (session && !session->user.id.isEmpty()) {
    setSignedIn(session->user);
    startSession();
    // Screens read the mirror: with the profile found there, the backend's copy follows in
    // the background. Without one, the role is not known until the backend answers.
    if (loadLocalProfile(session->user.id)) {
      util::startDetached(refreshProfile(session->user.id), log::auth());
    } else {
      co_await refreshProfile(session->user.id);
      if (!self) co_return;
    }
  }
  m_state.isLoading = false;
  Q_EMIT changed();

  if (m_authListener) m_client.auth().removeAuthListener(m_authListener);
  m_authListener = m_client.auth().onAuthStateChange(
      [this](backend::AuthChangeEvent, const std::optional<backend::Session>& changed) { onAuthChange(changed); });
}

QCoro::Task<void> AuthStore::loadProfile(QString userId) {
  loadLocalProfile(userId);
  co_await refreshProfile(std::move(userId));
}

bool AuthStore::loadLocalProfile(const QString& userId) {
  try {
    if (auto row = m_database.objects().profiles().findById(m_database.getDb(), userId)) {
      setProfile(AuthProfile::fromLocal(*row));
      return true;
    }
  } catch (const std::exception&) {
    // The backend's copy follows; a local read problem is no reason to stop.
  }
  return false;
}

QCoro::Task<void> AuthStore::refreshProfile(QString userId) {
  const quint64 generation = m_sessionGeneration;
  QPointer<AuthStore> self(this);
  try {
    const backend::QueryResult result =
        co_await m_client.from(QStringLiteral("profiles")).select(QStringLiteral("*")).eq(QStringLiteral("id"), userId).single().execute();
    if (!self || generation != m_sessionGeneration) co_return;  // signed out meanwhile
    if (result.data.isObject()) setProfile(AuthProfile::fromBackend(result.data.toObject()));
  } catch (const std::exception& error) {
    qCInfo(log::auth).noquote() << "profile not refreshed from the backend:" << errorMessage(error);
  }
}

QCoro::Task<void> AuthStore::signIn(QString email, QString password) {
  QPointer<AuthStore> self(this);
  co_await m_client.auth().signInWithPassword(email, password);
  if (!self) co_return;
  startSession();
  try {
    co_await m_sync.sync();
  } catch (const std::exception& error) {
    qCInfo(log::auth).noquote() << "first sync after sign-in failed:" << errorMessage(error);
  }
}

QCoro::Task<void> AuthStore::signUp(QString email, QString password, QString role, QString fullName) {
  const QJsonObject metadata{{QStringLiteral("full_name"), fullName}, {QStringLiteral("role"), role}};
  co_await m_client.auth().signUp(email, password, metadata);
}

std::optional<qint64> AuthStore::changesLostBySignOut() {
  try {
    db::Database& database = m_database.getDb();
    qint64 count = 0;
    for (const QString& table : wipedTables()) {
      const auto rows =
          database.select(QStringLiteral("SELECT COUNT(*) AS n FROM %1 WHERE pending_sync = 1").arg(table));
      if (!rows.empty()) count += rows.front().value(QStringLiteral("n")).toLongLong();
    }
    if (count > 0) return count;
  } catch (const std::exception& error) {
    qCWarning(log::auth).noquote() << "could not count unsynced changes:" << errorMessage(error);
  }
  return std::nullopt;
}

void AuthStore::wipeLocalTables() {
  try {
    // All or nothing: a wipe stopped half-way would leave rows whose parents are gone.
    db::Database& database = m_database.getDb();
    db::Transaction transaction(database);
    for (const QString& table : wipedTables()) database.execute(QStringLiteral("DELETE FROM ") + table);
    m_sync.store().clearAllDeadLetters();
    transaction.commit();
  } catch (const std::exception& error) {
    qCWarning(log::auth).noquote() << "local wipe stopped:" << errorMessage(error);
  }
}

QCoro::Task<void> AuthStore::signOut() {
  QPointer<AuthStore> self(this);
  try {
    co_await m_sync.sync();  // let pending local work reach the backend first
  } catch (const std::exception& error) {
    qCInfo(log::auth).noquote() << "last sync before sign-out failed:" << errorMessage(error);
  } catch (...) {
  }
  if (!self) co_return;
  m_sync.stop();
  try {
    co_await m_client.auth().signOut(backend::SignOutScope::Global);
  } catch (const std::exception& error) {
    qCInfo(log::auth).noquote() << "the backend did not end the session:" << errorMessage(error);
  } catch (...) {
  }
  if (!self) co_return;
  wipeLocalTables();
  m_sync.pushFailures().clearPushFailures();
  const auto hooks = m_resetHooks;
  for (const ResetHook& hook : hooks) {
    try {
      hook();
    } catch (const std::exception& error) {
      qCWarning(log::auth).noquote() << "a store could not reset:" << errorMessage(error);
    }
  }
  co_await m_inbox.wipe();
  if (!self) co_return;
  setSignedOut();
}

QCoro::Task<LastSeenResult> AuthStore::reportLastSeen() {
  if (!m_state.user || !m_state.profile) co_return LastSeenResult::Skipped;
  co_return co_await m_lastSeen.report(m_state.user->id);
}

int AuthStore::addResetHook(ResetHook hook) {
  const int id = m_nextResetHook++;
  m_resetHooks.insert(id, std::move(hook));
  return id;
}

void AuthStore::removeResetHook(int id) { m_resetHooks.remove(id); }

}  // namespace novaro::accounts
