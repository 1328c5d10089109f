#pragma once

#include <QHash>
#include <QPointer>
#include <QString>

#include "shell/ShellWindow.h"

namespace novaro::shell {



// The open top-level windows by label ("main", "routine-<id>", "client-<id>"). A window
// that closes or is deleted is no longer found.
class WindowRegistry final {
 public:
  void add(const QString& label, ShellWindow* window) { m_windows.insert(label, window); }
  void remove(const QString& label, const ShellWindow* window) {
    const auto it = m_windows.find(label);
    if (it != m_windows.end() && (it.value().isNull() || it.value() == window)) m_windows.erase(it);
  }
  ShellWindow* find(const QString& label) const { return m_windows.value(label).data(); }

 private:
  QHash<QString, QPointer<ShellWindow>> m_windows;
};

}  // namespace novaro::shell
