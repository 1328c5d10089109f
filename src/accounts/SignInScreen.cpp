/*
 * Builds the sign-in screen as one centred column and drives its three flows: e-mail and password
 * sign-in through the auth store, a password-reset request through the backend client, and browser
 * sign-in with Apple or Google through BrowserSignIn. Each flow starts a coroutine with
 * util::startDetached. After its await, each coroutine checks a QPointer to the screen so that it
 * touches no widget once the screen is gone. m_busy guards the password flow, while
 * m_pendingProvider and the shared m_attempt token track the one browser attempt, which
 * updateProviderState turns into the provider buttons' loading and enabled state and the waiting
 * row. Texts are refreshed on languageChanged, and colours are rebuilt when the palette's dark
 * flag flips.
 */
#include "accounts/SignInScreen.h"

#include <QCoro/QCoroTask>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "accounts/AuthStore.h"
#include "accounts/first_sign_in_role.h"
#include "accounts/sign_in_layout.h"
#include "accounts/sign_in_rules.h"
#include "i18n/Translator.h"
#include "kit/Button.h"
#include "kit/Input.h"
#include "kit/PasswordInput.h"
#include "lib/backend/SupabaseClient.h"
#include "lib/util/Errors.h"
#include "lib/util/Logging.h"
#include "lib/util/UserMessage.h"
#include "kit/frame_icons.h"
#include "lib/util/Detached.h"

namespace novaro::accounts {

namespace {

// Wraps confirmFirstSignInRole in a task of its own, so the OnSignedIn callback in runBrowser has
// a task to return.
QCoro::Task<void> roleStep(backend::SupabaseClient& client, AuthStore& auth) {
  co_await confirmFirstSignInRole(client, auth);
}

// A small ghost button used as an inline link; its text starts empty and retranslate fills it in.
kit::Button* linkButton(QWidget* parent, const char* name) {
  auto* button = new kit::Button(QString(), kit::Button::Variant::Ghost, kit::Button::Size::Sm, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

}  // namespace

SignInScreen::SignInScreen(AuthStore& auth, backend::SupabaseClient& client, BrowserSignIn& browser,
                           const i18n::Translator& translator, ErrorToast errorToast, QWidget* parent)
    : QWidget(parent), m_auth(auth), m_client(client), m_browser(browser), m_translator(translator),
      m_errorToast(std::move(errorToast)) {
  setObjectName(QStringLiteral("signInScreen"));
  auto* column = centredColumn(this);

  m_mark = makeAppMark(this);
  m_title = new QLabel(QStringLiteral("Novaro Coach"), this);  // the product name is never translated
  m_title->setObjectName(QStringLiteral("signInTitleLabel"));
  m_title->setAlignment(Qt::AlignHCenter);
  m_subtitle = new QLabel(this);
  m_subtitle->setObjectName(QStringLiteral("subtitleLabel"));
  m_subtitle->setProperty("kitText", QStringLiteral("secondary"));
  m_subtitle->setAlignment(Qt::AlignHCenter);
  column->addWidget(m_mark);
  column->addWidget(m_title);
  column->addWidget(m_subtitle);
  column->addSpacing(kit::rem(0.5));

  // Both provider buttons start without text: retranslate sets their labels and applyProviderStyle
  // sets their icons.
  m_apple = new kit::Button(QString(), kit::Button::Variant::Secondary, kit::Button::Size::Lg, this);
  m_apple->setObjectName(QStringLiteral("appleButton"));
  m_google = new kit::Button(QString(), kit::Button::Variant::Secondary, kit::Button::Size::Lg, this);
  m_google->setObjectName(QStringLiteral("googleButton"));
  for (auto* b : {m_apple, m_google}) {
    b->setMinimumHeight(48);
    b->setProperty("kitVariant", QVariant());  // brand colours instead of the kit's variant
    column->addWidget(b);
  }
  // Each button passes its provider string, which updateProviderState later compares against
  // "apple" and "google" to pick the button that shows loading.
  connect(m_apple, &QPushButton::clicked, this, [this] { startBrowserSignIn(QStringLiteral("apple")); });
  connect(m_google, &QPushButton::clicked, this, [this] { startBrowserSignIn(QStringLiteral("google")); });

  // The waiting row stays hidden until a browser attempt is pending. Its Cancel button only
  // signals the current token, and runBrowser clears the pending state when that attempt ends.
  m_waiting = new QWidget(this);
  m_waiting->setObjectName(QStringLiteral("oauthWaitingRow"));
  auto* waitingRow = new QHBoxLayout(m_waiting);
  waitingRow->setContentsMargins(0, 0, 0, 0);
  m_waitingText = new QLabel(m_waiting);
  m_waitingText->setObjectName(QStringLiteral("oauthWaitingLabel"));
  m_waitingText->setProperty("kitText", QStringLiteral("secondary"));
  m_cancel = linkButton(m_waiting, "oauthCancelButton");
  waitingRow->addWidget(m_waitingText, 1);
  waitingRow->addWidget(m_cancel);
  m_waiting->hide();
  column->addWidget(m_waiting);
  connect(m_cancel, &QPushButton::clicked, this, &SignInScreen::cancelBrowserSignIn);

  m_divider = new QLabel(this);
  m_divider->setObjectName(QStringLiteral("dividerLabel"));
  m_divider->setAlignment(Qt::AlignHCenter);
  column->addWidget(m_divider);

  // The error and info boxes start hidden and are filled through showBoxText; submit and
  // requestPasswordReset clear both before starting a new request.
  m_error = new QLabel(this);
  m_error->setObjectName(QStringLiteral("errorLabel"));
  m_error->setWordWrap(true);
  m_error->setAccessibleDescription(QStringLiteral("alert"));
  m_error->hide();
  m_info = new QLabel(this);
  m_info->setObjectName(QStringLiteral("infoLabel"));
  m_info->setWordWrap(true);
  m_info->setAccessibleDescription(QStringLiteral("status"));
  m_info->hide();
  column->addWidget(m_error);
  column->addWidget(m_info);

  m_email = new kit::Input(QString(), kit::Input::Type::Email, this);
  m_email->setObjectName(QStringLiteral("emailInput"));
  m_email->setFieldId(QStringLiteral("email"));
  m_password = new kit::PasswordInput(QString(), this);
  m_password->setObjectName(QStringLiteral("passwordInput"));
  m_password->setFieldId(QStringLiteral("password"));
  column->addWidget(m_email);
  column->addWidget(m_password);
  // Return in either field and a click on the login button all go through submit, so its busy
  // check and empty-field check cover all three triggers.
  connect(m_email->lineEdit(), &QLineEdit::returnPressed, this, &SignInScreen::submit);
  connect(m_password->lineEdit(), &QLineEdit::returnPressed, this, &SignInScreen::submit);

  m_forgot = linkButton(this, "forgotPasswordButton");
  auto* forgotRow = new QHBoxLayout;
  forgotRow->addStretch(1);
  forgotRow->addWidget(m_forgot);
  column->addLayout(forgotRow);
  connect(m_forgot, &QPushButton::clicked, this, &SignInScreen::requestPasswordReset);

  m_submit = new kit::Button(QString(), kit::Button::Variant::Primary, kit::Button::Size::Lg, this);
  m_submit->setObjectName(QStringLiteral("loginButton"));
  m_submit->setDefault(true);
  column->addWidget(m_submit);
  connect(m_submit, &QPushButton::clicked, this, &SignInScreen::submit);

  auto* signUpRow = new QHBoxLayout;
  m_noAccount = new QLabel(this);
  m_noAccount->setProperty("kitText", QStringLiteral("secondary"));
  m_signUp = linkButton(this, "signUpLinkButton");
  signUpRow->addStretch(1);
  signUpRow->addWidget(m_noAccount);
  signUpRow->addWidget(m_signUp);
  signUpRow->addStretch(1);
  column->addLayout(signUpRow);
  // The sign-up link only emits a path for the host to navigate to.
  connect(m_signUp, &QPushButton::clicked, this, [this] { Q_EMIT navigate(QStringLiteral("/register")); });

  // retranslate runs once here and again on every language change. applyProviderStyle then sets
  // the colours and icons, and updateProviderState shows the idle state, because m_pendingProvider
  // starts empty.
  connect(&m_translator, &i18n::Translator::languageChanged, this, &SignInScreen::retranslate);
  retranslate();
  applyProviderStyle();
  updateProviderState();
}

// Only the token is cancelled here; the running runBrowser finds its QPointer null after the await
// and returns without touching any widget.
SignInScreen::~SignInScreen() {
  // Leaving the screen ends the browser attempt.
  if (m_attempt) m_attempt->cancel();
}

// Turns the Latin-1 key into a QString and forwards the optional placeholder values, such as the
// e-mail in the reset confirmation.
QString SignInScreen::tx(const char* key, const QVariantMap& values) const {
  return m_translator.t(QString::fromLatin1(key), values);
}

void SignInScreen::retranslate() {
  m_subtitle->setText(tx("auth.loginSubtitle"));
  m_apple->setText(tx("auth.continueWithApple"));
  m_google->setText(tx("auth.continueWithGoogle"));
  m_divider->setText(tx("auth.orContinueWithEmail"));
  m_email->lineEdit()->setPlaceholderText(tx("auth.emailPlaceholder"));
  m_password->lineEdit()->setPlaceholderText(tx("auth.passwordPlaceholder"));
  m_password->setShowPasswordLabel(tx("auth.showPassword"));
  m_password->setHidePasswordLabel(tx("auth.hidePassword"));
  m_email->setClearLabel(tx("common.clearField"));
  m_forgot->setText(tx("auth.forgotPassword"));
  // The login label follows m_busy, so a language change during a sign-in keeps showing the
  // loading text.
  m_submit->setText(m_busy ? tx("common.loading") : tx("auth.login"));
  m_waitingText->setText(tx("auth.oauthWaiting"));
  m_cancel->setText(tx("common.cancel"));
  m_noAccount->setText(tx("auth.dontHaveAccount"));
  m_signUp->setText(tx("auth.signUpCta"));
  setFieldLabel(m_email, tx("auth.email"));
  setFieldLabel(m_password, tx("auth.password"));
}

// Calls the base first. Only a palette change whose dark flag differs from m_styledDark rebuilds
// the style, so further palette events in the same scheme are ignored.
void SignInScreen::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The scheme changed while shown: the screen's own colours follow.
  if (event->type() == QEvent::PaletteChange && kit::Theme::of(*this).isDark() != m_styledDark) applyProviderStyle();
}

// Records the scheme before styling so that changeEvent can tell a real flip from a palette event
// in the same scheme.
void SignInScreen::applyProviderStyle() {
  m_styledDark = kit::Theme::of(*this).isDark();
  setStyleSheet(signInStyleSheet(kit::Theme::of(*this)));
  paintAppMark(m_mark);
  // The Apple mark is drawn black on the dark scheme and white on the light one, while the Google
  // mark stays black in both; both icons are size 20.
  const QColor appleInk = m_styledDark ? Qt::black : Qt::white;
  m_apple->setLeadingIcon(kit::frameIcon(kit::FrameIcon::Apple, appleInk, 20));
  m_google->setLeadingIcon(kit::frameIcon(kit::FrameIcon::Google, Qt::black, 20));
}

void SignInScreen::setError(const QString& text) { showBoxText(m_error, text); }
void SignInScreen::setInfo(const QString& text) { showBoxText(m_info, text); }

// Only the login button is locked. The fields stay editable, and the m_busy check in submit stops
// Return from starting a second request.
void SignInScreen::setBusy(bool busy) {
  m_busy = busy;
  m_submit->setEnabled(!busy);
  m_submit->setText(busy ? tx("common.loading") : tx("auth.login"));
}

void SignInScreen::submit() {
  if (m_busy) return;
  // Both fields are required: an empty one takes the focus instead of a request.
  for (kit::Input* field : {static_cast<kit::Input*>(m_email), static_cast<kit::Input*>(m_password)}) {
    if (field->lineEdit()->text().isEmpty()) {
      field->lineEdit()->setFocus();
      return;
    }
  }
  // Old messages are cleared and the button is locked before the coroutine starts; runSignIn
  // unlocks it on every path except when the screen is gone.
  setError({});
  setInfo({});
  setBusy(true);
  util::startDetached(runSignIn(m_email->lineEdit()->text(), m_password->lineEdit()->text()), log::auth());
}

// Keeps the store and translator in locals before the first await, so the code after it reaches
// them without going through this.
QCoro::Task<void> SignInScreen::runSignIn(QString email, QString password) {
  QPointer<SignInScreen> self(this);
  AuthStore& auth = m_auth;
  const i18n::Translator& translator = m_translator;
  const TranslateFn translate = [&translator](const QString& key) { return translator.t(key); };
  QString failure;
  try {
    co_await auth.signIn(email, password);
  } catch (const std::exception& e) {
    // Both catch paths turn the error into translated user text; the second one covers exceptions
    // that do not derive from std::exception.
    failure = toUserMessage(e, translate);
  } catch (...) {
    failure = toUserMessage(std::current_exception(), translate);
  }
  // A successful sign-in replaces this screen while signIn still runs.
  if (!self) co_return;
  // On success nothing is shown here, since the signed-in state arrives through the auth store.
  // The button is unlocked whether or not the sign-in failed.
  if (!failure.isEmpty()) setError(failure);
  setBusy(false);
}

void SignInScreen::requestPasswordReset() {
  // The input is normalized first, and it must be non-empty and e-mail shaped; otherwise the
  // missing-email text is shown and no request is sent.
  const QString email = normalizedResetEmail(m_email->lineEdit()->text());
  setError({});
  setInfo({});
  if (email.isEmpty() || !isEmailShaped(email)) {
    setError(tx("auth.resetPasswordMissingEmail"));
    return;
  }
  // Starts the request without locking any button.
  util::startDetached(runReset(email), log::auth());
}

QCoro::Task<void> SignInScreen::runReset(QString email) {
  QPointer<SignInScreen> self(this);
  backend::SupabaseClient& client = m_client;
  try {
    co_await client.auth().resetPasswordForEmail(email);
  } catch (const std::exception& e) {
    // Whether an account exists stays unsaid: the same text follows either way.
    qCWarning(log::auth) << "password reset request failed:" << errorMessage(e);
  }
  if (!self) co_return;
  // The confirmation, with the normalized e-mail filled in, is shown after a success and after a
  // std::exception alike.
  setInfo(tx("auth.resetPasswordEmailSent", {{QStringLiteral("email"), email}}));
}

// A new provider cancels any earlier attempt and gets a token of its own. The earlier runBrowser
// later finds that m_attempt no longer equals its token and leaves the new attempt's state alone.
void SignInScreen::startBrowserSignIn(const QString& provider) {
  if (m_attempt) m_attempt->cancel();
  auto attempt = std::make_shared<SignInCancellation>();
  m_attempt = attempt;
  m_pendingProvider = provider;
  updateProviderState();
  util::startDetached(runBrowser(provider, attempt), log::auth());
}

// Only signals the token. The buttons reset when runBrowser finishes with this attempt.
void SignInScreen::cancelBrowserSignIn() {
  if (m_attempt) m_attempt->cancel();
}

// For example, when m_pendingProvider is "google", the Google button shows loading, both buttons
// are disabled and the waiting row shows. When it is empty, neither button loads, both are enabled
// and the row is hidden.
void SignInScreen::updateProviderState() {
  const bool pending = !m_pendingProvider.isEmpty();
  m_apple->setLoading(m_pendingProvider == QStringLiteral("apple"));
  m_google->setLoading(m_pendingProvider == QStringLiteral("google"));
  m_apple->setEnabled(!pending);
  m_google->setEnabled(!pending);
  m_waiting->setVisible(pending);
}

// Copies the toast callback and binds the translator before the first await, so the notice and
// error paths need no member of the screen except after the QPointer check.
QCoro::Task<void> SignInScreen::runBrowser(QString provider, std::shared_ptr<SignInCancellation> attempt) {
  QPointer<SignInScreen> self(this);
  const ErrorToast toast = m_errorToast;
  const i18n::Translator& translator = m_translator;
  const auto text = [&translator](const char* key) { return translator.t(QString::fromLatin1(key)); };
  const auto userText = [&translator](const auto& failure) {
    return toUserMessage(failure, [&translator](const QString& key) { return translator.t(key); });
  };

  BrowserSignIn::OnSignedIn onSignedIn = [&client = m_client, &auth = m_auth] { return roleStep(client, auth); };
  // Notices are dropped once the screen is gone or when no toast callback was given. A rejected
  // code gets a fixed text, and any other notice has its description turned into user text.
  BrowserSignIn::OnNotice onNotice = [self, toast, &translator, text](const BrowserSignInNotice& notice) {
    if (!self || !toast) return;
    if (notice.kind == BrowserSignInNotice::Kind::CodeRejected) {
      toast(text("auth.oauthCodeRejected"));
    } else {
      toast(toUserMessage(notice.description, [&translator](const QString& key) { return translator.t(key); }));
    }
  };

  QString message;
  try {
    const BrowserSignInOutcome outcome = co_await m_browser.run(provider, attempt, onSignedIn, onNotice);
    // Of the outcomes, only a timeout produces a message.
    if (outcome == BrowserSignInOutcome::TimedOut) message = text("auth.oauthTimedOut");
  } catch (const OAuthExchangeError& e) {
    qCWarning(log::auth) << "browser sign-in failed:" << e.logDescription();
    // An exchange error with reason "timeout" gets the exchange-timeout text; every other reason
    // is reported as a rejected code.
    message = e.reason() == QStringLiteral("timeout") ? text("auth.oauthExchangeTimedOut") : text("auth.oauthCodeRejected");
  } catch (const std::exception& e) {
    message = userText(e);
  } catch (...) {
    message = userText(std::current_exception());
  }
  if (!self) co_return;
  // The message is toasted whether or not this attempt is still the current one.
  if (!message.isEmpty() && toast) toast(message);
  // Only the current attempt clears the pending state, so an attempt that was replaced does not
  // reset the buttons of the one that replaced it.
  if (m_attempt == attempt) {
    m_attempt.reset();
    m_pendingProvider.clear();
    updateProviderState();
  }
}

}  // namespace novaro::accounts
