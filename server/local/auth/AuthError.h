#pragma once

#include "core/Api.h"

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace novaro::local::auth {

// A refusal of the auth service: HTTP status, machine code and message, as the hosted service
// words them. Thrown by the handlers and rendered once, in the shape the caller asked for.
class AuthError : public std::runtime_error {
 public:
  AuthError(int status, QString code, QString message);
  static AuthError oauth(QString error, QString description);  // {"error","error_description"}
  static AuthError weakPassword(QString message, QStringList reasons);

  int status;
  QString code;
  QString message;
  QStringList weakPasswordReasons;
  bool oauthShape = false;
  bool keepChanges = false;  // commit what the handler wrote before refusing (token family revocation)
};

// With "X-Supabase-Api-Version: 2024-01-01" (or later): {"code":<string>,"message":...} and
// the version echoed; without: {"code":<status>,"error_code":...,"msg":...}. Both carry the
// x-sb-error-code header.
ApiResponse renderError(const ApiRequest& request, const AuthError& error);

// Whether the request asked for the dated error shape.
bool wantsDatedErrors(const ApiRequest& request);

}  // namespace novaro::local::auth
