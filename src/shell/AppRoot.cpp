/*
 * Decides which page the window shows from the auth store's state and the trainer gate's state,
 * and swaps the page when either store's change alters that choice. update() derives the view.
 * enter() tears down the old page, switches the router's route table, builds the new page and
 * announces it through viewChanged. The signed-out and signed-in pages sit inside error boundaries
 * that report to the context's crash reporter. Only the signed-in view installs the window's
 * navigation hook; every switch and the destructor remove it again.
 */
#include "shell/AppRoot.h"

#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "accounts/AuthStore.h"
#include "accounts/TrainerGate.h"
#include "i18n/Translator.h"
#include "kit/Button.h"
#include "kit/Card.h"
#include "lib/util/Errors.h"
#include "lib/util/Logging.h"
#include "shell/AppContext.h"
#include "shell/ErrorBoundary.h"
#include "shell/RouteView.h"
#include "shell/Router.h"
#include "shell/ShellWindow.h"
#include "shell/Spinner.h"
#include "lib/util/Detached.h"
#include "shell/app_identity.h"

namespace novaro::shell {

// Gives the stem of each page's object name; for example, Gated produces "gatedPage".
QString AppRoot::viewName(View view) {
  switch (view) {
    case View::Restoring:
      return QStringLiteral("restoring");
    case View::SignedOut:
      return QStringLiteral("signedOut");
    case View::Checking:
      return QStringLiteral("checking");
    case View::Gated:
      return QStringLiteral("gated");
    case View::SignedIn:
      return QStringLiteral("signedIn");
  }
  // Reached only for a value outside the five listed, which gets an empty name.
  return {};
}

AppRoot::AppRoot(AppContext& ctx, ShellWindow& window, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_window(window), m_stack(new QStackedLayout(this)) {
  setObjectName(QStringLiteral("appRoot"));
  connect(&m_ctx.auth(), &accounts::AuthStore::changed, this, &AppRoot::update);
  connect(&m_ctx.trainerGate(), &accounts::TrainerGate::changed, this, &AppRoot::update);
  // Called once here so a page exists before any store signals.
  update();
}

AppRoot::~AppRoot() { removeNavigateHook(); }

// Loading wins over everything, and being signed out wins over the gate. The gate is consulted
// only for an authenticated session; for example, authenticated with the gate checking gives
// Checking.
void AppRoot::update() {
  const auto& auth = m_ctx.auth().state();
  View next = View::Restoring;
  if (auth.isLoading) {
    next = View::Restoring;
  } else if (!auth.isAuthenticated) {
    next = View::SignedOut;
  } else {
    switch (m_ctx.trainerGate().state()) {
      case accounts::GateState::Passed:
        next = View::SignedIn;
        break;
      case accounts::GateState::Checking:
        next = View::Checking;
        break;
      case accounts::GateState::Blocked:
        next = View::Gated;
        break;
    }
  }
  // m_entered forces the first call through even though m_view already starts at Restoring. After
  // that, an unchanged view keeps the current page, so repeated change signals do not rebuild it.
  if (m_entered && next == m_view) return;
  enter(next);
}

void AppRoot::enter(View view) {
  // Removed on every switch, so the hook never outlives the signed-in page that installed it.
  removeNavigateHook();
  // m_page is a QPointer and is null if the page was already destroyed. deleteLater defers the
  // deletion to the event loop, so a page whose own widget triggered the change is not destroyed
  // under its running handler.
  if (m_page) {
    m_stack->removeWidget(m_page);
    m_page->hide();
    m_page->deleteLater();
  }
  m_view = view;
  m_entered = true;
  // Restoring, Checking and Gated leave the route table as it was.
  if (view == View::SignedOut) m_window.router().setTable(RouteTable::SignedOut);
  if (view == View::SignedIn) m_window.router().setTable(RouteTable::SignedIn);

  QWidget* page = nullptr;
  switch (view) {
    case View::Restoring: {
      page = new QWidget(this);
      auto* layout = new QVBoxLayout(page);
      layout->addStretch(1);
      layout->addWidget(new Spinner(page), 0, Qt::AlignCenter);
      layout->addStretch(1);
      break;
    }
    case View::Checking:
      page = new QWidget(this);  // nothing while the owner lookup runs
      break;
    case View::SignedOut:
      page = buildSignedOut();
      break;
    case View::Gated:
      page = buildGateNotice();
      break;
    case View::SignedIn:
      page = buildSignedIn();
      installNavigateHook();
      break;
  }
  // Without this name, tests and style sheets could not tell the pages apart.
  page->setObjectName(viewName(view) + QStringLiteral("Page"));
  m_page = page;
  m_stack->addWidget(page);
  m_stack->setCurrentWidget(page);
  Q_EMIT viewChanged(view);
}

// The boundary builds the RouteView through its factory, so a failure while building or showing
// routes is caught and shown by the boundary instead of escaping.
QWidget* AppRoot::buildSignedOut() {
  auto* boundary = new ErrorBoundary(
      m_ctx.translator(),
      [this](QWidget* parent) -> QWidget* { return new RouteView(m_ctx, m_window.router(), parent); }, this);
  AppContext* ctx = &m_ctx;
  boundary->setReporter([ctx](const std::exception& error) { ctx->reportError(error); });
  return boundary;
}

QWidget* AppRoot::buildGateNotice() {
  auto* page = new QWidget(this);
  auto* outer = new QVBoxLayout(page);
  outer->addStretch(1);
  auto* card = new kit::Card(page);
  card->setObjectName(QStringLiteral("wrongRoleCard"));
  card->setMaximumWidth(480);
  auto* title = new QLabel(m_ctx.t(QStringLiteral("coachDesktop.wrongRoleTitle")), card);
  title->setObjectName(QStringLiteral("wrongRoleTitleLabel"));
  QFont font = title->font();
  font.setBold(true);
  font.setPixelSize(20);
  title->setFont(font);
  title->setAlignment(Qt::AlignCenter);
  auto* body = new QLabel(m_ctx.t(QStringLiteral("coachDesktop.wrongRoleBody")), card);
  body->setObjectName(QStringLiteral("wrongRoleBodyLabel"));
  body->setWordWrap(true);
  body->setAlignment(Qt::AlignCenter);
  auto* logout = new kit::Button(m_ctx.t(QStringLiteral("auth.logout")), kit::Button::Variant::Primary,
                                 kit::Button::Size::Md, card);
  logout->setObjectName(QStringLiteral("logoutButton"));
  accounts::AuthStore* auth = &m_ctx.auth();
  // Sign-out runs detached, and a failure is only logged. A successful sign-out changes the auth
  // state, and update() then switches to the signed-out page.
  connect(logout, &QPushButton::clicked, this, [auth] { util::startDetached(auth->signOut(), log::auth(), "sign-out failed:"); });
  card->addContent(title);
  card->addContent(body);
  card->addContent(logout);
  // Stretches of 1, 2 and 1 centre the card, which is also capped at 480 pixels wide.
  auto* centre = new QHBoxLayout();
  centre->addStretch(1);
  centre->addWidget(card, 2);
  centre->addStretch(1);
  outer->addLayout(centre);
  outer->addStretch(1);
  return page;
}

// Without a frame factory the routes fill the page directly. Otherwise the frame receives
// makeContent and builds the RouteView under its own content area.
QWidget* AppRoot::buildSignedIn() {
  auto* boundary = new ErrorBoundary(
      m_ctx.translator(),
      [this](QWidget* parent) -> QWidget* {
        const auto makeContent = [this](QWidget* holder) -> QWidget* {
          return new RouteView(m_ctx, m_window.router(), holder);
        };
        const FrameFactory& frame = m_ctx.frameFactory();
        if (!frame) return makeContent(parent);
        return frame(FrameArgs{m_ctx, m_window.router(), m_window, makeContent}, parent);
      },
      this);
  AppContext* ctx = &m_ctx;
  boundary->setReporter([ctx](const std::exception& error) { ctx->reportError(error); });
  return boundary;
}

void AppRoot::installNavigateHook() {
  Router* router = &m_window.router();
  // Registered under kNavigateHook, so removeNavigateHook removes exactly this hook and no other.
  m_window.setNavigationHook(kNavigateHook, [router](const QString& path) { router->navigate(path); });
}

void AppRoot::removeNavigateHook() { m_window.removeNavigationHook(kNavigateHook); }

}  // namespace novaro::shell
