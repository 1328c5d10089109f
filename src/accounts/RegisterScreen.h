#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;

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

// "/register": a trainer account from a full name, an e-mail and a password. A session
// that comes back signs in through the auth store; without one the screen stays.
class RegisterScreen final : public QWidget {
  Q_OBJECT

 public:
  RegisterScreen(AuthStore& auth, const i18n::Translator& translator, QWidget* parent = nullptr);

 Q_SIGNALS:
  void navigate(const QString& path);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void applyStyle();
  void retranslate();
  void submit();
  void setBusy(bool busy);
  QCoro::Task<void> runSignUp(QString email, QString password, QString fullName);
  QString tx(const char* key) const;

  AuthStore& m_auth;
  const i18n::Translator& m_translator;
  QLabel* m_subtitle;
  QLabel* m_error;
  kit::Input* m_fullName;
  kit::Input* m_email;
  kit::PasswordInput* m_password;
  kit::Button* m_submit;
  QLabel* m_haveAccount;
  kit::Button* m_logIn;
  bool m_busy = false;
  bool m_styledDark = false;
};

}  // namespace novaro::accounts
