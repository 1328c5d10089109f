#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace novaro::backend {

// One frame of the realtime socket (Phoenix serializer 1.0.0: a JSON object per text frame).
// An empty ref or join ref travels as null.
struct PhoenixMessage {
  QString topic;
  QString event;
  QJsonValue payload = QJsonObject();
  QString ref;
  QString joinRef;

  QByteArray encode() const;
  // Null for anything that is not a frame (not JSON, no topic or event).
  static std::optional<PhoenixMessage> decode(const QByteArray& text);

  // Convenience readers for replies: payload.status and payload.response.
  QString replyStatus() const;
  QJsonObject replyResponse() const;
};

}  // namespace novaro::backend
