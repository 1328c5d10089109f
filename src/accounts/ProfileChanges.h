#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace novaro::accounts {

// A partial profile for AuthStore::updateProfile: an absent field is left unchanged. The
// phone and the avatar address may also be cleared (set to null).
struct ProfileChanges {
  std::optional<QString> fullName;
  std::optional<QString> email;
  std::optional<std::optional<QString>> phone;
  std::optional<std::optional<QString>> avatarUrl;
  std::optional<QJsonObject> notificationPrefs;

  // Whether any field other than the notification preferences is given.
  bool hasProfileFields() const { return fullName || email || phone || avatarUrl; }
};

}  // namespace novaro::accounts
