#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace novaro {
class Clock;
}
namespace novaro::backend {
class SupabaseClient;
}
namespace novaro::desktop {
class DeepLinkHub;
}

namespace novaro::accounts {

enum class BrowserSignInOutcome { SignedIn, Dismissed, TimedOut };

struct BrowserSignInNotice {
  enum class Kind { ProviderError, CodeRejected };
  Kind kind = Kind::ProviderError;
  QString error;        // the provider's error code
  QString description;  // the provider's description (may be empty)
};

// Ends a running browser sign-in; once set it stays set.
class SignInCancellation final : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  bool isCancelled() const { return m_cancelled; }
  void cancel() {
    if (m_cancelled) return;
    m_cancelled = true;
    Q_EMIT cancelled();
  }

 Q_SIGNALS:
  void cancelled();

 private:
  bool m_cancelled = false;
};

// Opens an address in the default browser.
using UrlOpener = std::function<void(const QUrl&)>;

struct BrowserSignInLimits {
  int attemptMs = 300000;   // the browser must come back within this
  int exchangeMs = 30000;   // one code exchange may take this long
};

// Sign-in with a provider through the default browser: PKCE on a client of its own,
// the answer coming back as a deep link, the session then installed on the main client.
class BrowserSignIn final {
 public:
  using OnSignedIn = std::function<QCoro::Task<void>()>;
  using OnNotice = std::function<void(const BrowserSignInNotice&)>;

  BrowserSignIn(backend::SupabaseClient& main, const Clock& clock, desktop::DeepLinkHub& deepLinks, UrlOpener opener,
                QNetworkAccessManager* network = nullptr, BrowserSignInLimits limits = {});

  QString redirectAddress() const;

  // One attempt. Raises OAuthExchangeError on a slow exchange, the last provider error or
  // refused code when the time runs out after one, and any unexpected failure.
  QCoro::Task<BrowserSignInOutcome> run(QString provider, std::shared_ptr<SignInCancellation> cancellation = {},
                                        OnSignedIn onSignedIn = {}, OnNotice onNotice = {});

 private:
  backend::SupabaseClient& m_main;
  const Clock& m_clock;
  desktop::DeepLinkHub& m_deepLinks;
  UrlOpener m_opener;
  QNetworkAccessManager* m_network;
  BrowserSignInLimits m_limits;
};

}  // namespace novaro::accounts
