#pragma once

#include <QMap>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "lib/backend/AuthTypes.h"
#include "lib/backend/HttpResponse.h"
#include "lib/backend/RefreshPolicy.h"
#include "lib/backend/SessionStorage.h"

namespace novaro {
class Clock;
}

namespace novaro::backend {

class CredentialStore;
class HttpTransport;

struct AuthOptions {
  bool persistSession = true;
  bool autoRefreshToken = true;
  AuthFlow flow = AuthFlow::Implicit;
  QString storageKey = QStringLiteral("novaro-auth-token");
  int tickIntervalMs = static_cast<int>(RefreshPolicy::kTickMs);
};
class QueryString;

// The auth service as the program uses it: keeps the session (stored through a credential
// store when persistence is on), renews the access token before it expires (one renewal
// in flight, shared by every caller; the rotated refresh token is stored before the new
// access token is handed out) and reports changes to listeners.
class AuthClient final : public QObject {
  Q_OBJECT

 public:
  using Options = AuthOptions;

  AuthClient(HttpTransport& http, QUrl projectUrl, QString apiKey, const Clock& clock, CredentialStore* store,
             Options options, QObject* parent = nullptr);
  ~AuthClient() override;

  // Loads the stored session once; every other call waits for it.
  QCoro::Task<void> initialize();

  QCoro::Task<std::optional<Session>> getSession();
  QCoro::Task<Session> signInWithPassword(QString email, QString password);
  QCoro::Task<SignUpResult> signUp(QString email, QString password, QJsonObject data, QString redirectTo = {});
  // Global and Local always end the session here, even when the service cannot be reached.
  QCoro::Task<void> signOut(SignOutScope scope = SignOutScope::Global);
  // The user behind `jwt`, or behind the current session when `jwt` is empty.
  QCoro::Task<User> getUser(QString jwt = {});
  QCoro::Task<User> updateUser(UserAttributes attributes, QString redirectTo = {});
  QCoro::Task<void> resetPasswordForEmail(QString email, QString redirectTo = {});
  // Builds the authorize URL (with a PKCE challenge in the PKCE flow; the verifier stays here).
  OAuthStart signInWithOAuth(const QString& provider, const QString& redirectTo, const QStringList& scopes = {});
  QCoro::Task<Session> exchangeCodeForSession(QString authCode);
  QCoro::Task<Session> setSession(QString accessToken, QString refreshToken);

  // Renews now (shared with any renewal already running).
  QCoro::Task<Session> refreshSession();
  // The bearer for a request: the user's access token (renewed first when it is about to
  // expire), or empty without a session. Throws when a session exists but cannot be renewed.
  QCoro::Task<QString> accessToken();

  std::optional<Session> currentSession() const { return m_session; }

  // Listeners get INITIAL_SESSION (after the stored session has loaded), then every change.
  int onAuthStateChange(AuthListener listener);
  void removeAuthListener(int id);

  // One look of the renewal ticker (runs on its own every tickIntervalMs when enabled).
  void autoRefreshTick();
  void startAutoRefresh();
  void stopAutoRefresh();

  // PKCE helpers (exposed for tests).
  static QString makeCodeVerifier();
  static QString codeChallengeFor(const QString& verifier);

 Q_SIGNALS:
  void authStateChanged(novaro::backend::AuthChangeEvent event, const std::optional<novaro::backend::Session>& session);
  // The session could not be written to the credential store even after retrying; the
  // next start will not find it.
  void sessionStoreFailed(const QString& reason);

 private:
  struct Flight;
  struct WaitList;

  QCoro::Task<HttpResponse> call(const char* method, QString path, QueryString query, std::optional<QJsonObject> body,
                                 QString bearer);
  QCoro::Task<void> runInitialize(std::shared_ptr<Flight> flight);
  QCoro::Task<void> runRefresh(std::shared_ptr<Flight> flight);
  QCoro::Task<Session> refreshShared();
  QCoro::Task<void> renewStoredSession();
  QCoro::Task<void> runTick();
  QCoro::Task<void> persist(std::optional<Session> value);
  QCoro::Task<void> installSession(Session session, AuthChangeEvent event);
  QCoro::Task<void> dropSession();
  QCoro::Task<void> waitFor(std::shared_ptr<Flight> flight);
  void notify(AuthChangeEvent event);
  void addPkceChallenge(QJsonObject& body, bool recovery);
  Session sessionFromAnswer(const HttpResponse& response) const;

  HttpTransport& m_http;
  QUrl m_authUrl;
  QString m_apiKey;
  const Clock& m_clock;
  Options m_options;
  std::unique_ptr<SessionStorage> m_storage;

  std::optional<Session> m_session;
  quint64 m_generation = 0;  // bumps whenever the session is replaced other than by a renewal
  std::shared_ptr<Flight> m_initFlight;
  std::shared_ptr<Flight> m_refreshFlight;
  bool m_initialized = false;

  // Coalescing writer for the stored session.
  bool m_persisting = false;
  quint64 m_persistRequested = 0;
  quint64 m_persistDone = 0;
  std::optional<Session> m_persistValue;
  std::unique_ptr<WaitList> m_persistWaiters;

  QString m_codeVerifier;
  bool m_verifierForRecovery = false;

  QMap<int, AuthListener> m_listeners;
  int m_nextListenerId = 1;
  QTimer m_ticker;
  bool m_tickRunning = false;
};

}  // namespace novaro::backend
