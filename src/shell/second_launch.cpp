/*
 * Decides whether a command line is a link launch and, if so, keeps only the program for the
 * option parser so no link text is read as an option. The link itself is kept only when it stands
 * alone and parses strictly as a URL of an accepted scheme.
 */
#include "shell/second_launch.h"

#include <QUrl>

namespace novaro::shell {

namespace {

// A cheap prefix test with no URL parsing: the scheme, in any case, then a colon, e.g. scheme "x"
// accepts "X:abc".
bool hasScheme(const QString& text, const QStringList& schemes) {
  for (const QString& scheme : schemes) {
    if (text.size() > scheme.size() && text.at(scheme.size()) == u':' &&
        text.startsWith(scheme, Qt::CaseInsensitive))
      return true;
  }
  return false;
}

std::optional<QString> asLink(const QString& candidate, const QStringList& schemes) {
  const QUrl url(candidate, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
  for (const QString& scheme : schemes) {
    // Returns the candidate text as given, not the parsed URL's form.
    if (url.scheme().compare(scheme, Qt::CaseInsensitive) == 0) return candidate;
  }
  return std::nullopt;
}

}  // namespace

LaunchArguments splitLaunchArguments(const QStringList& arguments, const QStringList& schemes) {
  LaunchArguments launch;
  if (arguments.isEmpty()) return launch;
  const QString& program = arguments.first();
  // The search starts at 1 so the program itself is never taken for the marker.
  const qsizetype marker = arguments.indexOf(QStringLiteral("--"), 1);
  if (marker >= 0) {
    const QStringList after = arguments.mid(marker + 1);
    // A trailing "--" is an ordinary launch: its options are everything before the marker.
    if (after.isEmpty()) {
      launch.optionArguments = arguments.mid(0, marker);
      return launch;
    }
    launch.optionArguments = {program};
    // More than one argument after "--" still drops every option but yields no link.
    if (after.size() == 1) launch.deepLink = asLink(after.first(), schemes);
    return launch;
  }
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    if (hasScheme(arguments.at(i), schemes)) {
      launch.optionArguments = {program};
      if (arguments.size() == 2) launch.deepLink = asLink(arguments.at(1), schemes);
      return launch;
    }
  }
  launch.optionArguments = arguments;
  return launch;
}

std::optional<QString> deepLinkFromArguments(const QStringList& arguments, const QStringList& schemes) {
  return splitLaunchArguments(arguments, schemes).deepLink;
}

}  // namespace novaro::shell
