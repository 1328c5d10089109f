#pragma once

namespace novaro::shell {

class AppContext;

// Fills the context's screen registry and frame factory with every screen the program has.
void registerScreens(AppContext& ctx);

}  // namespace novaro::shell
