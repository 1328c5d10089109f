#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "lib/backend/Session.h"

namespace novaro::backend {

enum class AuthChangeEvent { InitialSession, SignedIn, SignedOut, TokenRefreshed, UserUpdated, PasswordRecovery };

// "INITIAL_SESSION", "SIGNED_IN", …
QString authChangeEventName(AuthChangeEvent event);

using AuthListener = std::function<void(AuthChangeEvent, const std::optional<Session>&)>;

enum class SignOutScope { Global, Local, Others };

enum class AuthFlow { Implicit, Pkce };

struct SignUpResult {
  std::optional<User> user;
  std::optional<Session> session;  // null while the address waits for confirmation
};

struct UserAttributes {
  std::optional<QString> email;
  std::optional<QString> password;
  std::optional<QJsonObject> data;  // merged into user_metadata; a null value removes a key
};

struct OAuthStart {
  QString provider;
  QUrl url;  // open it in the browser; the client never navigates by itself
};

}  // namespace novaro::backend
