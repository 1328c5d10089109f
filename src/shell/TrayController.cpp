/*
 * Puts an icon with a three-item menu into the desktop's notification area and routes its clicks
 * to the window registered as the main window. A left click shows and focuses that window. The
 * "Clients" and "New Routine" items ask it to navigate through its navigation hook, and "Quit"
 * calls the quit function given at construction.
 */
#include "shell/TrayController.h"

#include <QApplication>
#include <QMenu>

#include "shell/ShellWindow.h"
#include "shell/WindowRegistry.h"
#include "shell/app_identity.h"

namespace novaro::shell {

// The offscreen platform counts as available, so a program run without a desktop does not stop for
// want of a tray.
bool trayAvailable(const QString& platformName, bool systemTrayAvailable) {
  return systemTrayAvailable || platformName == u"offscreen";
}

// An empty quit function falls back to exiting the Qt application with the given code.
TrayController::TrayController(WindowRegistry& windows, const QIcon& icon, QuitFunction quit, QObject* parent)
    : QObject(parent),
      m_windows(windows),
      m_quit(quit ? std::move(quit) : QuitFunction([](int code) { QApplication::exit(code); })),
      m_menu(new QMenu()),
      m_icon(new QSystemTrayIcon(icon, this)) {
  m_menu->setObjectName(QStringLiteral("trayMenu"));
  // Fixed English labels, in this order, no accelerators.
  const std::pair<const char*, const char*> items[] = {
      {"new_routine", "New Routine"}, {"clients", "Clients"}, {"quit", "Quit"}};
  // Each action carries its id both as object name and as data, and a click hands that id to
  // onMenuItem.
  for (const auto& [id, label] : items) {
    QAction* action = m_menu->addAction(QString::fromLatin1(label));
    const QString itemId = QString::fromLatin1(id);
    action->setObjectName(itemId);
    action->setData(itemId);
    connect(action, &QAction::triggered, this, [this, itemId] { onMenuItem(itemId); });
  }
  m_icon->setContextMenu(m_menu);
  connect(m_icon, &QSystemTrayIcon::activated, this, &TrayController::onActivated);
  m_icon->show();
}

// The menu has no parent, so it is deleted here, after the icon has stopped referring to it.
TrayController::~TrayController() {
  m_icon->setContextMenu(nullptr);
  delete m_menu;
}

void TrayController::onActivated(QSystemTrayIcon::ActivationReason reason) {
  // Only the plain left click; double and middle clicks and the context request are ignored.
  if (reason != QSystemTrayIcon::Trigger) return;
  // When no main window is registered, the click does nothing.
  ShellWindow* main = m_windows.find(kMainWindowLabel);
  if (!main) return;
  main->show();
  main->requestFocus();
}

void TrayController::onMenuItem(const QString& id) {
  if (id == u"quit") {
    m_quit(0);
    return;
  }
  QString path;
  // Any id other than the three known ones is ignored.
  if (id == u"clients") path = QStringLiteral("/clients");
  else if (id == u"new_routine") path = QStringLiteral("/routines/new");
  else return;
  // Neither shown nor focused; without a signed-in frame there is no hook and nothing happens.
  if (ShellWindow* main = m_windows.find(kMainWindowLabel)) main->callNavigationHook(kNavigateHook, path);
}

}  // namespace novaro::shell
