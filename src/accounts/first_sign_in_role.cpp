/*
 * Decides an account's role on its first browser sign-in. It reads the current user, then the
 * profile's role_confirmed flag. Only a brand-new account whose flag is false has its profile
 * updated to trainer, and the auth store then loads the profile again. Read failures are logged
 * and end the step early, but a failure of the update is not caught.
 */
#include "accounts/first_sign_in_role.h"

#include <QJsonObject>

#include "accounts/AuthStore.h"
#include "accounts/sign_in_rules.h"
#include "lib/backend/SupabaseClient.h"
#include "lib/util/Logging.h"

namespace novaro::accounts {

QCoro::Task<RoleStepResult> confirmFirstSignInRole(backend::SupabaseClient& client, AuthStore& auth) {
  std::optional<backend::User> user;
  try {
    user = co_await client.auth().getUser();
  } catch (const std::exception& e) {
    qCWarning(log::auth) << "role step: no current user:" << errorMessage(e);
  }
  if (!user) co_return RoleStepResult::NoUser;
  const bool pendingTrainer = isNewAccount(user->createdAt, user->lastSignInAt);
  const QString userId = user->id;

  std::optional<bool> confirmed;
  try {
    const auto result = co_await client.from(QStringLiteral("profiles"))
                            .select(QStringLiteral("role_confirmed"))
                            .eq(QStringLiteral("id"), userId)
                            .maybeSingle()
                            .execute();
    // A missing row leaves `confirmed` empty, which the check below treats as confirmed. A row
    // whose flag is not a boolean reads as false.
    if (result.data.isObject()) confirmed = result.data.toObject().value(QStringLiteral("role_confirmed")).toBool();
  } catch (const std::exception& e) {
    qCWarning(log::auth) << "role step: profile not readable:" << errorMessage(e);
  }
  if (!confirmed || *confirmed) co_return RoleStepResult::AlreadyConfirmed;
  if (!pendingTrainer) co_return RoleStepResult::LeftToGate;

  QJsonObject values;
  values.insert(QStringLiteral("role"), QStringLiteral("trainer"));
  values.insert(QStringLiteral("role_confirmed"), true);
  co_await client.from(QStringLiteral("profiles"))
      .update(values)
      .eq(QStringLiteral("id"), userId)
      .execute();
  // Loaded again so the auth store holds the new role.
  co_await auth.loadProfile(userId);
  co_return RoleStepResult::ConfirmedTrainer;
}

}  // namespace novaro::accounts
