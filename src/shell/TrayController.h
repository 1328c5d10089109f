#pragma once

#include <QObject>
#include <QSystemTrayIcon>
#include <functional>

class QMenu;

namespace novaro::shell {

class WindowRegistry;

// What the program says when it ends for want of a notification area.
inline const QString kTrayUnavailableMessage =
    QStringLiteral("novaro-coach: the system tray (notification area) is not available, so the application cannot "
                   "start. Enable a system tray in the desktop environment and start it again.");

// Whether the tray can be built: the desktop offers a notification area, or the platform
// renders without any desktop ("offscreen"), where there is nothing to put an icon in.
bool trayAvailable(const QString& platformName, bool systemTrayAvailable);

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
