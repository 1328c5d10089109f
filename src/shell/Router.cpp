#include "shell/Router.h"

#include <QPointer>

namespace novaro::shell {

Router::Router(RouteTable table, const QString& initialLocation, QObject* parent)
    : QObject(parent), m_table(table) {
  const RouteMatch match = matchRoute(m_table, initialLocation);
  if (match.redirect) m_start = match.location();
  m_history.append(match.location());
  resolve();
}

void Router::setTable(RouteTable table) {
  if (table == m_table) return;
  m_table = table;
  if (m_start) {
    // Nothing moved since the window opened: try its opening location in the new table.
    m_history[m_index] = *m_start;
    if (!matchRoute(m_table, *m_start).redirect) m_start.reset();
  }
  resolve();
  Q_EMIT changed();
}

void Router::navigate(const QString& location, bool replace) {
  const QString target = location;
  const RouteMatch match = matchRoute(m_table, target);
  move(match.redirect ? *match.redirect : match.location(),
       [this, target, replace] { navigateNow(target, replace); });
}

void Router::back() {
  if (!canGoBack()) return;
  move(m_history.at(m_index - 1), [this] { stepNow(-1); });
}

void Router::forward() {
  if (!canGoForward()) return;
  move(m_history.at(m_index + 1), [this] { stepNow(1); });
}

void Router::move(const QString& destination, std::function<void()> apply) {
  // Staying on the same location keeps the screen, so there is nothing to leave.
  if (!m_leaveCheck || destination == location()) {
    apply();
    return;
  }
  // The answer may come after this router is gone (its window closed meanwhile).
  QPointer<Router> self(this);
  m_leaveCheck([self, apply] {
    if (self) apply();
  });
}

void Router::navigateNow(const QString& location, bool replace) {
  m_start.reset();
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

void Router::stepNow(int delta) {
  const int next = m_index + delta;
  if (next < 0 || next >= m_history.size()) return;
  m_start.reset();
  m_index = next;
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
