#include "shell/RouteView.h"

#include <QVBoxLayout>

#include "kit/LocationKeeper.h"
#include "shell/AppContext.h"
#include "shell/ErrorBoundary.h"
#include "shell/Router.h"

namespace novaro::shell {

RouteView::RouteView(AppContext& ctx, Router& router, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_router(router), m_layout(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("routeView"));
  m_layout->setContentsMargins(0, 0, 0, 0);
  connect(&m_router, &Router::changed, this, [this] { display(m_router.current()); });
  display(m_router.current());
}

QWidget* RouteView::screen() const { return m_boundary ? m_boundary->content() : nullptr; }

void RouteView::display(const RouteMatch& match) {
  if (m_boundary && match == m_shown) return;
  m_shown = match;
  if (m_boundary && !m_boundary->hasError()) {
    const auto* keeper = dynamic_cast<const kit::LocationKeeper*>(screen());
    if (keeper && keeper->keepsLocation(match.path)) {
      // "Try Again" builds the screen for the address it now shows.
      *m_routed = match;
      return;
    }
  }
  if (m_boundary) {
    m_layout->removeWidget(m_boundary);
    m_boundary->hide();
    m_boundary->deleteLater();
  }
  // A copy: the builder may run again on "Try Again" after the router moved on.
  m_routed = std::make_shared<RouteMatch>(match);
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
