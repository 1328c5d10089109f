#pragma once

#include <QString>

namespace novaro::shell {

inline const QString kProductName = QStringLiteral("Novaro Coach");
inline const QString kApplicationId = QStringLiteral("com.quillworks.novaro.coach.desktop");
// Deep links read com.quillworks.novaro.coach.desktop://…
inline const QString kDeepLinkScheme = kApplicationId;
inline const QString kMainWindowLabel = QStringLiteral("main");
inline constexpr int kMainWindowWidth = 1200;
inline constexpr int kMainWindowHeight = 800;
inline constexpr int kMainWindowMinWidth = 960;
inline constexpr int kMainWindowMinHeight = 640;
// Installed by the signed-in frame's window while it is shown; the tray navigates through it.
inline const QString kNavigateHook = QStringLiteral("__APP_NAVIGATE__");

}  // namespace novaro::shell
