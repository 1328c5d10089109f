// AuthStore::updateProfile: the one operation that writes the trainer's own profile.
#include <QJsonValue>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

#include "accounts/AuthStore.h"
#include "accounts/settings_rules.h"
#include "lib/backend/SupabaseClient.h"
#include "lib/db/Database.h"
#include "lib/db/LocalDatabase.h"
#include "lib/sync/SyncService.h"
#include "lib/util/Errors.h"
#include "lib/util/Logging.h"

namespace novaro::accounts {

namespace {

// Turns the inner optional into a JSON value. A held string is sent as it is, and an empty one is
// sent as JSON null, so the backend column is cleared rather than left alone.
QJsonValue jsonOrNull(const std::optional<QString>& value) {
  return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// Builds the backend patch for the plain profile columns. A field whose outer optional is empty is
// not sent at all, so only edited columns travel. For example, an avatarUrl holding an empty inner
// value yields {"avatar_url": null}.
QJsonObject backendFields(const ProfileChanges& changes) {
  QJsonObject fields;
  if (changes.fullName) fields.insert(QStringLiteral("full_name"), *changes.fullName);
  if (changes.email) fields.insert(QStringLiteral("email"), *changes.email);
  if (changes.phone) fields.insert(QStringLiteral("phone"), jsonOrNull(*changes.phone));
  if (changes.avatarUrl) fields.insert(QStringLiteral("avatar_url"), jsonOrNull(*changes.avatarUrl));
  return fields;
}

}  // namespace

QCoro::Task<void> AuthStore::updateProfile(ProfileChanges changes) {
  if (!m_state.user) co_return;
  const QString userId = m_state.user->id;
  // Each await checks the guarded pointer and this generation. If the store is gone or a sign-out
  // happened meanwhile, the rest of the edit is dropped silently.
  const quint64 generation = m_sessionGeneration;
  QPointer<AuthStore> self(this);
  auto stillSignedIn = [&] { return self && generation == m_sessionGeneration; };

  const QString currentEmail = m_state.profile ? m_state.profile->email : m_state.user->email;
  // The account e-mail goes first, and only when it differs from the current one. If the service
  // refuses it, the exception leaves before the profile row or anything local is touched.
  if (changes.email && *changes.email != currentEmail) {
    backend::UserAttributes attributes;
    attributes.email = *changes.email;
    co_await m_client.auth().updateUser(attributes);  // the service mails the new address
    if (!stillSignedIn()) co_return;
  }

  QJsonObject patch;
  std::optional<QJsonObject> currentPrefs;
  if (changes.notificationPrefs) {
    // This check runs before any backend write, so a missing preferences copy fails the whole call
    // with nothing sent.
    if (!m_state.profile || !m_state.profile->notificationPrefs) throw Error(QStringLiteral("notification_prefs not loaded"));
    currentPrefs = *m_state.profile->notificationPrefs;
    patch = notificationPrefsPatch(*currentPrefs, *changes.notificationPrefs);
  }

  if (changes.hasProfileFields()) {
    const QJsonObject fields = backendFields(changes);
    co_await m_client.from(QStringLiteral("profiles")).update(fields).eq(QStringLiteral("id"), userId).execute();
    if (!stillSignedIn()) co_return;
  }

  std::optional<QJsonObject> newPrefs;
  if (!patch.isEmpty()) {
    const QJsonObject args{{QStringLiteral("p_patch"), patch}};
    const QJsonValue merged = co_await m_client.rpc(QStringLiteral("merge_notification_prefs"), args);
    if (!stillSignedIn()) co_return;
    // When the call returns no object, the patch keys are laid shallowly over the preferences held
    // before the edit. The in-memory copy then still shows what was asked.
    if (merged.isObject()) {
      newPrefs = merged.toObject();
    } else {
      QJsonObject applied = currentPrefs.value_or(QJsonObject());
      for (auto it = patch.constBegin(); it != patch.constEnd(); ++it) applied.insert(it.key(), it.value());
      newPrefs = applied;
    }
  }

  // The mirror changes only after the backend accepted the edit.
  if (changes.fullName || changes.email || changes.avatarUrl) {
    // A failing local write is only logged, because the backend already holds the edit. For a new
    // name and a cleared avatar, the statement becomes SET full_name = ?, avatar_url = ? with the
    // name, a null value and the user id as parameters.
    try {
      QStringList assignments;
      QVariantList params;
      if (changes.fullName) {
        assignments << QStringLiteral("full_name = ?");
        params << *changes.fullName;
      }
      if (changes.email) {
        assignments << QStringLiteral("email = ?");
        params << *changes.email;
      }
      if (changes.avatarUrl) {
        assignments << QStringLiteral("avatar_url = ?");
        params << (*changes.avatarUrl ? QVariant(**changes.avatarUrl) : QVariant());
      }
      // The backend holds these fields already; not flagged for a push, which would send
      // the whole row and undo what another device changed since the last pull.
      params << userId;
      m_database.getDb().execute(
          QStringLiteral("UPDATE profiles SET ") + assignments.join(QStringLiteral(", ")) + QStringLiteral(" WHERE id = ?"),
          params);
    } catch (const std::exception& error) {
      qCInfo(log::settings).noquote() << "local profile not updated:" << errorMessage(error);
    }
  }

  // After the awaits, the profile may be absent or belong to another account; then listeners are
  // only told to reread.
  if (!m_state.profile || m_state.profile->id != userId) {
    Q_EMIT changed();
    co_return;
  }
  AuthProfile& profile = *m_state.profile;
  QJsonObject& columns = profile.columns;
  // Raw columns are merged only when the profile already carries them, so an empty column set
  // stays empty.
  const bool keepColumns = !columns.isEmpty();
  if (changes.fullName) profile.fullName = *changes.fullName;
  if (changes.email) profile.email = *changes.email;
  if (changes.phone) profile.phone = *changes.phone;
  if (changes.avatarUrl) profile.avatarUrl = *changes.avatarUrl;
  if (newPrefs) profile.notificationPrefs = *newPrefs;
  if (keepColumns) {
    const QJsonObject fields = backendFields(changes);
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) columns.insert(it.key(), it.value());
    if (newPrefs) columns.insert(QStringLiteral("notification_prefs"), *newPrefs);
  }
  Q_EMIT changed();
}

}  // namespace novaro::accounts
