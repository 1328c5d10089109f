#pragma once

class QApplication;

namespace novaro::shell {

class AppearanceStore;

// Applies the appearance store's scheme to the whole application now and on every change,
// so every window (main and detached) follows it.
void followAppearance(AppearanceStore& appearance, QApplication& app);

}  // namespace novaro::shell
