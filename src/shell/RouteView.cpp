#include "shell/RouteView.h"

#include <QTimer>
#include <QVBoxLayout>

#include "kit/LocationKeeper.h"
#include "shell/AppContext.h"
#include "shell/ErrorBoundary.h"
#include "shell/LoadingPlaceholder.h"
#include "shell/Router.h"

namespace novaro::shell {

RouteView::RouteView(AppContext& ctx, Router& router, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_router(router), m_layout(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("routeView"));
  m_layout->setContentsMargins(0, 0, 0, 0);
  connect(&m_router, &Router::changed, this, [this] { display(m_router.current()); });
  display(m_router.current());
}

QWidget* RouteView::screen() {
  if (m_placeholder) build();
  return m_boundary ? m_boundary->content() : nullptr;
}

ErrorBoundary* RouteView::boundary() {
  if (m_placeholder) build();
  return m_boundary;
}

void RouteView::dropShown() {
  for (QWidget* shown : {static_cast<QWidget*>(m_boundary.data()), static_cast<QWidget*>(m_placeholder.data())}) {
    if (!shown) continue;
    m_layout->removeWidget(shown);
    shown->hide();
    shown->deleteLater();
  }
  m_boundary = nullptr;
  m_placeholder = nullptr;
}

void RouteView::display(const RouteMatch& match) {
  if (m_displayed && match == m_shown) return;
  // The window's first screen is part of its first frame; later moves paint the placeholder first.
  const bool first = !m_displayed;
  m_displayed = true;
  m_shown = match;
  if (m_boundary && !m_boundary->hasError()) {
    const auto* keeper = dynamic_cast<const kit::LocationKeeper*>(m_boundary->content());
    if (keeper && keeper->keepsLocation(match.path)) {
      // "Try Again" builds the screen for the address it now shows.
      *m_routed = match;
      return;
    }
  }
  dropShown();
  if (first || !m_ctx.defersScreenBuilds()) {
    build();
    return;
  }
  m_placeholder = new LoadingPlaceholder(this);
  m_layout->addWidget(m_placeholder);
  // Queued behind the placeholder's paint; a later route or an early screen() call wins.
  QTimer::singleShot(0, this, [this, placeholder = m_placeholder] {
    if (placeholder && placeholder == m_placeholder) build();
  });
}

void RouteView::build() {
  dropShown();
  // A copy: the builder may run again on "Try Again" after the router moved on.
  m_routed = std::make_shared<RouteMatch>(m_shown);
  const std::shared_ptr<const RouteMatch> routed = m_routed;
  AppContext* ctx = &m_ctx;
  Router* router = &m_router;
  m_boundary = new ErrorBoundary(
      m_ctx.translator(),
      [ctx, router, routed](QWidget* parent) -> QWidget* {
        const ScreenFactory* factory = ctx->screens().find(routed->pattern);
        if (!factory) return nullptr;
        return (*factory)(ScreenArgs{*ctx, *router, *routed}, parent);
      },
      this);
  m_boundary->setReporter([ctx](const std::exception& error) { ctx->reportError(error); });
  m_layout->addWidget(m_boundary);
}

}  // namespace novaro::shell
