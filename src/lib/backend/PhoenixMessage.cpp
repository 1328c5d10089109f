/*
 * Turns socket frames into compact JSON objects with topic, event, payload, ref and join_ref, and
 * back. encode and decode are not exact inverses: decode also accepts numeric refs, and an empty
 * ref that encode writes as null reads back as empty.
 */
#include "lib/backend/PhoenixMessage.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace novaro::backend {

namespace {

QJsonValue refValue(const QString& ref) { return ref.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(ref); }

// A string ref is kept and a numeric one is printed as an integer (7 gives "7"); null, missing or
// any other type gives an empty ref.
QString refText(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  if (value.isDouble()) return QString::number(value.toInteger());
  return {};
}

}  // namespace

QByteArray PhoenixMessage::encode() const {
  QJsonObject frame;
  frame.insert(QStringLiteral("topic"), topic);
  frame.insert(QStringLiteral("event"), event);
  frame.insert(QStringLiteral("payload"), payload);
  frame.insert(QStringLiteral("ref"), refValue(ref));
  // Unlike ref, join_ref is left out entirely when empty.
  if (!joinRef.isEmpty()) frame.insert(QStringLiteral("join_ref"), joinRef);
  return QJsonDocument(frame).toJson(QJsonDocument::Compact);
}

std::optional<PhoenixMessage> PhoenixMessage::decode(const QByteArray& text) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(text, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const QJsonObject frame = document.object();
  const QJsonValue topic = frame.value(QLatin1String("topic"));
  const QJsonValue event = frame.value(QLatin1String("event"));
  if (!topic.isString() || !event.isString()) return std::nullopt;
  PhoenixMessage message;
  message.topic = topic.toString();
  message.event = event.toString();
  message.payload = frame.value(QLatin1String("payload"));
  // A frame without a payload gets an empty object; a payload of another type, such as an array,
  // is kept as it came.
  if (message.payload.isUndefined()) message.payload = QJsonObject();
  message.ref = refText(frame.value(QLatin1String("ref")));
  message.joinRef = refText(frame.value(QLatin1String("join_ref")));
  return message;
}

QString PhoenixMessage::replyStatus() const { return payload.toObject().value(QLatin1String("status")).toString(); }

QJsonObject PhoenixMessage::replyResponse() const {
  return payload.toObject().value(QLatin1String("response")).toObject();
}

}  // namespace novaro::backend
