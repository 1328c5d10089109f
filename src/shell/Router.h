#pragma once

#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

#include "shell/route_table.h"

namespace novaro::shell {

// One window's history: a stack of locations with a cursor, resolved against the route
// table the window currently shows. A location the table does not know is replaced by the
// table's catch-all target, so the unknown path never stays in the history. The location a
// window starts on is kept until a table knows it: a window opened on "/clients/c1" shows the
// sign-in route while the session is restored and lands on "/clients/c1" after it.
class Router final : public QObject {
  Q_OBJECT

 public:
  explicit Router(RouteTable table, const QString& initialLocation = QStringLiteral("/"),
                  QObject* parent = nullptr);

  RouteTable table() const { return m_table; }
  // Switching tables re-resolves the current entry (signing out lands on "/login").
  void setTable(RouteTable table);

  const RouteMatch& current() const { return m_current; }
  QString location() const { return m_history.at(m_index); }
  const QStringList& history() const { return m_history; }
  int index() const { return m_index; }

  // Pushes a new entry (dropping any forward entries), or replaces the current one.
  void navigate(const QString& location, bool replace = false);
  bool canGoBack() const { return m_index > 0; }
  bool canGoForward() const { return m_index + 1 < m_history.size(); }
  void back();
  void forward();

  // Asked before every move away from the current entry (not before table switches): the
  // guard calls `proceed` to let the move happen, now or later, or drops it to stay.
  using LeaveCheck = std::function<void(std::function<void()> proceed)>;
  void setLeaveCheck(LeaveCheck check) { m_leaveCheck = std::move(check); }

 Q_SIGNALS:
  // The current entry changed (a navigation, a redirect, a table switch or a history move).
  void changed();

 private:
  void resolve();
  void move(const QString& destination, std::function<void()> apply);
  void navigateNow(const QString& location, bool replace);
  void stepNow(int delta);

  RouteTable m_table;
  std::optional<QString> m_start;  // the opening location while no table knows it
  LeaveCheck m_leaveCheck;
  QStringList m_history;
  int m_index = 0;
  RouteMatch m_current;
};

}  // namespace novaro::shell
