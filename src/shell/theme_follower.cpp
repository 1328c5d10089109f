/*
 * Keeps the application style and each created window's title bar in step with the store's dark
 * mode, now and on every change signal.
 */
#include "shell/theme_follower.h"

#include <QApplication>
#include <QWidget>
#include <memory>
#include <optional>

#include "kit/Theme.h"
#include "desktop/AppearanceStore.h"
#include "shell/title_bar.h"

namespace novaro::shell {

void followAppearance(desktop::AppearanceStore& appearance, QApplication& app) {
  // Shared, so every run of the connected copy sees the last scheme applied; it starts empty, so
  // the first call always applies.
  auto applied = std::make_shared<std::optional<bool>>();
  auto apply = [&appearance, &app, applied] {
    const bool dark = appearance.state().darkMode;
    if (*applied == dark) return;  // a language change needs no new style sheet
    *applied = dark;
    kit::Theme(dark).apply(app);
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window->isWindow() && window->testAttribute(Qt::WA_WState_Created)) applyTitleBarScheme(*window, dark);
  };
  QObject::connect(&appearance, &desktop::AppearanceStore::changed, &app, apply);
  apply();
}

}  // namespace novaro::shell
