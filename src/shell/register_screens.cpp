#include "shell/register_screens.h"

#include "shell/AppContext.h"
#include "shell/PlaceholderFrame.h"
#include "shell/PlaceholderSignInScreen.h"
#include "shell/route_table.h"

namespace novaro::shell {

void registerScreens(AppContext& ctx) {
  ScreenRegistry& screens = ctx.screens();

  // Signed out. The placeholder gives way to the real sign-in and registration screens.
  screens.add(routes::kLogin, [](const ScreenArgs& args, QWidget* parent) -> QWidget* {
    return new PlaceholderSignInScreen(args.ctx, parent);
  });

  // Signed in: routes::kDashboard, kClients, kClientDetail, kRoutines, kRoutineNew,
  // kRoutineEdit and kSettings are added here as their screens land.

  ctx.setFrameFactory([](const FrameArgs& args, QWidget* parent) -> QWidget* {
    return new PlaceholderFrame(args, parent);
  });
}

}  // namespace novaro::shell
