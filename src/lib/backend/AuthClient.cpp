/*
 * Client for the sign-in service: it holds the current session, stores it, renews it and reports
 * every change to listeners and the authStateChanged signal. Initial loading and renewal each run
 * as one shared Flight that any number of coroutines park on, and they are woken by plain
 * resumption. A generation counter rises whenever the session is installed, dropped or replaced,
 * so an operation that awaited can tell whether its session still holds before it writes back.
 * Every public call awaits initialize() first, and the ticker renews the session in the background
 * once loading is done.
 */
#include "lib/backend/AuthClient.h"

#include <QCoro/QCoroTimer>
#include <chrono>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>

#include "lib/backend/ErrorMapping.h"
#include "lib/backend/HttpTransport.h"
#include "lib/backend/QueryString.h"
#include "lib/util/Clock.h"
#include "lib/util/Errors.h"
#include "lib/util/Logging.h"

namespace novaro::backend {

// Event names as listeners and logs see them; a value outside the enumerators gives an empty
// string.
QString authChangeEventName(AuthChangeEvent event) {
  switch (event) {
    case AuthChangeEvent::InitialSession: return QStringLiteral("INITIAL_SESSION");
    case AuthChangeEvent::SignedIn: return QStringLiteral("SIGNED_IN");
    case AuthChangeEvent::SignedOut: return QStringLiteral("SIGNED_OUT");
    case AuthChangeEvent::TokenRefreshed: return QStringLiteral("TOKEN_REFRESHED");
    case AuthChangeEvent::UserUpdated: return QStringLiteral("USER_UPDATED");
    case AuthChangeEvent::PasswordRecovery: return QStringLiteral("PASSWORD_RECOVERY");
  }
  return {};
}

// Coroutines parked until something finishes. Woken by plain resumption rather than a
// signal: a woken caller may finish, start the next operation or wake others, and none of
// that may happen inside a signal emission that is still walking its receivers.
struct AuthClient::WaitList {
  std::vector<std::coroutine_handle<>> handles;

  // Swapping first means a coroutine that parks again while being resumed joins a fresh list and
  // is not resumed a second time in this pass.
  void wakeAll() {
    std::vector<std::coroutine_handle<>> woken;
    woken.swap(handles);
    for (const auto handle : woken) handle.resume();
  }
};

namespace {
// Always suspends and only records the handle; the coroutine runs again only when the list it
// joined is woken. The referenced vector must outlive the suspension.
struct Park {
  std::vector<std::coroutine_handle<>>& handles;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) { handles.push_back(handle); }
  void await_resume() const noexcept {}
};
}  // namespace

// One shared operation (initial load, renewal): callers park on it until done.
struct AuthClient::Flight {
  // `done` is set before waking, so a caller that arrives later sees it and does not park.
  // `session` is filled only on success and `error` only on failure.
  bool done = false;
  std::optional<Session> session;
  std::exception_ptr error;
  WaitList waiters;

  void finish() {
    done = true;
    waiters.wakeAll();
  }
};

namespace {

AuthError sessionMissing() { return AuthError(401, QStringLiteral("session_missing"), QStringLiteral("Auth session missing!")); }

// A renewal refused for good: the refresh token or its session is gone. Rate limits and
// timeouts say nothing about the token and leave the session alone.
bool refusedForGood(int status) { return status >= 400 && status < 500 && status != 408 && status != 429; }

}  // namespace

AuthClient::AuthClient(HttpTransport& http, QUrl projectUrl, QString apiKey, const Clock& clock,
                       CredentialStore* store, Options options, QObject* parent)
    : QObject(parent),
      m_http(http),
      m_apiKey(std::move(apiKey)),
      m_clock(clock),
      m_options(std::move(options)),
      m_persistWaiters(std::make_unique<WaitList>()) {
  // The service path is appended to the project's own path, so a project URL with an empty path
  // gives "/auth/v1".
  m_authUrl = projectUrl;
  m_authUrl.setPath(projectUrl.path() + QStringLiteral("/auth/v1"));
  // Without storage, persist() returns at once and sessions live only in memory.
  if (m_options.persistSession && store) m_storage = std::make_unique<SessionStorage>(*store, m_options.storageKey);
  m_ticker.setInterval(m_options.tickIntervalMs);
  // Connected here but not started; runInitialize starts the ticker once loading is done.
  connect(&m_ticker, &QTimer::timeout, this, &AuthClient::autoRefreshTick);
}

// Defined here, where WaitList is a complete type, so the unique_ptr can destroy it.
AuthClient::~AuthClient() = default;

// ---- plumbing ---------------------------------------------------------------------------

QCoro::Task<HttpResponse> AuthClient::call(const char* method, QString path, QueryString query,
                                           std::optional<QJsonObject> body, QString bearer) {
  QUrl url = m_authUrl;
  url.setPath(m_authUrl.path() + path);
  HttpRequest request;
  request.method = method;
  request.url = query.applyTo(url);
  request.setHeader("apikey", m_apiKey.toUtf8());
  // An empty bearer falls back to the API key, and the Authorization header is left out only when
  // both are empty.
  const QString token = bearer.isEmpty() ? m_apiKey : bearer;
  if (!token.isEmpty()) request.setHeader("Authorization", "Bearer " + token.toUtf8());
  request.setHeader("X-Supabase-Api-Version", "2024-01-01");
  request.setHeader("X-Client-Info", "novaro-coach/" NOVARO_VERSION);
  if (body) {
    request.setHeader("Content-Type", "application/json;charset=UTF-8");
    request.body = QJsonDocument(*body).toJson(QJsonDocument::Compact);
  }
  // The response comes back whatever its status; each caller checks isSuccess itself.
  co_return co_await m_http.send(std::move(request));
}

Session AuthClient::sessionFromAnswer(const HttpResponse& response) const {
  auto session = Session::fromJson(response.json().toObject(), m_clock.nowMs());
  // The error keeps the response's status even though the request succeeded.
  if (!session) throw AuthError(response.status, QStringLiteral("unexpected_answer"),
                                QStringLiteral("The sign-in service answered without a session"));
  return *session;
}

// The flight is taken by value so it stays alive while parked, even after the client resets its
// own pointer to it.
QCoro::Task<void> AuthClient::waitFor(std::shared_ptr<Flight> flight) {
  if (!flight->done) co_await Park{flight->waiters.handles};
}

void AuthClient::notify(AuthChangeEvent event) {
  // Every listener and the signal get the same snapshot, even if a listener changes the session.
  const std::optional<Session> session = m_session;
  const auto listeners = m_listeners;  // a listener may unsubscribe while we call it
  for (auto it = listeners.cbegin(); it != listeners.cend(); ++it) {
    // Skips listeners removed by an earlier listener in this same pass.
    if (!m_listeners.contains(it.key())) continue;
    // A throwing listener is logged and does not stop the rest.
    try {
      it.value()(event, session);
    } catch (const std::exception& error) {
      qCWarning(log::auth).noquote() << "auth listener failed:" << errorMessage(error);
    }
  }
  Q_EMIT authStateChanged(event, session);
}

// Coalesces writes so that only one coroutine touches the store at a time. Each call takes a
// ticket and overwrites the pending value. A call that finds a write running parks until
// m_persistDone reaches its ticket. The writer loops until it has caught up, writing only the
// latest value each round: if calls 2 and 3 arrive while ticket 1 is being written, the next round
// writes call 3's value with target 3 and wakes both.
QCoro::Task<void> AuthClient::persist(std::optional<Session> value) {
  if (!m_storage) co_return;
  QPointer<AuthClient> guard(this);
  const quint64 ticket = ++m_persistRequested;
  m_persistValue = std::move(value);
  if (m_persisting) {
    while (guard && m_persistDone < ticket) co_await Park{m_persistWaiters->handles};
    co_return;
  }
  m_persisting = true;
  while (m_persistDone < m_persistRequested) {
    const quint64 target = m_persistRequested;
    const std::optional<Session> snapshot = m_persistValue;
    // A rotated refresh token that never reaches the store signs the user out at the next
    // start, so a failed write is tried again and, failing still, reported.
    constexpr int kAttempts = 3;
    // A failed write waits 100 ms after the first attempt and 200 ms after the second. After the
    // third it gives up, and it emits the signal only for a save, not for a clear.
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
      std::optional<QString> failure;
      try {
        if (snapshot) co_await m_storage->save(*snapshot);
        else co_await m_storage->clear();
      } catch (const std::exception& error) {
        failure = errorMessage(error);
      }
      if (!guard) co_return;
      if (!failure) break;
      qCWarning(log::auth).noquote() << "could not store the session:" << *failure;
      if (attempt == kAttempts) {
        if (snapshot) Q_EMIT sessionStoreFailed(*failure);
        break;
      }
      co_await QCoro::sleepFor(std::chrono::milliseconds(100 * attempt));
      if (!guard) co_return;
    }
    // This advances even after a final failure, so parked callers are never left waiting.
    m_persistDone = target;
  }
  // Cleared before waking, so a woken caller that persists again becomes the next writer instead
  // of parking forever.
  m_persisting = false;
  m_persistWaiters->wakeAll();
}

QCoro::Task<void> AuthClient::installSession(Session session, AuthChangeEvent event) {
  // The generation rises before the await, so any operation that captured the old value sees the
  // change. Listeners hear of the session only after the write has been tried.
  ++m_generation;
  co_await persist(session);
  m_session = std::move(session);
  notify(event);
}

QCoro::Task<void> AuthClient::dropSession() {
  // The session is cleared in memory before the store is, so the client counts as signed out
  // during the write. The pending PKCE verifier is dropped as well.
  ++m_generation;
  m_session.reset();
  m_codeVerifier.clear();
  co_await persist(std::nullopt);
  notify(AuthChangeEvent::SignedOut);
}

// ---- start-up ----------------------------------------------------------------------------

QCoro::Task<void> AuthClient::initialize() {
  // The first caller creates the flight and starts runInitialize without awaiting it; everyone
  // else, that caller included, waits on the flight. m_initFlight is set before the start because
  // runInitialize resets it.
  if (m_initialized) co_return;
  std::shared_ptr<Flight> flight = m_initFlight;
  if (!flight) {
    flight = std::make_shared<Flight>();
    m_initFlight = flight;
    runInitialize(flight);
  }
  co_await waitFor(flight);
}

QCoro::Task<void> AuthClient::runInitialize(std::shared_ptr<Flight> flight) {
  QPointer<AuthClient> guard(this);
  std::optional<Session> stored;
  if (m_storage) {
    try {
      // A load failure is logged and treated as having no stored session.
      stored = co_await m_storage->load();
    } catch (const std::exception& error) {
      qCWarning(log::auth).noquote() << "could not read the stored session:" << errorMessage(error);
    }
    if (!guard) co_return;
  }
  // The stored session is adopted only if nothing installed or dropped a session while it loaded;
  // generation 0 means no such change has happened yet.
  if (stored && !m_session && m_generation == 0) {
    m_session = stored;
    notify(AuthChangeEvent::SignedIn);
    // Renewed in the background: offline its retries would otherwise hold the start for
    // half a minute. Whoever needs a fresh token waits for this renewal; a transient failure
    // keeps the session for the ticker to retry.
    if (RefreshPolicy::expiringSoon(stored->expiresAtMs(), m_clock.nowMs()) && m_options.autoRefreshToken)
      renewStoredSession();
  }
  // The flag is set before waking, so woken callers pass straight through initialize().
  m_initialized = true;
  m_initFlight.reset();
  if (m_options.autoRefreshToken) startAutoRefresh();
  flight->finish();
}

int AuthClient::onAuthStateChange(AuthListener listener) {
  const int id = m_nextListenerId++;
  m_listeners.insert(id, std::move(listener));
  // The initial callback is deferred to the event loop, so the caller already holds the id when it
  // arrives. It then waits for loading to finish and is skipped if the listener was removed
  // meanwhile.
  QTimer::singleShot(0, this, [this, id] {
    // The coroutine takes the client and id as parameters rather than captures: parameters are
    // copied into the coroutine frame, while this lambda's captures would die once the timer slot
    // returns.
    [](AuthClient* self, int listenerId) -> QCoro::Task<void> {
      QPointer<AuthClient> alive(self);
      co_await self->initialize();
      if (!alive) co_return;
      const auto it = self->m_listeners.constFind(listenerId);
      if (it == self->m_listeners.constEnd()) co_return;
      // A copy, so removing the listener inside the call cannot destroy the function that is
      // running.
      const AuthListener callback = it.value();
      try {
        callback(AuthChangeEvent::InitialSession, self->m_session);
      } catch (const std::exception& error) {
        qCWarning(log::auth).noquote() << "auth listener failed:" << errorMessage(error);
      }
    }(this, id);
  });
  return id;
}

void AuthClient::removeAuthListener(int id) { m_listeners.remove(id); }

// ---- renewal -----------------------------------------------------------------------------

QCoro::Task<Session> AuthClient::refreshSession() {
  co_await initialize();
  co_return co_await refreshShared();
}

QCoro::Task<void> AuthClient::renewStoredSession() {
  try {
    co_await refreshShared();
  } catch (const std::exception& error) {
    qCWarning(log::auth).noquote() << "could not renew the stored session:" << errorMessage(error);
  }
}

// At most one renewal runs at a time; every caller that arrives while it runs gets its session or
// its error.
QCoro::Task<Session> AuthClient::refreshShared() {
  std::shared_ptr<Flight> flight = m_refreshFlight;
  if (!flight) {
    flight = std::make_shared<Flight>();
    m_refreshFlight = flight;
    runRefresh(flight);
  }
  co_await waitFor(flight);
  if (flight->error) std::rethrow_exception(flight->error);
  // Copies: this compiler moves from non-local operands of co_return, and other waiters share it.
  co_return Session(*flight->session);
}

QCoro::Task<void> AuthClient::runRefresh(std::shared_ptr<Flight> flight) {
  QPointer<AuthClient> guard(this);
  try {
    if (!m_session) throw sessionMissing();
    // The token and generation are captured once, so retries reuse the same token and the final
    // check can see whether the session was replaced while requests were in flight.
    const QString refreshToken = m_session->refreshToken;
    const quint64 generation = m_generation;
    const qint64 startedAt = m_clock.nowMs();
    // The attempt number and the start time feed retryDelay, which gives no delay once retrying
    // should stop; the last error is then thrown.
    for (int attempt = 1;; ++attempt) {
      QueryString query;
      query.add(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
      QJsonObject body;
      body.insert(QStringLiteral("refresh_token"), refreshToken);
      const HttpResponse response = co_await call("POST", QStringLiteral("/token"), query, body, {});
      if (!guard) co_return;
      if (response.isSuccess()) {
        Session session = sessionFromAnswer(response);
        // The old refresh token is spent: keep the new one before anyone uses the new token.
        co_await persist(session);
        if (!guard) co_return;
        // The new session has already been stored by this point, so it is written over with
        // whatever session now holds, which may be none.
        if (m_generation != generation) {
          // Signed out or replaced meanwhile: put the stored copy back to what holds now.
          co_await persist(m_session);
          throw AuthError(0, QStringLiteral("session_changed"), QStringLiteral("The session changed during renewal"));
        }
        m_session = session;
        flight->session = session;
        notify(AuthChangeEvent::TokenRefreshed);
        break;
      }
      AuthError error = error_mapping::fromAuth(response);
      if (error_mapping::isRetryableAuthStatus(response.status)) {
        const auto delay = RefreshPolicy::retryDelay(attempt, startedAt, m_clock.nowMs());
        if (delay) {
          QTimer timer;
          timer.setSingleShot(true);
          timer.start(static_cast<int>(*delay));
          co_await timer;
          if (!guard) co_return;
          continue;
        }
        throw error;
      }
      // Only a session that is still the one being renewed is dropped; a refusal for a replaced
      // session leaves the current one alone.
      if (refusedForGood(response.status) && m_generation == generation && m_session) {
        qCWarning(log::auth).noquote() << "the session could not be renewed and has ended:" << error.code();
        co_await dropSession();
        if (!guard) co_return;
      }
      throw error;
    }
  } catch (...) {
    flight->error = std::current_exception();
  }
  // The check keeps a newer renewal's flight from being cleared.
  if (m_refreshFlight == flight) m_refreshFlight.reset();
  flight->finish();
}

QCoro::Task<QString> AuthClient::accessToken() {
  co_await initialize();
  // No session gives an empty token rather than an error.
  if (!m_session) co_return QString();
  if (!RefreshPolicy::expiringSoon(m_session->expiresAtMs(), m_clock.nowMs())) co_return QString(m_session->accessToken);
  try {
    const Session renewed = co_await refreshSession();
    co_return renewed.accessToken;
  } catch (const AuthError&) {
    // Still usable until it really expires; after that the caller must learn it failed.
    if (m_session && m_session->expiresAtMs() > m_clock.nowMs()) co_return QString(m_session->accessToken);
    throw;
  }
}

QCoro::Task<std::optional<Session>> AuthClient::getSession() {
  co_await initialize();
  // A failed renewal is only logged, so the result is whatever session remains, possibly none if
  // the renewal ended it.
  if (m_session && RefreshPolicy::expiringSoon(m_session->expiresAtMs(), m_clock.nowMs())) {
    try {
      co_await refreshSession();
    } catch (const std::exception& error) {
      qCWarning(log::auth).noquote() << "session renewal failed:" << errorMessage(error);
    }
  }
  co_return std::optional<Session>(m_session);
}

void AuthClient::startAutoRefresh() {
  if (!m_ticker.isActive()) m_ticker.start();
}

void AuthClient::stopAutoRefresh() { m_ticker.stop(); }

void AuthClient::autoRefreshTick() { runTick(); }

QCoro::Task<void> AuthClient::runTick() {
  // A tick is skipped while an earlier tick is still renewing, before loading is done, without a
  // session, or when RefreshPolicy says it is not yet due.
  if (m_tickRunning || !m_initialized || !m_session) co_return;
  if (!RefreshPolicy::dueOnTick(m_session->expiresAtMs(), m_clock.nowMs())) co_return;
  QPointer<AuthClient> guard(this);
  m_tickRunning = true;
  try {
    co_await refreshSession();
  } catch (const std::exception& error) {
    qCWarning(log::auth).noquote() << "scheduled session renewal failed:" << errorMessage(error);
  }
  // Only touched if the client still exists.
  if (guard) m_tickRunning = false;
}

// ---- calls -------------------------------------------------------------------------------

QCoro::Task<Session> AuthClient::signInWithPassword(QString email, QString password) {
  co_await initialize();
  QueryString query;
  query.add(QStringLiteral("grant_type"), QStringLiteral("password"));
  QJsonObject body;
  body.insert(QStringLiteral("email"), email);
  body.insert(QStringLiteral("password"), password);
  const HttpResponse response = co_await call("POST", QStringLiteral("/token"), query, body, {});
  if (!response.isSuccess()) throw error_mapping::fromAuth(response);
  Session session = sessionFromAnswer(response);
  // The mapped error is thrown before anything changes, so a failed sign-in leaves the current
  // session alone.
  co_await installSession(session, AuthChangeEvent::SignedIn);
  co_return session;
}

QCoro::Task<SignUpResult> AuthClient::signUp(QString email, QString password, QJsonObject data, QString redirectTo) {
  co_await initialize();
  QueryString query;
  if (!redirectTo.isEmpty()) query.add(QStringLiteral("redirect_to"), redirectTo);
  QJsonObject body;
  body.insert(QStringLiteral("email"), email);
  body.insert(QStringLiteral("password"), password);
  body.insert(QStringLiteral("data"), data);
  // The verifier made here is kept for a later exchangeCodeForSession.
  if (m_options.flow == AuthFlow::Pkce) addPkceChallenge(body, false);
  const HttpResponse response = co_await call("POST", QStringLiteral("/signup"), query, body, {});
  if (!response.isSuccess()) throw error_mapping::fromAuth(response);
  const QJsonObject answer = response.json().toObject();
  SignUpResult result;
  // An answer with an access token comes with a live session. Otherwise only the user is returned,
  // read from a nested "user" object or from the whole answer, and the result's session stays
  // empty.
  if (answer.contains(QLatin1String("access_token"))) {
    Session session = sessionFromAnswer(response);
    result.user = session.user;
    result.session = session;
    co_await installSession(session, AuthChangeEvent::SignedIn);
  } else {
    result.user = User::fromJson(answer.contains(QLatin1String("user")) ? answer.value(QLatin1String("user")).toObject()
                                                                        : answer);
  }
  co_return result;
}

QCoro::Task<void> AuthClient::signOut(SignOutScope scope) {
  co_await initialize();
  QPointer<AuthClient> guard(this);
  // Without a session there is no request; the local sign-out below still runs, but only if a
  // session appears meanwhile.
  const QString token = m_session ? m_session->accessToken : QString();
  const quint64 generation = m_generation;
  std::optional<AuthError> failure;
  if (!token.isEmpty()) {
    QueryString query;
    query.add(QStringLiteral("scope"), scope == SignOutScope::Global  ? QStringLiteral("global")
                                       : scope == SignOutScope::Local ? QStringLiteral("local")
                                                                      : QStringLiteral("others"));
    const HttpResponse response = co_await call("POST", QStringLiteral("/logout"), query, std::nullopt, token);
    if (!guard) co_return;
    // 401/403/404: the session is already gone on the service; that is what we wanted.
    if (!response.isSuccess() && response.status != 401 && response.status != 403 && response.status != 404)
      failure = error_mapping::fromAuth(response);
  }
  // Ending the other sessions keeps this one, so the service's failure is the caller's to handle.
  if (scope == SignOutScope::Others) {
    if (failure) throw *failure;
    co_return;
  }
  if (failure)
    qCWarning(log::auth).noquote() << "the service could not end the session; signing out here anyway:"
                                   << failure->message();
  // The session is dropped only if it is still the one this call started with.
  if (m_session && m_generation == generation) co_await dropSession();
}

QCoro::Task<User> AuthClient::getUser(QString jwt) {
  co_await initialize();
  QPointer<AuthClient> guard(this);
  // An empty jwt means the client's own session, whose token may be renewed first.
  const bool ownSession = jwt.isEmpty();
  if (ownSession) {
    jwt = co_await accessToken();
    if (jwt.isEmpty()) throw sessionMissing();
  }
  const quint64 generation = m_generation;
  const HttpResponse response = co_await call("GET", QStringLiteral("/user"), {}, std::nullopt, jwt);
  // A client destroyed during the request also reports a missing session.
  if (!guard) throw sessionMissing();
  if (!response.isSuccess()) {
    AuthError error = error_mapping::fromAuth(response);
    // Only the client's own, unchanged session is dropped when the service says it no longer
    // exists.
    if (ownSession && error.code() == QLatin1String("session_not_found") && m_session && m_generation == generation)
      co_await dropSession();
    throw error;
  }
  const auto user = User::fromJson(response.json().toObject());
  if (!user) throw AuthError(response.status, QStringLiteral("unexpected_answer"), QStringLiteral("The sign-in service answered without a user"));
  co_return *user;
}

QCoro::Task<User> AuthClient::updateUser(UserAttributes attributes, QString redirectTo) {
  co_await initialize();
  QPointer<AuthClient> guard(this);
  const QString token = co_await accessToken();
  if (token.isEmpty()) throw sessionMissing();
  QJsonObject body;
  if (attributes.email) body.insert(QStringLiteral("email"), *attributes.email);
  if (attributes.password) body.insert(QStringLiteral("password"), *attributes.password);
  if (attributes.data) body.insert(QStringLiteral("data"), *attributes.data);
  // A PKCE challenge is added only when the email changes.
  if (attributes.email && m_options.flow == AuthFlow::Pkce) addPkceChallenge(body, false);
  QueryString query;
  if (!redirectTo.isEmpty()) query.add(QStringLiteral("redirect_to"), redirectTo);
  const quint64 generation = m_generation;
  const HttpResponse response = co_await call("PUT", QStringLiteral("/user"), query, body, token);
  if (!guard) throw sessionMissing();
  if (!response.isSuccess()) throw error_mapping::fromAuth(response);
  const auto user = User::fromJson(response.json().toObject());
  if (!user) throw AuthError(response.status, QStringLiteral("unexpected_answer"), QStringLiteral("The sign-in service answered without a user"));
  // The stored user is replaced only if the session is unchanged. The check repeats after persist
  // because that await gives other operations a chance to run.
  if (m_session && m_generation == generation) {
    Session updated = *m_session;
    updated.user = *user;
    co_await persist(updated);
    if (guard && m_session && m_generation == generation) {
      m_session = updated;
      notify(AuthChangeEvent::UserUpdated);
    }
  }
  co_return *user;
}

QCoro::Task<void> AuthClient::resetPasswordForEmail(QString email, QString redirectTo) {
  co_await initialize();
  QueryString query;
  if (!redirectTo.isEmpty()) query.add(QStringLiteral("redirect_to"), redirectTo);
  QJsonObject body;
  body.insert(QStringLiteral("email"), email);
  // `true` makes a later code exchange report PasswordRecovery instead of SignedIn.
  if (m_options.flow == AuthFlow::Pkce) addPkceChallenge(body, true);
  const HttpResponse response = co_await call("POST", QStringLiteral("/recover"), query, body, {});
  if (!response.isSuccess()) throw error_mapping::fromAuth(response);
}

// Works synchronously without waiting for loading: it only builds the authorize URL, with scopes
// joined by spaces, and in the PKCE flow keeps a new verifier that replaces any earlier one.
OAuthStart AuthClient::signInWithOAuth(const QString& provider, const QString& redirectTo, const QStringList& scopes) {
  if (provider.trimmed().isEmpty()) throw AuthError(400, QStringLiteral("validation_failed"), QStringLiteral("No sign-in provider given"));
  QueryString query;
  query.add(QStringLiteral("provider"), provider);
  if (!redirectTo.isEmpty()) query.add(QStringLiteral("redirect_to"), redirectTo);
  if (!scopes.isEmpty()) query.add(QStringLiteral("scopes"), scopes.join(QLatin1Char(' ')));
  if (m_options.flow == AuthFlow::Pkce) {
    m_codeVerifier = makeCodeVerifier();
    m_verifierForRecovery = false;
    query.add(QStringLiteral("code_challenge"), codeChallengeFor(m_codeVerifier));
    query.add(QStringLiteral("code_challenge_method"), QStringLiteral("s256"));
  }
  QUrl url = m_authUrl;
  url.setPath(m_authUrl.path() + QStringLiteral("/authorize"));
  return OAuthStart{provider, query.applyTo(url)};
}

QCoro::Task<Session> AuthClient::exchangeCodeForSession(QString authCode) {
  co_await initialize();
  // Only a flow that added a PKCE challenge leaves a verifier to exchange.
  if (m_codeVerifier.isEmpty())
    throw AuthError(400, QStringLiteral("pkce_verifier_missing"),
                    QStringLiteral("No sign-in is waiting for this code; start the sign-in again"));
  const QString verifier = m_codeVerifier;
  const bool recovery = m_verifierForRecovery;
  QueryString query;
  query.add(QStringLiteral("grant_type"), QStringLiteral("pkce"));
  QJsonObject body;
  body.insert(QStringLiteral("auth_code"), authCode);
  body.insert(QStringLiteral("code_verifier"), verifier);
  const HttpResponse response = co_await call("POST", QStringLiteral("/token"), query, body, {});
  // A refused code keeps the verifier: the browser may come back with a fresh code.
  if (!response.isSuccess()) throw error_mapping::fromAuth(response);
  Session session = sessionFromAnswer(response);
  // The verifier is cleared only if no newer sign-in replaced it during the request.
  if (m_codeVerifier == verifier) m_codeVerifier.clear();
  co_await installSession(session, recovery ? AuthChangeEvent::PasswordRecovery : AuthChangeEvent::SignedIn);
  co_return session;
}

QCoro::Task<Session> AuthClient::setSession(QString accessToken, QString refreshToken) {
  co_await initialize();
  const auto claims = decodeJwtClaims(accessToken);
  if (!claims || refreshToken.isEmpty())
    throw AuthError(400, QStringLiteral("validation_failed"), QStringLiteral("Invalid session tokens"));
  // "exp" is in seconds, and so is the clock value it is compared with.
  const qint64 expiresAt = static_cast<qint64>(claims->value(QLatin1String("exp")).toDouble());
  const qint64 now = m_clock.nowSeconds();
  if (expiresAt <= now) {
    // Expired: renew with the refresh token alone.
    ++m_generation;
    Session placeholder;
    placeholder.accessToken = accessToken;
    placeholder.refreshToken = refreshToken;
    placeholder.expiresAt = expiresAt;
    m_session = placeholder;
    try {
      co_return co_await refreshSession();
    } catch (...) {
      // The placeholder is removed only if it is still the current session.
      if (m_session && m_session->refreshToken == refreshToken && m_session->accessToken == accessToken) {
        ++m_generation;
        m_session.reset();
      }
      throw;
    }
  }
  // Unexpired tokens are first checked against the service; a refusal propagates before anything
  // is installed.
  const User user = co_await getUser(accessToken);
  Session session;
  session.accessToken = accessToken;
  session.refreshToken = refreshToken;
  session.expiresAt = expiresAt;
  // For example, an exp one hour ahead gives 3600.
  session.expiresIn = expiresAt - now;
  session.user = user;
  co_await installSession(session, AuthChangeEvent::SignedIn);
  co_return session;
}

// ---- PKCE --------------------------------------------------------------------------------

QString AuthClient::makeCodeVerifier() {
  // 14 random words from the system generator make 56 bytes, which hex encoding turns into a
  // 112-character verifier.
  quint32 words[14];
  QRandomGenerator::system()->fillRange(words);
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

QString AuthClient::codeChallengeFor(const QString& verifier) {
  // A 32-byte SHA-256 digest becomes 43 characters of unpadded base64url.
  const QByteArray digest = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256);
  return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

void AuthClient::addPkceChallenge(QJsonObject& body, bool recovery) {
  // Each call replaces the previous verifier, so only the most recent flow can be exchanged.
  m_codeVerifier = makeCodeVerifier();
  m_verifierForRecovery = recovery;
  body.insert(QStringLiteral("code_challenge"), codeChallengeFor(m_codeVerifier));
  body.insert(QStringLiteral("code_challenge_method"), QStringLiteral("s256"));
}

}  // namespace novaro::backend
