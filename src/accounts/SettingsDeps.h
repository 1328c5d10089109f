#pragma once

#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

namespace novaro {
class Clock;
class Connectivity;
}  // namespace novaro
namespace novaro::backend {
class SupabaseClient;
}
namespace novaro::db {
class LocalDatabase;
}
namespace novaro::i18n {
class Translator;
}
namespace novaro::desktop {
class AppearanceStore;
}
namespace novaro::sync {
class SyncStatusStore;
}

namespace novaro::accounts {

class AuthStore;

// What the settings screen works with. The stores and services outlive the screen; the
// two functions are the seams to the desktop (browser and file chooser).
struct SettingsDeps {
  AuthStore& auth;
  backend::SupabaseClient& client;
  sync::SyncStatusStore& syncStatus;
  desktop::AppearanceStore& appearance;
  db::LocalDatabase& database;
  Connectivity& connectivity;
  const i18n::Translator& translator;
  const Clock& clock;
  // Opens an address in the default browser; false when it could not.
  std::function<bool(const QUrl&)> openUrl;
  // Asks for a picture file; an empty path when the user cancelled.
  std::function<QString(QWidget* parent)> chooseAvatarFile;
  QString platformName;     // as browsers report it; decides the command key cap
  QString websiteBaseUrl;   // where the legal pages live
};

}  // namespace novaro::accounts
