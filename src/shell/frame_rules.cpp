/*
 * The frame's display rules, free of any widget state.
 */
#include "shell/frame_rules.h"

namespace novaro::shell {

QString bellBadgeText(std::optional<int> unread) {
  if (!unread || *unread <= 0) return {};
  if (*unread > 99) return QStringLiteral("99+");
  return QString::number(*unread);
}

bool navEntryActive(const QString& destination, const QString& path) {
  if (destination == QStringLiteral("/")) return path == destination;
  // The added slash matches "/clients/42" but not "/clientsx".
  return path == destination || path.startsWith(destination + QLatin1Char('/'));
}

}  // namespace novaro::shell
