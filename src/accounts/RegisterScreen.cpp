/*
 * Builds the sign-up form and runs registration through the auth store. The constructor lays out a
 * title, a hidden error box, the full-name, e-mail and password inputs, a primary submit button
 * and a row whose link emits navigate with "/login". Clicking the button or pressing Return in any
 * input calls submit. submit checks that every field is filled and that registrationRefusal
 * accepts the name and password, then marks the screen busy and starts runSignUp without awaiting
 * it. runSignUp awaits signUp, shows any failure if the widget still exists, and clears the busy
 * state.
 */
#include "accounts/RegisterScreen.h"

#include <QEvent>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "accounts/AuthStore.h"
#include "accounts/sign_in_layout.h"
#include "accounts/sign_in_rules.h"
#include "i18n/Translator.h"
#include "kit/Button.h"
#include "kit/Input.h"
#include "kit/PasswordInput.h"
#include "lib/util/UserMessage.h"
#include "lib/util/Detached.h"
#include "lib/util/Logging.h"

namespace novaro::accounts {

// Only references to auth and translator are kept, so both must stay alive for as long as this
// screen exists.
RegisterScreen::RegisterScreen(AuthStore& auth, const i18n::Translator& translator, QWidget* parent)
    : QWidget(parent), m_auth(auth), m_translator(translator) {
  setObjectName(QStringLiteral("registerScreen"));
  auto* column = centredColumn(this);

  auto* title = new QLabel(QStringLiteral("Novaro Coach"), this);
  title->setObjectName(QStringLiteral("signInTitleLabel"));
  title->setAlignment(Qt::AlignHCenter);
  m_subtitle = new QLabel(this);
  m_subtitle->setObjectName(QStringLiteral("subtitleLabel"));
  m_subtitle->setProperty("kitText", QStringLiteral("secondary"));
  m_subtitle->setAlignment(Qt::AlignHCenter);
  column->addWidget(makeAppMark(this));
  column->addWidget(title);
  column->addWidget(m_subtitle);
  column->addSpacing(kit::rem(0.5));

  m_error = new QLabel(this);
  m_error->setObjectName(QStringLiteral("errorLabel"));
  m_error->setWordWrap(true);
  // The error box starts hidden and only gets text from submit or runSignUp.
  m_error->hide();
  column->addWidget(m_error);

  m_fullName = new kit::Input(QString(), kit::Input::Type::Text, this);
  m_fullName->setObjectName(QStringLiteral("fullNameInput"));
  m_fullName->setFieldId(QStringLiteral("fullName"));
  m_email = new kit::Input(QString(), kit::Input::Type::Email, this);
  m_email->setObjectName(QStringLiteral("emailInput"));
  m_email->setFieldId(QStringLiteral("email"));
  m_password = new kit::PasswordInput(QString(), this);
  m_password->setObjectName(QStringLiteral("passwordInput"));
  m_password->setFieldId(QStringLiteral("password"));
  // The cast gives the braced list one element type, kit::Input*, so the password input can share
  // the loop with the other two.
  for (kit::Input* field : {m_fullName, m_email, static_cast<kit::Input*>(m_password)}) {
    column->addWidget(field);
    // Return in any field submits at once, even in the first field; submit then moves the focus to
    // the first empty field instead of sending a request.
    connect(field->lineEdit(), &QLineEdit::returnPressed, this, &RegisterScreen::submit);
  }

  m_submit = new kit::Button(QString(), kit::Button::Variant::Primary, kit::Button::Size::Lg, this);
  m_submit->setObjectName(QStringLiteral("registerButton"));
  column->addWidget(m_submit);
  connect(m_submit, &QPushButton::clicked, this, &RegisterScreen::submit);

  auto* row = new QHBoxLayout;
  m_haveAccount = new QLabel(this);
  m_haveAccount->setProperty("kitText", QStringLiteral("secondary"));
  m_logIn = new kit::Button(QString(), kit::Button::Variant::Ghost, kit::Button::Size::Sm, this);
  m_logIn->setObjectName(QStringLiteral("logInLinkButton"));
  row->addStretch(1);
  row->addWidget(m_haveAccount);
  row->addWidget(m_logIn);
  row->addStretch(1);
  column->addLayout(row);
  // The lambda uses this as its connection context, so it is disconnected when the screen is
  // destroyed.
  connect(m_logIn, &QPushButton::clicked, this, [this] { Q_EMIT navigate(QStringLiteral("/login")); });

  applyStyle();
  connect(&m_translator, &i18n::Translator::languageChanged, this, &RegisterScreen::retranslate);
  // The buttons and labels were created with empty text, so this first call fills them; later
  // calls come from languageChanged.
  retranslate();
}

void RegisterScreen::applyStyle() {
  // Records which scheme the style sheet was built for, so changeEvent can skip rebuilding when a
  // palette change keeps the same darkness.
  m_styledDark = kit::Theme::of(*this).isDark();
  setStyleSheet(signInStyleSheet(kit::Theme::of(*this)));
  // Only a child named appMarkLabel is repainted; if none is found, no mark is painted.
  if (auto* mark = findChild<QLabel*>(QStringLiteral("appMarkLabel"))) paintAppMark(mark);
}

void RegisterScreen::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Example: a palette change from one light palette to another leaves isDark false, so the sheet
  // stays as it is; a change from light to dark calls applyStyle again.
  if (event->type() == QEvent::PaletteChange && kit::Theme::of(*this).isDark() != m_styledDark) applyStyle();
}

QString RegisterScreen::tx(const char* key) const { return m_translator.t(QString::fromLatin1(key)); }

void RegisterScreen::retranslate() {
  m_subtitle->setText(tx("auth.registerSubtitle"));
  setFieldLabel(m_fullName, tx("auth.fullName"));
  setFieldLabel(m_email, tx("auth.email"));
  setFieldLabel(m_password, tx("auth.password"));
  m_fullName->lineEdit()->setPlaceholderText(tx("auth.fullNamePlaceholder"));
  m_email->lineEdit()->setPlaceholderText(tx("auth.emailPlaceholder"));
  m_fullName->setClearLabel(tx("common.clearField"));
  m_email->setClearLabel(tx("common.clearField"));
  m_password->setShowPasswordLabel(tx("auth.showPassword"));
  m_password->setHidePasswordLabel(tx("auth.hidePassword"));
  // This keeps the loading caption while a request runs, even if the language changes during it,
  // and matches what setBusy sets.
  m_submit->setText(m_busy ? tx("common.loading") : tx("auth.register"));
  m_haveAccount->setText(tx("auth.alreadyHaveAccount"));
  m_logIn->setText(tx("auth.logInCta"));
}

// The button is disabled while busy, but Return in a field still reaches submit, which checks
// m_busy itself.
void RegisterScreen::setBusy(bool busy) {
  m_busy = busy;
  m_submit->setEnabled(!busy);
  m_submit->setText(busy ? tx("common.loading") : tx("auth.register"));
}

void RegisterScreen::submit() {
  // Stops a second request while one is in flight.
  if (m_busy) return;
  // Required fields: an empty one takes the focus instead of a request.
  for (kit::Input* field : {m_fullName, m_email, static_cast<kit::Input*>(m_password)}) {
    // The raw text is tested, so spaces alone count as filled here; only the e-mail and full name
    // are trimmed later.
    if (field->lineEdit()->text().isEmpty()) {
      field->lineEdit()->setFocus();
      return;
    }
  }
  // Clears any earlier message before the new checks, so a stale error never sits beside a new
  // one.
  showBoxText(m_error, {});
  const QString fullName = m_fullName->lineEdit()->text();
  const QString password = m_password->lineEdit()->text();
  // The refusal is a translation key and is checked against the untrimmed full name.
  if (const auto refusal = registrationRefusal(fullName, password)) {
    showBoxText(m_error, m_translator.t(*refusal));
    return;
  }
  setBusy(true);
  // The e-mail and full name are trimmed before sending, but the password is sent exactly as
  // typed. submit returns before the request finishes.
  util::startDetached(runSignUp(m_email->lineEdit()->text().trimmed(), password, fullName.trimmed()), log::auth());
}

QCoro::Task<void> RegisterScreen::runSignUp(QString email, QString password, QString fullName) {
  // The QPointer becomes null if the screen is deleted while signUp is suspended. The auth and
  // translator references are copied into coroutine locals before the first suspension, so the
  // await and the message translation never reach through this.
  QPointer<RegisterScreen> self(this);
  AuthStore& auth = m_auth;
  const i18n::Translator& translator = m_translator;
  const TranslateFn translate = [&translator](const QString& key) { return translator.t(key); };
  QString failure;
  try {
    // The account role is always sent as "trainer".
    co_await auth.signUp(email, password, QStringLiteral("trainer"), fullName);
  } catch (const std::exception& e) {
    // std::exception failures and every other thrown type (next handler) are both turned into a
    // user message through the same translate function.
    failure = toUserMessage(e, translate);
  } catch (...) {
    failure = toUserMessage(std::current_exception(), translate);
  }
  // If the widget is gone, this returns before any member is touched.
  if (!self) co_return;
  // On success nothing is shown, and the error box stays as submit cleared it.
  if (!failure.isEmpty()) showBoxText(m_error, failure);
  // Busy is cleared on both success and failure, so the button becomes usable again either way.
  setBusy(false);
}

}  // namespace novaro::accounts
