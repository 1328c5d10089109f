/*
 * Builds the companion application's launch link and its download page as QUrl values from two
 * string macros fixed at build time.
 */
#include "clients/companion_links.h"

namespace novaro::clients {

QUrl companionAppUrl() { return QUrl(QStringLiteral(NOVARO_PLATEWISE_APP_URL)); }

QUrl companionDownloadUrl() { return QUrl(QStringLiteral(NOVARO_PLATEWISE_DOWNLOAD_URL)); }

}  // namespace novaro::clients
