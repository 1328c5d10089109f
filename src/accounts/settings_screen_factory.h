#pragma once

class QWidget;

namespace novaro::shell {
class AppContext;
}

namespace novaro::accounts {

// The settings screen over the program's own stores, browser and file chooser.
QWidget* createSettingsScreen(shell::AppContext& ctx, QWidget* parent);

}  // namespace novaro::accounts
