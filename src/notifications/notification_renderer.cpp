/*
 * Builds a notification's title, body and client link from its type and payload.
 * renderNotification and notificationTarget first check the type against RENDERED_TYPES.
 * bodyParameters turns the payload into text values, replaces dayName with a weekday-aware label
 * for completed workouts and fills blank name fields from translated fallbacks. Translation keys
 * are the prefix, the type and ".title" or ".body".
 */
#include "notifications/notification_renderer.h"

#include <QJsonValue>
#include <QLocale>
#include <QUrl>

#include "i18n/FixedTranslator.h"
#include "lib/routines/programming.h"

namespace novaro::notifications {

namespace {

const QString kPrefix = QStringLiteral("coachDesktop.notifications.");

// The name fields that fall back to a generic wording when missing or blank.
constexpr std::array<std::string_view, 4> kNameFields{"clientName", "routineName", "dayName", "exerciseName"};

// Arrays, objects and null give none, so they never reach the body values.
std::optional<QString> valueText(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::String:
      return value.toString();
    case QJsonValue::Bool:
      return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
      const double number = value.toDouble();
      // A whole number prints without a fraction: 3.0 gives "3", while 2.5 gives "2.5" in its
      // shortest form.
      if (number == static_cast<double>(static_cast<qint64>(number))) return QString::number(static_cast<qint64>(number));
      return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    default:
      return std::nullopt;
  }
}

// Payload weekdays come as numbers or numeric text; only whole numbers 0-6 count.
std::optional<int> payloadWeekday(const QJsonValue& value) {
  // Text is trimmed and must parse as an integer: " 3 " gives 3, and "3.5" or "Mon" give none.
  if (value.isDouble()) return routines::validWeekday(QVariant(value.toDouble()));
  if (value.isString()) {
    bool ok = false;
    const int number = value.toString().trimmed().toInt(&ok);
    if (ok) return routines::validWeekday(QVariant(number));
  }
  return std::nullopt;
}

}  // namespace

bool isRenderableType(const QString& type) {
  for (std::string_view known : RENDERED_TYPES)
    if (type == QLatin1String(known.data(), static_cast<qsizetype>(known.size()))) return true;
  return false;
}

QVariantMap bodyParameters(const QString& type, const QJsonObject& data, const i18n::FixedTranslator& translate) {
  QVariantMap values;
  for (auto it = data.begin(); it != data.end(); ++it) {
    if (auto text = valueText(it.value())) values.insert(it.key(), *text);
  }
  // The raw dayName is replaced by a label built from it and the payload weekday, with weekday
  // names from the same translator.
  if (type == QLatin1String("client_completed_workout")) {
    const QJsonValue name = data.value(QLatin1String("dayName"));
    const QString dayName = name.isString() ? name.toString() : QString();
    const auto labels = routines::weekdayLabelsFrom([&translate](const QString& key) { return translate.t(key); });
    values.insert(QStringLiteral("dayName"),
                  routines::formatDayLabel(dayName, payloadWeekday(data.value(QLatin1String("weekday"))), labels));
  }
  // This runs after the day label, so a blank label also gets the fallback. A key that is missing,
  // empty or only spaces gets "<prefix>fallback.<field>".
  for (std::string_view field : kNameFields) {
    const QString key = QString::fromLatin1(field.data(), static_cast<qsizetype>(field.size()));
    if (values.value(key).toString().trimmed().isEmpty())
      values.insert(key, translate.t(kPrefix + QStringLiteral("fallback.") + key));
  }
  return values;
}

std::optional<RenderedNotification> renderNotification(const QString& type, const QJsonObject& data,
                                                       const i18n::FixedTranslator& translate) {
  if (!isRenderableType(type)) return std::nullopt;
  const QVariantMap values = bodyParameters(type, data, translate);
  return RenderedNotification{translate.t(kPrefix + type + QStringLiteral(".title")),
                              translate.t(kPrefix + type + QStringLiteral(".body"), values)};
}

std::optional<QString> notificationTarget(const QString& type, const QJsonObject& data) {
  // The weekly report is rendered but links nowhere. The percent encoding keeps an id containing
  // "/" as a single path segment.
  if (!isRenderableType(type) || type == QLatin1String("weekly_training_report")) return std::nullopt;
  const QJsonValue clientId = data.value(QLatin1String("clientId"));
  if (!clientId.isString() || clientId.toString().isEmpty()) return std::nullopt;
  return QStringLiteral("/clients/") + QString::fromLatin1(QUrl::toPercentEncoding(clientId.toString()));
}

}  // namespace novaro::notifications
