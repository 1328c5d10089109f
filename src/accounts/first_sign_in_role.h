#pragma once

#include <QCoro/QCoroTask>

namespace novaro::backend {
class SupabaseClient;
}

namespace novaro::accounts {

class AuthStore;

enum class RoleStepResult { NoUser, AlreadyConfirmed, ConfirmedTrainer, LeftToGate };

// After a browser sign-in: a brand-new account whose role was never confirmed becomes a
// trainer (and the profile is loaded again); an older unconfirmed one is left to the
// trainer gate. A failed profile read counts as confirmed; a failed update is raised.
QCoro::Task<RoleStepResult> confirmFirstSignInRole(backend::SupabaseClient& client, AuthStore& auth);

}  // namespace novaro::accounts
