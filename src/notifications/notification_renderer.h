#pragma once

// Turns a notification's type and payload into the texts a toast and the inbox show,
// and the screen it leads to. Pure: the caller hands in the language.

#include <QJsonObject>
#include <QString>
#include <QVariantMap>
#include <array>
#include <optional>
#include <string_view>

namespace novaro::i18n {
class FixedTranslator;
}

namespace novaro::notifications {

// The types this program renders; anything else is stored at most, never shown.
inline constexpr std::array<std::string_view, 5> RENDERED_TYPES{
    "client_accepted_invite", "client_completed_workout", "client_hard_rating", "client_inactive",
    "weekly_training_report"};

bool isRenderableType(const QString& type);

struct RenderedNotification {
  QString title;
  QString body;

  bool operator==(const RenderedNotification&) const = default;
};

// The values a body is interpolated with: every text, number or flag of `data` as text,
// with the day label and the name fallbacks applied.
QVariantMap bodyParameters(const QString& type, const QJsonObject& data, const i18n::FixedTranslator& translate);

// None for a type outside RENDERED_TYPES.
std::optional<RenderedNotification> renderNotification(const QString& type, const QJsonObject& data,
                                                       const i18n::FixedTranslator& translate);

// "/clients/<clientId>" (encoded) for a rendered type that names a client; none otherwise.
std::optional<QString> notificationTarget(const QString& type, const QJsonObject& data);

}  // namespace novaro::notifications
