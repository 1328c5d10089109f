#pragma once

#include <QHash>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

namespace novaro::kit {
class LeaveGuard;
class Toasts;
}

namespace novaro::shell {

class AppContext;
class AppRoot;
class Router;

// A top-level window of the application: its own router and root over the shared context.
// The main window is labelled "main"; detached windows carry their own labels.
class ShellWindow final : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    QString label;
    QString title;
    QSize size;
    QSize minimumSize;
    QString initialLocation = QStringLiteral("/");
  };
  static Options mainWindowOptions();

  using NavigationHook = std::function<void(const QString& path)>;

  ShellWindow(AppContext& ctx, Options options, QWidget* parent = nullptr);
  ~ShellWindow() override;

  const QString& label() const { return m_options.label; }
  Router& router() { return *m_router; }
  AppRoot& root() { return *m_root; }
  kit::Toasts& toasts() { return *m_toasts; }

  // Named page functions the native side may call (the frame's navigation hook).
  void setNavigationHook(const QString& name, NavigationHook hook) { m_hooks.insert(name, std::move(hook)); }
  void removeNavigationHook(const QString& name) { m_hooks.remove(name); }
  bool hasNavigationHook(const QString& name) const { return m_hooks.contains(name); }
  // Calls a hook when it is installed; false when it is not.
  bool callNavigationHook(const QString& name, const QString& path);

  // Keyboard focus for the window, without showing or restoring it.
  void requestFocus();

  // The routed screen shown now (none while signed out or restoring a session).
  QWidget* currentScreen() const;
  // The shown screen when it holds unsaved work; none otherwise.
  kit::LeaveGuard* pendingLeaveGuard() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void becameVisible();

  AppContext& m_ctx;
  Options m_options;
  std::unique_ptr<Router> m_router;
  AppRoot* m_root = nullptr;
  kit::Toasts* m_toasts = nullptr;
  QHash<QString, NavigationHook> m_hooks;
  bool m_closeApproved = false;
};

}  // namespace novaro::shell
