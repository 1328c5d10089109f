#pragma once

#include <QHash>
#include <QString>
#include <functional>

#include "shell/route_table.h"

class QWidget;

namespace novaro::shell {

class AppContext;
class Router;

// What a routed screen is built from.
struct ScreenArgs {
  AppContext& ctx;
  Router& router;
  const RouteMatch& match;
};

// Builds the screen of a route; may throw (the error boundary around it shows the failure).
using ScreenFactory = std::function<QWidget*(const ScreenArgs& args, QWidget* parent)>;

// Route pattern -> screen factory. Feature folders add their screens in registerScreens();
// a route with no factory shows an empty content area.
class ScreenRegistry final {
 public:
  void add(const QString& pattern, ScreenFactory factory) { m_factories.insert(pattern, std::move(factory)); }
  void remove(const QString& pattern) { m_factories.remove(pattern); }
  const ScreenFactory* find(const QString& pattern) const {
    const auto it = m_factories.constFind(pattern);
    return it == m_factories.constEnd() ? nullptr : &it.value();
  }

 private:
  QHash<QString, ScreenFactory> m_factories;
};

}  // namespace novaro::shell
