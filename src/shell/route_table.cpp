/*
 * Turns a location string into a RouteMatch against one of two fixed route lists. splitLocation
 * drops fragment and query and rebuilds the path from its non-empty segments; matchRoute then
 * tries each pattern in listed order, takes the first match and otherwise falls back to the
 * table's catch-all redirect.
 */
#include "shell/route_table.h"

#include <QUrl>

namespace novaro::shell {

const QStringList& routePatterns(RouteTable table) {
  // Built once; the list order is the ranking, so "/routines/new" is tried before
  // "/routines/:routineId".
  static const QStringList signedIn{routes::kDashboard,   routes::kClients,      routes::kClientDetail,
                                    routes::kRoutines,    routes::kRoutineNew,   routes::kRoutineEdit,
                                    routes::kSettings};
  static const QStringList signedOut{routes::kLogin, routes::kRegister};
  return table == RouteTable::SignedIn ? signedIn : signedOut;
}

QString catchAllTarget(RouteTable table) {
  return table == RouteTable::SignedIn ? routes::kDashboard : routes::kLogin;
}

// E.g. " routines//new/?x=1#top " loses "#top", gives query "x=1" and path "/routines/new"; a
// blank location gives "/".
std::pair<QString, QString> splitLocation(const QString& location) {
  QString text = location.trimmed();
  if (const qsizetype hash = text.indexOf(u'#'); hash >= 0) text.truncate(hash);
  QString query;
  if (const qsizetype mark = text.indexOf(u'?'); mark >= 0) {
    query = text.mid(mark + 1);
    text.truncate(mark);
  }
  const QStringList segments = text.split(u'/', Qt::SkipEmptyParts);
  QString path = u'/' + segments.join(u'/');
  return {path, query};
}

namespace {

// Params are written only on a full match, so a failed pattern leaves them as they were.
bool matchPattern(const QString& pattern, const QStringList& segments, QMap<QString, QString>& params) {
  const QStringList parts = pattern.split(u'/', Qt::SkipEmptyParts);
  if (parts.size() != segments.size()) return false;
  QMap<QString, QString> found;
  for (qsizetype i = 0; i < parts.size(); ++i) {
    const QString& part = parts.at(i);
    if (part.startsWith(u':')) {
      const QString value = QUrl::fromPercentEncoding(segments.at(i).toUtf8());
      if (value.isEmpty()) return false;
      found.insert(part.mid(1), value);
    } else if (part.compare(segments.at(i), Qt::CaseInsensitive) != 0) {
      return false;
    }
  }
  params = std::move(found);
  return true;
}

}  // namespace

RouteMatch matchRoute(RouteTable table, const QString& location) {
  RouteMatch match;
  std::tie(match.path, match.query) = splitLocation(location);
  const QStringList segments = match.path.split(u'/', Qt::SkipEmptyParts);
  for (const QString& pattern : routePatterns(table)) {
    if (matchPattern(pattern, segments, match.params)) {
      match.pattern = pattern;
      return match;
    }
  }
  // The catch-all keeps an empty pattern and no params and carries only the redirect.
  match.redirect = catchAllTarget(table);
  return match;
}

}  // namespace novaro::shell
