#pragma once

class QApplication;

namespace novaro::desktop {
class AppearanceStore;
}  // namespace novaro::desktop

namespace novaro::shell {

// Applies the appearance store's scheme to the whole application now and on every change,
// so every window (main and detached) follows it.
void followAppearance(desktop::AppearanceStore& appearance, QApplication& app);

}  // namespace novaro::shell
