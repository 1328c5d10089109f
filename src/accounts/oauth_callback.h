#pragma once

#include <QString>
#include <optional>

// What a browser sign-in's return address says, read only from an address of the exact
// expected shape.
namespace novaro::accounts {

struct OAuthCallback {
  enum class Kind { Error, Code };
  Kind kind = Kind::Code;
  QString code;         // Kind::Code
  QString error;        // Kind::Error: `error`, else `error_code`
  QString description;  // Kind::Error: `error_description`, possibly empty
  QString state;        // the `state` the attempt put in its return address, if any
};

// The scheme's redirect address: "<app id>://auth/callback".
QString oauthRedirectAddress(const QString& applicationId);
inline constexpr const char* kApplicationId = "com.quillworks.novaro.coach.desktop";

// A fresh unguessable value that ties a return to the attempt that asked for it.
QString newOAuthState();

// The return address of one attempt: the redirect address carrying `state`.
QString oauthAttemptRedirect(const QString& redirect, const QString& state);

// Whether `url` is a return for the attempt of `state` (its own address and state).
bool isCallbackOfAttempt(const QString& url, const QString& redirect, const QString& state);

// Nothing unless `url` has the scheme, host and path (trailing slashes aside) of
// `redirect`. Query parameters win over fragment parameters of the same name; an error
// wins over a code.
std::optional<OAuthCallback> parseOAuthCallback(const QString& url, const QString& redirect);

}  // namespace novaro::accounts
