/*
 * Opens secondary top-level windows that share one application context, keyed by a label that the
 * context's window list is searched for first, so asking twice for the same label brings the
 * existing window forward instead of making another. The routine and client helpers derive the
 * label from the raw id and the start address from the percent-encoded id.
 */
#include "shell/DetachedWindows.h"

#include <QGuiApplication>
#include <QScreen>
#include <QUrl>
#include <QWidget>

#include "shell/AppContext.h"
#include "shell/ShellWindow.h"
#include "shell/WindowRegistry.h"

namespace novaro::shell {

namespace {

// An id is one path segment of the address, whatever it holds.
QString segment(const QString& id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }

}  // namespace

ShellWindow* openDetachedWindow(AppContext& ctx, QWidget* requester, const QString& label, const QString& address,
                                const QString& title, int width, int height) {
  if (ShellWindow* open = ctx.windows().find(label)) {
    open->requestFocus();
    return open;
  }
  ShellWindow::Options options;
  options.label = label;
  options.title = title;
  options.size = QSize(width, height);
  options.initialLocation = address;
  auto* window = new ShellWindow(ctx, std::move(options));
  // The window deletes itself when closed, so a returned pointer kept by a caller dangles after
  // that.
  window->setAttribute(Qt::WA_DeleteOnClose);

  // Screen choice runs from the requester's top-level window, to the primary screen, to none; with
  // no screen at all the window is shown wherever the platform puts it.
  QScreen* screen = requester && requester->window() ? requester->window()->screen() : nullptr;
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) {
    window->setScreen(screen);
    // Centring moves a rectangle of the window's size onto the centre of the screen area left free
    // by task bars: a 1000 x 700 window on a free area of 1920 x 1040 at the origin gets its
    // top-left at (460, 170).
    QRect frame(QPoint(0, 0), window->size());
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
  }
  window->show();
  window->requestFocus();
  return window;
}

ShellWindow* openRoutineWindow(AppContext& ctx, QWidget* requester, const QString& routineId) {
  // The label keeps the id as given while the address percent-encodes it: id "a/b" gives label
  // "routine-a/b" and address "/routines/a%2Fb", one path segment.
  return openDetachedWindow(ctx, requester, QStringLiteral("routine-") + routineId,
                            QStringLiteral("/routines/") + segment(routineId), QStringLiteral("Edit Routine"));
}

ShellWindow* openClientWindow(AppContext& ctx, QWidget* requester, const QString& clientId) {
  return openDetachedWindow(ctx, requester, QStringLiteral("client-") + clientId,
                            QStringLiteral("/clients/") + segment(clientId), QStringLiteral("Client Detail"),
                            kClientWindowWidth, kClientWindowHeight);
}

}  // namespace novaro::shell
