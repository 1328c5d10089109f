#include "shell/Router.h"

namespace novaro::shell {

Router::Router(RouteTable table, const QString& initialLocation, QObject* parent)
    : QObject(parent), m_table(table) {
  m_history.append(matchRoute(m_table, initialLocation).location());
  resolve();
}

void Router::setTable(RouteTable table) {
  if (table == m_table) return;
  m_table = table;
  resolve();
  Q_EMIT changed();
}

void Router::navigate(const QString& location, bool replace) {
  const QString normalised = matchRoute(m_table, location).location();
  if (replace) {
    m_history[m_index] = normalised;
  } else {
    m_history.erase(m_history.begin() + m_index + 1, m_history.end());
    m_history.append(normalised);
    m_index = static_cast<int>(m_history.size()) - 1;
  }
  resolve();
  Q_EMIT changed();
}

void Router::back() {
  if (!canGoBack()) return;
  --m_index;
  resolve();
  Q_EMIT changed();
}

void Router::forward() {
  if (!canGoForward()) return;
  ++m_index;
  resolve();
  Q_EMIT changed();
}

void Router::resolve() {
  RouteMatch match = matchRoute(m_table, m_history.at(m_index));
  if (match.redirect) {
    // The catch-all replaces the entry it redirects from.
    m_history[m_index] = *match.redirect;
    match = matchRoute(m_table, *match.redirect);
  }
  m_current = std::move(match);
}

}  // namespace novaro::shell
