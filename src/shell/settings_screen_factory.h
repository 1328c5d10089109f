#pragma once

class QWidget;

namespace novaro::shell {

class AppContext;

// The settings screen over the program's own stores, browser and file chooser.
QWidget* createSettingsScreen(AppContext& ctx, QWidget* parent);

}  // namespace novaro::shell
