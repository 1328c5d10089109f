#pragma once

class QWidget;

namespace novaro::shell {

class AppContext;

// Each window's signed-in frame checks for an update once it is shown.
void attachUpdateNotice(AppContext& ctx, QWidget* frame);

// Fills the context's screen registry and frame factory with every screen the program has.
void registerScreens(AppContext& ctx);

}  // namespace novaro::shell
