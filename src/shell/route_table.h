#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace novaro::shell {

// The two route tables a window switches between as the user signs in and out.
enum class RouteTable { SignedIn, SignedOut };

struct RouteMatch {
  QString path;     // normalised path of the location ("/clients/abc")
  QString query;    // text after "?" without it; empty when none
  QString pattern;  // the route that matched ("/clients/:clientId"); empty for the catch-all
  QMap<QString, QString> params;        // decoded ":param" segments
  std::optional<QString> redirect;      // where the catch-all sends this location

  bool isCatchAll() const { return pattern.isEmpty(); }
  QString location() const { return query.isEmpty() ? path : path + u'?' + query; }
  bool operator==(const RouteMatch&) const = default;
};

namespace routes {
inline const QString kDashboard = QStringLiteral("/");
inline const QString kClients = QStringLiteral("/clients");
inline const QString kClientDetail = QStringLiteral("/clients/:clientId");
inline const QString kRoutines = QStringLiteral("/routines");
inline const QString kRoutineNew = QStringLiteral("/routines/new");
inline const QString kRoutineEdit = QStringLiteral("/routines/:routineId");
inline const QString kSettings = QStringLiteral("/settings");
inline const QString kLogin = QStringLiteral("/login");
inline const QString kRegister = QStringLiteral("/register");
}  // namespace routes

// Routes of a table in ranking order (static segments before parameters).
const QStringList& routePatterns(RouteTable table);
// Where the table's catch-all redirects ("/" signed in, "/login" signed out).
QString catchAllTarget(RouteTable table);

// Matches a location ("/clients/42?tab=logs", fragment ignored) against a table. Static
// segments compare without regard to case, a trailing slash is ignored, a parameter takes
// exactly one non-empty segment. Anything else is the catch-all with its redirect.
RouteMatch matchRoute(RouteTable table, const QString& location);

// Splits a location into its normalised path and query; a relative path is taken from "/".
std::pair<QString, QString> splitLocation(const QString& location);

}  // namespace novaro::shell
