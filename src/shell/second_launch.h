#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace novaro::shell {

// A launch split into what the option parser may read and the deep link it carries.
struct LaunchArguments {
  QStringList optionArguments;  // the program first; only the program for a link launch
  std::optional<QString> deepLink;
};

// A launch by the operating system for a link is "program -- link" (older registrations:
// "program link"). A link must never become an option, so a launch with anything after
// "--", or with any argument of one of `schemes`, is a link launch: none of its options are
// read, and its link is the one argument after "--" (or the program's only argument) when
// that parses as a URL of one of `schemes`.
LaunchArguments splitLaunchArguments(const QStringList& arguments, const QStringList& schemes);

// The deep link a launch carries (splitLaunchArguments' deepLink).
std::optional<QString> deepLinkFromArguments(const QStringList& arguments, const QStringList& schemes);

}  // namespace novaro::shell
