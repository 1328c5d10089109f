#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

#include "shell/LoadingPlaceholder.h"
#include "shell/route_table.h"

class QVBoxLayout;

namespace novaro::shell {

class AppContext;
class ErrorBoundary;
class Router;

// The content area of a window: the screen of the router's current route, built through the
// context's screen registry inside an error boundary. A route with no screen shows nothing; a
// screen that keeps the new location (kit::LocationKeeper) stays instead of being rebuilt.
// When the context defers screen builds, a move to another route shows the loading placeholder
// until the screen is built on the next turn of the event loop.
class RouteView final : public QWidget {
  Q_OBJECT

 public:
  RouteView(AppContext& ctx, Router& router, QWidget* parent = nullptr);

  // The shown screen; a build still waiting happens now.
  QWidget* screen();
  ErrorBoundary* boundary();
  bool showsPlaceholder() const { return m_placeholder != nullptr; }

 private:
  void display(const RouteMatch& match);
  void build();
  void dropShown();

  AppContext& m_ctx;
  Router& m_router;
  QVBoxLayout* m_layout;
  QPointer<ErrorBoundary> m_boundary;
  QPointer<LoadingPlaceholder> m_placeholder;
  RouteMatch m_shown;
  std::shared_ptr<RouteMatch> m_routed;  // what the boundary's builder builds
  bool m_displayed = false;
};

}  // namespace novaro::shell
