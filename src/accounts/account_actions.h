#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>

namespace novaro {
class Clock;
}
namespace novaro::backend {
class SupabaseClient;
}

// What the settings screen's buttons do, without the widgets: each action checks what it
// can locally, talks to the backend, writes the profile through the auth store, logs a
// failure under [settings] and answers the line to show. None of them throws.
namespace novaro::accounts {

class AuthStore;

// The long-lived parts an action works with (they outlive any screen).
struct AccountServices {
  backend::SupabaseClient& client;
  AuthStore& auth;
  const Clock& clock;
};

struct ActionOutcome {
  bool ok = false;
  // Catalogue key of the line to show; empty when `text` holds it or there is none.
  QString messageKey;
  // A user text already made (toUserMessage); shown instead of the key when set.
  std::optional<QString> text;

  static ActionOutcome done(QString key) { return {true, std::move(key), std::nullopt}; }
  static ActionOutcome refused(QString key) { return {false, std::move(key), std::nullopt}; }
};

// The profile form's Save: full name and e-mail as typed, the phone trimmed (blank clears
// it). "settings.emailConfirmation" when the e-mail changed, else "settings.profileUpdated".
QCoro::Task<ActionOutcome> saveProfile(AccountServices services, QString fullName, QString email, QString phone);

// Checks the file's real type (from its bytes) and size before anything is sent, uploads it
// over the user's picture of that type and points the profile at it.
QCoro::Task<ActionOutcome> uploadAvatar(AccountServices services, QString filePath);
// Deletes the three possible pictures, then clears the profile's address.
QCoro::Task<ActionOutcome> removeAvatar(AccountServices services);

// Local checks, the current password confirmed by a password sign-in, then the change.
QCoro::Task<ActionOutcome> changePassword(AccountServices services, QString currentPassword, QString newPassword,
                                          QString confirmation);

// Saves the whole preference object the switches show; only changed keys are sent.
// A failure answers its toUserMessage text (translated with `translate` when given).
QCoro::Task<ActionOutcome> saveNotificationPrefs(AccountServices services, QJsonObject prefs,
                                                 std::function<QString(const QString&)> translate = {});

// delete_account, then sign-out (which wipes this device). "settings.deleteAccountOwnsGym"
// when the user still owns a gym alone.
QCoro::Task<ActionOutcome> deleteAccount(AccountServices services);

}  // namespace novaro::accounts
