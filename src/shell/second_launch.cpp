#include "shell/second_launch.h"

#include <QUrl>

namespace novaro::shell {

std::optional<QString> deepLinkFromArguments(const QStringList& arguments, const QStringList& schemes) {
  if (arguments.size() != 2) return std::nullopt;
  const QString& candidate = arguments.at(1);
  const QUrl url(candidate, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
  for (const QString& scheme : schemes) {
    if (url.scheme().compare(scheme, Qt::CaseInsensitive) == 0) return candidate;
  }
  return std::nullopt;
}

}  // namespace novaro::shell
