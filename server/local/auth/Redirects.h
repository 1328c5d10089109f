#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace novaro::local::auth {

using Params = QList<QPair<QString, QString>>;

// Which redirect targets the auth service accepts: the site URL's scheme and host (any port on
// localhost), loopback IP literals over http(s) on any port, and allow-list patterns (a '*'
// matches any run of characters). Anything else falls back to the site URL, without an error.
struct RedirectPolicy {
  QString siteUrl;
  QStringList allowList;

  QString choose(const QString& requested) const;
  bool allows(const QString& requested) const;
};

// target with params appended to its query (kept as it is) and, when given, a fragment built
// from fragmentParams (replacing any fragment the target had). Values are form-encoded.
QString withParams(const QString& target, const Params& queryParams, const Params& fragmentParams = {},
                   bool emptyFragmentMarker = false);

QString formEncode(const Params& params);

}  // namespace novaro::local::auth
