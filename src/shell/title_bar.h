#pragma once

class QWidget;

namespace novaro::shell {

// Asks the window manager for a dark or light title bar on `window` (Windows 10 1809 and
// later); elsewhere the desktop draws its own and this does nothing.
void applyTitleBarScheme(QWidget& window, bool dark);

}  // namespace novaro::shell
