#pragma once

#include <QString>

class QWidget;

namespace novaro::shell {

class AppContext;
class ShellWindow;

inline constexpr int kDetachedWindowWidth = 1000;
inline constexpr int kDetachedWindowHeight = 700;
inline constexpr int kClientWindowWidth = 1100;
inline constexpr int kClientWindowHeight = 800;

// A further top-level window over the same context, identified by its label. When a window
// with the label is open it only gets the focus: it keeps its address, size and title.
// Otherwise a new resizable window opens on `address`, centred on the screen of `requester`'s
// window (the primary screen without one). Returns the window either way.
ShellWindow* openDetachedWindow(AppContext& ctx, QWidget* requester, const QString& label, const QString& address,
                                const QString& title, int width = kDetachedWindowWidth,
                                int height = kDetachedWindowHeight);

// "routine-<id>" on "/routines/<id>", titled "Edit Routine".
ShellWindow* openRoutineWindow(AppContext& ctx, QWidget* requester, const QString& routineId);
// "client-<id>" on "/clients/<id>", titled "Client Detail", 1100 x 800.
ShellWindow* openClientWindow(AppContext& ctx, QWidget* requester, const QString& clientId);

}  // namespace novaro::shell
