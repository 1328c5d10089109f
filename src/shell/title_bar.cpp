#include "shell/title_bar.h"

#include <QWidget>

#ifdef Q_OS_WIN
#include <dwmapi.h>
#endif

namespace novaro::shell {

void applyTitleBarScheme([[maybe_unused]] QWidget& window, [[maybe_unused]] bool dark) {
#ifdef Q_OS_WIN
  if (!window.isWindow()) return;
  const BOOL value = dark ? TRUE : FALSE;
  const auto handle = reinterpret_cast<HWND>(window.winId());
  // 20 is the attribute's documented number; 19 on the first builds that had it.
  if (FAILED(DwmSetWindowAttribute(handle, 20, &value, sizeof value)))
    DwmSetWindowAttribute(handle, 19, &value, sizeof value);
#endif
}

}  // namespace novaro::shell
