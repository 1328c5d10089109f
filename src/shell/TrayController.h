#pragma once

#include <QObject>
#include <QSystemTrayIcon>
#include <functional>

class QMenu;

namespace novaro::shell {

class WindowRegistry;

// The notification-area icon and its three-entry menu. It drives only the window labelled
// "main": a left click shows and focuses it, the menu navigates it through its navigation
// hook (nothing happens when the hook or the window is missing), "Quit" ends the process.
class TrayController final : public QObject {
  Q_OBJECT

 public:
  using QuitFunction = std::function<void(int code)>;

  TrayController(WindowRegistry& windows, const QIcon& icon, QuitFunction quit = {}, QObject* parent = nullptr);
  ~TrayController() override;

  QMenu* menu() const { return m_menu; }
  QSystemTrayIcon* icon() const { return m_icon; }

  void onActivated(QSystemTrayIcon::ActivationReason reason);
  void onMenuItem(const QString& id);

 private:
  WindowRegistry& m_windows;
  QuitFunction m_quit;
  QMenu* m_menu;
  QSystemTrayIcon* m_icon;
};

}  // namespace novaro::shell
