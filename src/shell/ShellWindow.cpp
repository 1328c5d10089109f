#include "shell/ShellWindow.h"

#include <QCloseEvent>
#include <QEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>

#include "accounts/AuthStore.h"
#include "i18n/Translator.h"
#include "kit/KitTexts.h"
#include "kit/Toasts.h"
#include "shell/AppContext.h"
#include "shell/AppRoot.h"
#include "desktop/AppearanceStore.h"
#include "kit/LeaveGuard.h"
#include "lib/db/LocalDatabase.h"
#include "shell/ErrorBoundary.h"
#include "shell/MirrorReplacedNotice.h"
#include "shell/RouteView.h"
#include "shell/Router.h"
#include "shell/WindowRegistry.h"
#include "shell/CrashReporter.h"
#include "shell/breadcrumbs.h"
#include "shell/app_identity.h"
#include "shell/title_bar.h"
#include "lib/util/Detached.h"
#include "lib/util/Logging.h"

namespace novaro::shell {

ShellWindow::Options ShellWindow::mainWindowOptions() {
  return Options{kMainWindowLabel, kProductName, QSize(kMainWindowWidth, kMainWindowHeight),
                 QSize(kMainWindowMinWidth, kMainWindowMinHeight)};
}

ShellWindow::ShellWindow(AppContext& ctx, Options options, QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_ctx(ctx),
      m_options(std::move(options)),
      m_router(std::make_unique<Router>(RouteTable::SignedOut, m_options.initialLocation)) {
  setObjectName(m_options.label + QStringLiteral("Window"));
  // Crash reports carry the route trail, by route pattern: concrete paths hold ids.
  connect(m_router.get(), &Router::changed, this, [this] {
    const RouteMatch& now = m_router->current();
    const QString route = now.isCatchAll() ? QStringLiteral("*") : now.pattern;
    if (route == m_lastRoute) return;
    m_ctx.crashReporter().addBreadcrumb(navigationBreadcrumb(m_lastRoute, route));
    m_lastRoute = route;
  });
  setWindowTitle(m_options.title);
  if (m_options.minimumSize.isValid()) setMinimumSize(m_options.minimumSize);
  if (m_options.size.isValid()) resize(m_options.size);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Before the root: its screens' dialogs read their default texts from it.
  kit::KitTexts::provide(*this, m_ctx.translator());
  m_root = new AppRoot(m_ctx, *this, this);
  layout->addWidget(m_root);
  // One toast host per window, above everything in it (dialogs included).
  m_toasts = new kit::Toasts(this);
  m_toasts->setCloseLabel(m_ctx.t(QStringLiteral("common.close")));
  connect(&m_ctx.translator(), &i18n::Translator::languageChanged, m_toasts,
          [this] { m_toasts->setCloseLabel(m_ctx.t(QStringLiteral("common.close"))); });
  m_ctx.windows().add(m_options.label, this);
  // Said once, in the main window: the next start will ask to sign in again.
  if (m_options.label == kMainWindowLabel)
    connect(&m_ctx.auth(), &accounts::AuthStore::sessionNotSaved, m_toasts,
            [this] { m_toasts->warning(m_ctx.t(QStringLiteral("auth.sessionNotSaved"))); });
  // A damaged mirror replaced at this start (or later in it, at the first open): said once.
  if (m_options.label == kMainWindowLabel) {
    QPointer<ShellWindow> window(this);
    m_ctx.database().whenMirrorReplaced([window](const db::DamagedMirror& damaged) {
      // After the window is set up and shown.
      QMetaObject::invokeMethod(
          window, [window, damaged] {
            if (window) showMirrorReplacedNotice(window, window->m_ctx, damaged);
          },
          Qt::QueuedConnection);
    });
  }

  // A screen with unsaved work decides whether the window may route away from it.
  QPointer<ShellWindow> self(this);
  m_router->setLeaveCheck([self](std::function<void()> proceed) {
    kit::LeaveGuard* guard = self ? self->pendingLeaveGuard() : nullptr;
    if (!guard) {
      proceed();
      return;
    }
    guard->askToLeave([proceed](bool leave) {
      if (leave) proceed();
    });
  });
}

ShellWindow::~ShellWindow() {
  m_ctx.windows().remove(m_options.label, this);
  // The root removes its hook from this window; let it go while the window is whole.
  delete m_root;
  m_root = nullptr;
}

bool ShellWindow::callNavigationHook(const QString& name, const QString& path) {
  const auto it = m_hooks.constFind(name);
  if (it == m_hooks.constEnd()) return false;
  // Copy: the hook may remove itself while it runs.
  const NavigationHook hook = it.value();
  hook(path);
  return true;
}

void ShellWindow::requestFocus() {
  raise();
  activateWindow();
}

QWidget* ShellWindow::currentScreen() const {
  // A replaced content area lingers hidden until it is deleted; the shown one counts.
  const auto views = findChildren<RouteView*>();
  for (auto it = views.crbegin(); it != views.crend(); ++it) {
    if (!(*it)->isHidden() && (*it)->isVisibleTo(this)) return (*it)->screen();
  }
  return nullptr;
}

kit::LeaveGuard* ShellWindow::pendingLeaveGuard() const {
  auto* guard = dynamic_cast<kit::LeaveGuard*>(currentScreen());
  return guard && guard->hasUnsavedWork() ? guard : nullptr;
}

void ShellWindow::closeEvent(QCloseEvent* event) {
  kit::LeaveGuard* guard = m_closeApproved ? nullptr : pendingLeaveGuard();
  if (!guard) {
    QWidget::closeEvent(event);
    return;
  }
  // The screen may answer at once or after a dialog of its own.
  struct Answer {
    bool inside = true;
    bool given = false;
    bool leave = false;
  };
  auto answer = std::make_shared<Answer>();
  QPointer<ShellWindow> self(this);
  guard->askToLeave([answer, self](bool leave) {
    answer->given = true;
    answer->leave = leave;
    if (answer->inside || !leave || !self) return;
    self->m_closeApproved = true;
    self->close();
  });
  answer->inside = false;
  if (answer->given && answer->leave) {
    QWidget::closeEvent(event);
    return;
  }
  event->ignore();
}

void ShellWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  applyTitleBarScheme(*this, m_ctx.appearance().state().darkMode);
  becameVisible();
}

void ShellWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && !(windowState() & Qt::WindowMinimized) && isVisible())
    becameVisible();
}

void ShellWindow::becameVisible() {
  // The daily report is retried whenever the window comes back into view.
  if (!m_ctx.auth().state().profile) return;
  util::startDetached(util::discardResult(m_ctx.auth().reportLastSeen()), log::auth());
}

}  // namespace novaro::shell
