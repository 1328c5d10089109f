#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "accounts/BrowserSignIn.h"

class QLabel;
class QPushButton;

namespace novaro::backend {
class SupabaseClient;
}
namespace novaro::i18n {
class Translator;
}
namespace novaro::kit {
class Button;
class Input;
class PasswordInput;
}  // namespace novaro::kit

namespace novaro::accounts {

class AuthStore;

// Shows an error toast; the window's toast area does the showing.
using ErrorToast = std::function<void(const QString&)>;

// "/login": e-mail and password, the reset request, and sign-in through the browser with
// Apple or Google. The signed-in state arrives through the auth store, not from here.
class SignInScreen final : public QWidget {
  Q_OBJECT

 public:
  SignInScreen(AuthStore& auth, backend::SupabaseClient& client, BrowserSignIn& browser,
               const i18n::Translator& translator, ErrorToast errorToast, QWidget* parent = nullptr);
  ~SignInScreen() override;

  // "apple", "google" or empty.
  QString pendingProvider() const { return m_pendingProvider; }

 Q_SIGNALS:
  void navigate(const QString& path);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void retranslate();
  void submit();
  void requestPasswordReset();
  void startBrowserSignIn(const QString& provider);
  void cancelBrowserSignIn();
  void setBusy(bool busy);
  void setError(const QString& text);
  void setInfo(const QString& text);
  void updateProviderState();
  void applyProviderStyle();
  QCoro::Task<void> runSignIn(QString email, QString password);
  QCoro::Task<void> runReset(QString email);
  QCoro::Task<void> runBrowser(QString provider, std::shared_ptr<SignInCancellation> cancellation);
  QString tx(const char* key, const QVariantMap& values = {}) const;

  AuthStore& m_auth;
  backend::SupabaseClient& m_client;
  BrowserSignIn& m_browser;
  const i18n::Translator& m_translator;
  ErrorToast m_errorToast;

  QLabel* m_mark;
  QLabel* m_title;
  QLabel* m_subtitle;
  kit::Button* m_apple;
  kit::Button* m_google;
  QLabel* m_divider;
  QLabel* m_error;
  QLabel* m_info;
  kit::Input* m_email;
  kit::PasswordInput* m_password;
  kit::Button* m_forgot;
  kit::Button* m_submit;
  QWidget* m_waiting;
  QLabel* m_waitingText;
  kit::Button* m_cancel;
  QLabel* m_noAccount;
  kit::Button* m_signUp;

  bool m_busy = false;
  QString m_pendingProvider;
  bool m_styledDark = false;
  std::shared_ptr<SignInCancellation> m_attempt;
};

}  // namespace novaro::accounts
