/*
 * Runs one browser sign-in. A private PKCE client yields the provider's address, and three kinds
 * of event are queued and taken in order by one loop: deep links carrying this attempt's state,
 * the time limit and the cancellation. Each new code is exchanged in a detached task that races
 * its own timer and the cancellation. Provider errors and refused codes are recorded while the
 * loop keeps waiting, and a session is installed on the main client. Queue and race resume the
 * waiting coroutine through a posted call, and a guard drops the listeners on any way out.
 */
#include "accounts/BrowserSignIn.h"

#include <QCoreApplication>
#include <coroutine>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include "accounts/oauth_callback.h"
#include "lib/backend/SupabaseClient.h"
#include "lib/util/Errors.h"
#include "lib/util/Logging.h"
#include "desktop/DeepLinkHub.h"
#include "lib/util/Detached.h"

namespace novaro::accounts {

namespace {

// A coroutine parked until something happens. It is resumed from a posted call, never
// from inside whatever reported the change (a signal, a timer, a network reply), so
// the waiting side may finish and free its frame without pulling the stack from under
// the reporter.
class Waker : public std::enable_shared_from_this<Waker> {
 public:
  virtual ~Waker() = default;

  struct Awaiter {
    Waker* waker;
    bool await_ready() const noexcept { return waker->ready(); }
    // Only one coroutine waits at a time, and its handle is kept until a posted wake resumes it.
    void await_suspend(std::coroutine_handle<> handle) noexcept { waker->m_waiter = handle; }
    void await_resume() const noexcept {}
  };
  Awaiter wait() { return Awaiter{this}; }

 protected:
  virtual bool ready() const = 0;
  void wake() {
    // There may be nothing to resume yet, or a wake already posted. Events pushed before the wait
    // are caught by await_ready instead, and several pushes in one turn post a single resume.
    if (!m_waiter || m_wakePosted) return;
    m_wakePosted = true;
    // The shared pointer keeps the object alive until the posted call has run, even after the
    // attempt has ended.
    QTimer::singleShot(0, qApp, [self = shared_from_this()] {
      self->m_wakePosted = false;
      // Checked again because the state may have changed between posting and running.
      if (!self->m_waiter || !self->ready()) return;
      std::exchange(self->m_waiter, {}).resume();
    });
  }

 private:
  std::coroutine_handle<> m_waiter;
  bool m_wakePosted = false;
};

// What the attempt waits for, in arrival order.
class AttemptQueue final : public Waker {
 public:
  enum class Kind { Url, TimedOut, Dismissed };
  struct Event {
    Kind kind;
    QString url;
  };

  void push(Event event) {
    // Events that arrive after the attempt ended are dropped, so late signals do not fill a dead
    // queue.
    if (ended) return;
    events.append(std::move(event));
    wake();
  }

  QList<Event> events;
  bool ended = false;

 protected:
  bool ready() const override { return !events.isEmpty(); }
};

// One code exchange racing its time limit and the cancellation.
class ExchangeRace final : public Waker {
 public:
  enum class Result { Pending, Done, Failed, TimedOut, Cancelled };

  void settle(Result r) {
    // The first result wins. A timer firing after the exchange finished, or a cancel after a
    // timeout, is ignored.
    if (result != Result::Pending) return;
    result = r;
    wake();
  }

  Result result = Result::Pending;
  std::optional<backend::Session> session;
  std::exception_ptr error;

 protected:
  bool ready() const override { return result != Result::Pending; }
};

// Holds the client and the race by shared pointer. An exchange that outlives the attempt therefore
// still writes into live objects.
QCoro::Task<void> exchange(std::shared_ptr<backend::SupabaseClient> client, QString code,
                           std::shared_ptr<ExchangeRace> race) {
  try {
    race->session = co_await client->auth().exchangeCodeForSession(code);
    race->settle(ExchangeRace::Result::Done);
  } catch (...) {
    race->error = std::current_exception();
    race->settle(ExchangeRace::Result::Failed);
  }
}

bool isRejection(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const AuthError& e) {
    // A status of 0 or any 4xx, for example 400 or 401, counts as the code being refused. A 500 or
    // any other exception does not count, and the caller rethrows it.
    return e.status() == 0 || (e.status() >= 400 && e.status() <= 499);
  } catch (...) {
    return false;
  }
}

// Leaves the attempt in every way out: no more events, no timer, no listeners.
struct AttemptGuard {
  std::shared_ptr<AttemptQueue> queue;
  QList<QMetaObject::Connection> connections;
  // Runs on every exit, returns and throws alike, so no deep link or cancel reaches a finished
  // attempt.
  ~AttemptGuard() {
    queue->ended = true;
    for (const auto& c : connections) QObject::disconnect(c);
  }
};

}  // namespace

BrowserSignIn::BrowserSignIn(backend::SupabaseClient& main, const Clock& clock, desktop::DeepLinkHub& deepLinks,
                             UrlOpener opener, QNetworkAccessManager* network, BrowserSignInLimits limits)
    : m_main(main), m_clock(clock), m_deepLinks(deepLinks), m_opener(std::move(opener)), m_network(network),
      m_limits(limits) {}

QString BrowserSignIn::redirectAddress() const { return oauthRedirectAddress(QString::fromLatin1(kApplicationId)); }

QCoro::Task<BrowserSignInOutcome> BrowserSignIn::run(QString provider, std::shared_ptr<SignInCancellation> cancellation,
                                                     OnSignedIn onSignedIn, OnNotice onNotice) {
  // Without a given cancellation a fresh one is made; nothing shown here triggers it, so links and
  // the timer end the wait.
  if (!cancellation) cancellation = std::make_shared<SignInCancellation>();
  if (cancellation->isCancelled()) co_return BrowserSignInOutcome::Dismissed;

  // Only a return that carries this attempt's state counts: any page can open our address,
  // and what it puts there must not reach the user as the provider's words.
  const QString redirect = redirectAddress();
  const QString state = newOAuthState();
  AttemptGuard guard{std::make_shared<AttemptQueue>(), {}};
  auto queue = guard.queue;
  guard.connections.append(QObject::connect(&m_deepLinks, &desktop::DeepLinkHub::deepLinksReceived, &m_deepLinks,
                                            [queue, redirect, state](const QStringList& urls) {
                                              for (const QString& url : urls) {
                                                // Returns that carry this attempt's state are
                                                // queued. Returns to the redirect address with
                                                // another state are logged and dropped, and anything
                                                // else is ignored silently.
                                                if (isCallbackOfAttempt(url, redirect, state))
                                                  queue->push({AttemptQueue::Kind::Url, url});
                                                else if (parseOAuthCallback(url, redirect))
                                                  qCInfo(log::auth) << "ignored a sign-in return of another attempt";
                                              }
                                            }));

  backend::ClientOptions options;
  options.auth.flow = backend::AuthFlow::Pkce;
  // The private client keeps its session in memory only and refreshes nothing, so the main client
  // gets nothing until an exchange succeeds.
  options.auth.persistSession = false;
  options.auth.autoRefreshToken = false;
  auto client = std::make_shared<backend::SupabaseClient>(m_main.config(), m_clock, nullptr, m_network, options);

  const backend::OAuthStart start = client->auth().signInWithOAuth(provider, oauthAttemptRedirect(redirect, state));
  if (start.url.isEmpty()) throw Error(QStringLiteral("Supabase returned no authorize URL"));
  if (m_opener) m_opener(start.url);

  guard.connections.append(QObject::connect(cancellation.get(), &SignInCancellation::cancelled, cancellation.get(),
                                            [queue] { queue->push({AttemptQueue::Kind::Dismissed, {}}); }));
  // Checked again after connecting, because a cancel between the first check and the connection
  // would otherwise be missed.
  if (cancellation->isCancelled()) co_return BrowserSignInOutcome::Dismissed;

  QTimer attemptTimer;
  attemptTimer.setSingleShot(true);
  QObject::connect(&attemptTimer, &QTimer::timeout, &attemptTimer,
                   [queue] { queue->push({AttemptQueue::Kind::TimedOut, {}}); });
  attemptTimer.start(m_limits.attemptMs);

  std::exception_ptr recorded;
  QSet<QString> exchanged;
  for (;;) {
    co_await queue->wait();
    const AttemptQueue::Event event = queue->events.takeFirst();

    if (event.kind == AttemptQueue::Kind::TimedOut) {
      // If time runs out after a provider error or a refused code, that failure is raised instead
      // of a plain timeout.
      if (recorded) std::rethrow_exception(recorded);
      co_return BrowserSignInOutcome::TimedOut;
    }
    if (event.kind == AttemptQueue::Kind::Dismissed) co_return BrowserSignInOutcome::Dismissed;

    const auto callback = parseOAuthCallback(event.url, redirect);
    if (!callback) continue;
    if (callback->kind == OAuthCallback::Kind::Error) {
      const QString message = !callback->description.isEmpty() ? callback->description
                              : !callback->error.isEmpty()     ? callback->error
                                                               : QStringLiteral("OAuth sign-in failed");
      qCWarning(log::auth) << "browser sign-in: the provider refused:" << callback->error;
      recorded = std::make_exception_ptr(Error(message));
      if (onNotice)
        onNotice(BrowserSignInNotice{BrowserSignInNotice::Kind::ProviderError, callback->error, callback->description});
      // The provider's error is recorded, but the attempt keeps waiting, so a later return can
      // still succeed.
      continue;
    }
    // Repeated deliveries of the same link exchange its code only once.
    if (exchanged.contains(callback->code)) continue;
    exchanged.insert(callback->code);

    auto race = std::make_shared<ExchangeRace>();
    QTimer exchangeTimer;
    exchangeTimer.setSingleShot(true);
    QObject::connect(&exchangeTimer, &QTimer::timeout, &exchangeTimer,
                     [race] { race->settle(ExchangeRace::Result::TimedOut); });
    const auto onCancel = QObject::connect(cancellation.get(), &SignInCancellation::cancelled, cancellation.get(),
                                           [race] { race->settle(ExchangeRace::Result::Cancelled); });
    exchangeTimer.start(m_limits.exchangeMs);
    // Runs detached so the loop waits on the race, not on the network call. A timeout or cancel
    // can end the wait while the exchange is still under way.
    util::startDetached(exchange(client, callback->code, race), log::auth());
    co_await race->wait();
    exchangeTimer.stop();
    QObject::disconnect(onCancel);

    switch (race->result) {
      case ExchangeRace::Result::Cancelled:
        co_return BrowserSignInOutcome::Dismissed;
      case ExchangeRace::Result::TimedOut:
        throw OAuthExchangeError(QStringLiteral("timeout"), QString());
      case ExchangeRace::Result::Failed:
        // A refused code is noted and the loop waits for another return; any other failure leaves
        // the attempt.
        if (isRejection(race->error)) {
          QString cause;
          try {
            std::rethrow_exception(race->error);
          } catch (const std::exception& e) {
            cause = errorMessage(e);
          }
          qCWarning(log::auth) << "browser sign-in: the code was refused:" << cause;
          recorded = std::make_exception_ptr(OAuthExchangeError(QStringLiteral("rejected"), cause));
          if (onNotice) onNotice(BrowserSignInNotice{BrowserSignInNotice::Kind::CodeRejected, {}, {}});
          continue;
        }
        std::rethrow_exception(race->error);
      case ExchangeRace::Result::Done:
      case ExchangeRace::Result::Pending:
        break;
    }
    if (!race->session) throw Error(QStringLiteral("OAuth sign-in returned no session"));
    if (cancellation->isCancelled()) co_return BrowserSignInOutcome::Dismissed;

    const backend::Session session = *race->session;
    co_await m_main.auth().setSession(session.accessToken, session.refreshToken);
    // A cancel that arrived during installation is undone by a local sign-out, whose failure is
    // ignored, and the attempt reports dismissed.
    if (cancellation->isCancelled()) {
      try {
        co_await m_main.auth().signOut(backend::SignOutScope::Local);
      } catch (...) {
      }
      co_return BrowserSignInOutcome::Dismissed;
    }
    // Success is reported only after the caller's hook has finished.
    if (onSignedIn) co_await onSignedIn();
    co_return BrowserSignInOutcome::SignedIn;
  }
}

}  // namespace novaro::accounts
