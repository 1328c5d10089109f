/*
 * Holds the account actions behind settings as coroutines that return an ActionOutcome, which
 * carries a translation key for either a success or a refusal. Each action first checks what it
 * can locally, then calls the auth store or the backend client and logs any failure under the
 * settings category. A failure maps to a specific key where one applies and to the generic key
 * otherwise; saveNotificationPrefs alone returns translated text for a failure.
 */
#include "accounts/account_actions.h"

#include <QFile>

#include "accounts/AuthStore.h"
#include "accounts/settings_rules.h"
#include "lib/backend/SupabaseClient.h"
#include "lib/util/Clock.h"
#include "lib/util/Errors.h"
#include "lib/util/Logging.h"
#include "lib/util/UserMessage.h"

namespace novaro::accounts {

namespace {

// The shared key for every failure that has no more specific text.
const QString kGeneric = QString::fromLatin1(kGenericErrorKey);

// The project's own Error type logs its fuller description; any other exception logs its plain
// message.
QString describe(const std::exception& error) {
  if (const auto* own = dynamic_cast<const Error*>(&error)) return own->logDescription();
  return errorMessage(error);
}

void logFailure(const char* what, const std::exception& error) {
  qCWarning(log::settings).noquote() << what << describe(error);
}

}  // namespace

QCoro::Task<ActionOutcome> saveProfile(AccountServices services, QString fullName, QString email, QString phone) {
  const auto& state = services.auth.state();
  // The previous e-mail comes from the profile, then from the user, then is empty. Any difference
  // from the new e-mail picks the confirmation text over the profile-updated text.
  const QString before = state.profile ? state.profile->email : (state.user ? state.user->email : QString());
  const bool emailChanged = email != before;
  ProfileChanges changes;
  changes.fullName = fullName;
  changes.email = email;
  const QString trimmedPhone = phone.trimmed();
  // A blank or whitespace-only phone is sent as an empty optional; any other phone is sent
  // trimmed.
  changes.phone = trimmedPhone.isEmpty() ? std::optional<QString>() : std::optional<QString>(trimmedPhone);
  try {
    co_await services.auth.updateProfile(std::move(changes));
  } catch (const std::exception& error) {
    logFailure("profile update failed:", error);
    co_return ActionOutcome::refused(kGeneric);
  }
  co_return ActionOutcome::done(emailChanged ? QStringLiteral("settings.emailConfirmation")
                                             : QStringLiteral("settings.profileUpdated"));
}

QCoro::Task<ActionOutcome> uploadAvatar(AccountServices services, QString filePath) {
  const auto& state = services.auth.state();
  if (!state.user) co_return ActionOutcome::refused(kGeneric);
  const QString userId = state.user->id;

  QFile file(filePath);
  if (!file.open(QIODevice::ReadOnly)) {
    qCWarning(log::settings).noquote() << "avatar upload failed:" << file.errorString();
    co_return ActionOutcome::refused(kGeneric);
  }
  // The type is judged from the file's first kImageSniffBytes bytes, and the size check runs on
  // the file's size before anything is read.
  const AvatarType type = sniffImageType(file.peek(kImageSniffBytes));
  if (const auto refusal = avatarRefusal(type, file.size())) co_return ActionOutcome::refused(*refusal);
  const QByteArray bytes = file.readAll();
  file.close();
  // The file may have grown between the check and the read.
  if (const auto refusal = avatarRefusal(type, bytes.size())) co_return ActionOutcome::refused(*refusal);

  try {
    const QString path = avatarStoragePath(userId, type);
    backend::UploadOptions options;
    options.contentType = avatarContentType(type);
    // With upsert set, a later upload of the same type may replace the file at the same path. The
    // profile URL combines the public URL with the clock's current milliseconds.
    options.upsert = true;
    backend::StorageBucket bucket = services.client.storage(kAvatarBucket);
    co_await bucket.upload(path, bytes, options);
    const QString url = cacheBustedAvatarUrl(bucket.publicUrl(path), services.clock.nowMs());
    ProfileChanges changes;
    changes.avatarUrl = std::optional<QString>(url);
    // The profile changes only after the upload succeeds; a failure at either step returns the
    // generic refusal.
    co_await services.auth.updateProfile(std::move(changes));
  } catch (const std::exception& error) {
    logFailure("avatar upload failed:", error);
    co_return ActionOutcome::refused(kGeneric);
  }
  co_return ActionOutcome::done({});
}

QCoro::Task<ActionOutcome> removeAvatar(AccountServices services) {
  const auto& state = services.auth.state();
  if (!state.user) co_return ActionOutcome::refused(kGeneric);
  const QString userId = state.user->id;
  try {
    // Removes every storage path an avatar of this user could have, then sets the avatar URL to an
    // empty optional.
    co_await services.client.storage(kAvatarBucket).remove(allAvatarStoragePaths(userId));
    ProfileChanges changes;
    changes.avatarUrl = std::optional<QString>();
    co_await services.auth.updateProfile(std::move(changes));
  } catch (const std::exception& error) {
    logFailure("avatar remove failed:", error);
    co_return ActionOutcome::refused(kGeneric);
  }
  co_return ActionOutcome::done({});
}

QCoro::Task<ActionOutcome> changePassword(AccountServices services, QString currentPassword, QString newPassword,
                                          QString confirmation) {
  // The local checks on the new password and its confirmation run before any network call.
  if (const auto refusal = passwordChangeRefusal(newPassword, confirmation))
    co_return ActionOutcome::refused(*refusal);
  try {
    const backend::User user = co_await services.client.auth().getUser();
    // The current password is confirmed by signing in again with the user's e-mail; a user without
    // an e-mail skips this step.
    if (!user.email.isEmpty()) {
      try {
        co_await services.client.auth().signInWithPassword(user.email, currentPassword);
      } catch (const std::exception& error) {
        logFailure("current password not confirmed:", error);
        co_return ActionOutcome::refused(kGeneric);
      }
    }
    backend::UserAttributes attributes;
    attributes.password = newPassword;
    co_await services.client.auth().updateUser(attributes);
  } catch (const std::exception& error) {
    logFailure("change password failed:", error);
    co_return ActionOutcome::refused(kGeneric);
  }
  co_return ActionOutcome::done(QStringLiteral("settings.passwordChanged"));
}

QCoro::Task<ActionOutcome> saveNotificationPrefs(AccountServices services, QJsonObject prefs,
                                                 std::function<QString(const QString&)> translate) {
  ProfileChanges changes;
  changes.notificationPrefs = std::move(prefs);
  try {
    co_await services.auth.updateProfile(std::move(changes));
  } catch (const std::exception& error) {
    logFailure("notif update failed:", error);
    // Unlike the other actions, a failure here returns user text translated through translate, and
    // the outcome's other fields keep their defaults.
    ActionOutcome outcome;
    outcome.text = toUserMessage(error, translate);
    co_return outcome;
  }
  co_return ActionOutcome::done(QStringLiteral("settings.notificationsSaved"));
}

QCoro::Task<ActionOutcome> deleteAccount(AccountServices services) {
  try {
    co_await services.client.rpc(QStringLiteral("delete_account"));
  } catch (const BackendError& error) {
    // A backend error is checked by code and message for the owns-a-gym refusal, which has its own
    // key; any other exception is checked by message alone.
    if (isOwnsGymRefusal(error.code(), error.message()))
      co_return ActionOutcome::refused(QStringLiteral("settings.deleteAccountOwnsGym"));
    logFailure("delete_account failed:", error);
    co_return ActionOutcome::refused(kGeneric);
  } catch (const std::exception& error) {
    if (isOwnsGymRefusal(QString(), errorMessage(error)))
      co_return ActionOutcome::refused(QStringLiteral("settings.deleteAccountOwnsGym"));
    logFailure("delete_account failed:", error);
    co_return ActionOutcome::refused(kGeneric);
  }
  // Sign-out runs only after the delete RPC has succeeded.
  co_await services.auth.signOut();
  co_return ActionOutcome::done({});
}

}  // namespace novaro::accounts
