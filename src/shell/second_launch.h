#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace novaro::shell {

// The deep link a launch carries: only when the arguments are exactly the program and one
// more, and that one parses as a URL of one of `schemes`.
std::optional<QString> deepLinkFromArguments(const QStringList& arguments, const QStringList& schemes);

}  // namespace novaro::shell
