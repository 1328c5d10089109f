#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace novaro::kit {
class Button;
}

namespace novaro::shell {

class AppContext;

// Stand-in for the sign-in screen until the real one is wired in registerScreens():
// e-mail, password and a button that signs in through the auth store.
class PlaceholderSignInScreen final : public QWidget {
  Q_OBJECT

 public:
  explicit PlaceholderSignInScreen(AppContext& ctx, QWidget* parent = nullptr);

 private:
  QCoro::Task<void> submit();

  AppContext& m_ctx;
  QLineEdit* m_email;
  QLineEdit* m_password;
  QLabel* m_error;
  kit::Button* m_submit;
};

}  // namespace novaro::shell
