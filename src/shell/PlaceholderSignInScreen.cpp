/*
 * Builds a centred card with e-mail and password fields, a hidden error label and a sign-in
 * button. Clicking the button or pressing Return in the password field runs the submit coroutine.
 * The coroutine signs in through the auth store and shows any thrown failure as a user message.
 */
#include "shell/PlaceholderSignInScreen.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "accounts/AuthStore.h"
#include "kit/Button.h"
#include "kit/Card.h"
#include "lib/util/UserMessage.h"
#include "shell/AppContext.h"
#include "shell/app_identity.h"

namespace novaro::shell {

PlaceholderSignInScreen::PlaceholderSignInScreen(AppContext& ctx, QWidget* parent)
    : QWidget(parent), m_ctx(ctx) {
  setObjectName(QStringLiteral("signInScreen"));
  auto* outer = new QVBoxLayout(this);
  outer->addStretch(1);
  auto* card = new kit::Card(this);
  card->setMaximumWidth(420);
  card->setHeaderText(kProductName);
  auto* form = new QWidget(card);
  auto* fields = new QFormLayout(form);
  m_email = new QLineEdit(form);
  m_email->setObjectName(QStringLiteral("emailInput"));
  m_password = new QLineEdit(form);
  m_password->setObjectName(QStringLiteral("passwordInput"));
  m_password->setEchoMode(QLineEdit::Password);
  fields->addRow(m_ctx.t(QStringLiteral("auth.email")), m_email);
  fields->addRow(m_ctx.t(QStringLiteral("auth.password")), m_password);
  card->addContent(form);
  m_error = new QLabel(card);
  m_error->setObjectName(QStringLiteral("signInErrorLabel"));
  m_error->setWordWrap(true);
  m_error->hide();
  card->addContent(m_error);
  m_submit = new kit::Button(m_ctx.t(QStringLiteral("auth.login")), card);
  m_submit->setObjectName(QStringLiteral("signInButton"));
  card->addContent(m_submit);
  // Stretches of 1, 2 and 1 give the card half the row width, capped at 420 pixels.
  auto* centre = new QHBoxLayout();
  centre->addStretch(1);
  centre->addWidget(card, 2);
  centre->addStretch(1);
  outer->addLayout(centre);
  outer->addStretch(1);
  connect(m_submit, &QPushButton::clicked, this, [this] { submit(); });
  connect(m_password, &QLineEdit::returnPressed, this, [this] { submit(); });
}

QCoro::Task<void> PlaceholderSignInScreen::submit() {
  // Taken before the first suspension, so the code after co_await can tell whether the screen was
  // destroyed while the sign-in ran.
  QPointer<PlaceholderSignInScreen> self(this);
  m_error->hide();
  m_submit->setLoading(true);
  // Only the e-mail is trimmed; the password is sent exactly as typed.
  const QString email = m_email->text().trimmed();
  const QString password = m_password->text();
  accounts::AuthStore* auth = &m_ctx.auth();
  QString failure;
  try {
    co_await auth->signIn(email, password);
  } catch (const std::exception& error) {
    failure = toUserMessage(error);
  }
  // Returns without touching any member if the widget is gone.
  if (!self) co_return;
  m_submit->setLoading(false);
  if (!failure.isEmpty()) {
    m_error->setText(failure);
    m_error->show();
  }
}

}  // namespace novaro::shell
