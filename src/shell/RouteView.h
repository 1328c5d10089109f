#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

#include "shell/route_table.h"

class QVBoxLayout;

namespace novaro::shell {

class AppContext;
class ErrorBoundary;
class Router;

// The content area of a window: the screen of the router's current route, built through the
// context's screen registry inside an error boundary. A route with no screen shows nothing; a
// screen that keeps the new location (kit::LocationKeeper) stays instead of being rebuilt.
class RouteView final : public QWidget {
  Q_OBJECT

 public:
  RouteView(AppContext& ctx, Router& router, QWidget* parent = nullptr);

  QWidget* screen() const;
  ErrorBoundary* boundary() const { return m_boundary; }

 private:
  void display(const RouteMatch& match);

  AppContext& m_ctx;
  Router& m_router;
  QVBoxLayout* m_layout;
  QPointer<ErrorBoundary> m_boundary;
  RouteMatch m_shown;
  std::shared_ptr<RouteMatch> m_routed;  // what the boundary's builder builds
};

}  // namespace novaro::shell
