#pragma once

#include <QIcon>

namespace novaro::shell {

// The application's icon (window, tray), drawn from the primary colour token.
QIcon applicationIcon();

}  // namespace novaro::shell
