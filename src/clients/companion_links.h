#pragma once

#include <QUrl>

namespace novaro::clients {

// The companion nutrition application's own link (starts the installed application) and its
// download page; both are build settings.
QUrl companionAppUrl();
QUrl companionDownloadUrl();

}  // namespace novaro::clients
