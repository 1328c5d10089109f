#pragma once

#include <QJsonObject>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace novaro::notifications {

// One stored notification as the inbox holds it in memory. Times are ms since the epoch.
struct InboxEntry {
  QString id;
  QString type;
  QJsonObject data;
  qint64 receivedAt = 0;
  std::optional<qint64> readAt;

  bool operator==(const InboxEntry&) const = default;
};

}  // namespace novaro::notifications
