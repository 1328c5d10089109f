/*
 * Builds the settings screen, filling its deps from the context's stores plus a browser opener, a
 * file chooser, the platform name and the website base URL.
 */
#include "shell/settings_screen_factory.h"

#include <QFileDialog>

#include "accounts/SettingsScreen.h"
#include "accounts/settings_rules.h"
#include "shell/AppContext.h"

namespace novaro::shell {

namespace {

QString chooseAvatarFile(QWidget* parent) {
  // A new dialog every time, so the same file can be chosen again.
  return QFileDialog::getOpenFileName(parent, QString(), QString(),
                                      QStringLiteral("Images (*.png *.jpg *.jpeg *.webp)"));
}

}  // namespace

QWidget* createSettingsScreen(AppContext& ctx, QWidget* parent) {
  // The browser callback captures ctx by reference, so the context must outlive the screen.
  accounts::SettingsDeps deps{ctx.auth(),
                    ctx.backend(),
                    ctx.syncStatus(),
                    ctx.appearance(),
                    ctx.database(),
                    ctx.connectivity(),
                    ctx.translator(),
                    ctx.clock(),
                    [&ctx](const QUrl& url) { return ctx.openExternalUrl(url); },
                    &chooseAvatarFile,
                    accounts::currentPlatformName(),
                    accounts::websiteBaseUrl()};
  return new accounts::SettingsScreen(std::move(deps), parent);
}

}  // namespace novaro::shell
