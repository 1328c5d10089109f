#pragma once

#include "lib/backend/HttpResponse.h"
#include "lib/util/Errors.h"

// Turning failed answers of each service into the project's failure types.
namespace novaro::backend::error_mapping {

// Table API, procedures: {code, message, details, hint}; transport failures get status 0.
BackendError fromRest(const HttpResponse& response);
// Auth: both body shapes (dated API version with `code`, legacy with `error_code`/`msg`)
// and the OAuth shape {error, error_description}.
AuthError fromAuth(const HttpResponse& response);
// Storage: HTTP 400 carries the real status as text in `statusCode`.
BackendError fromStorage(const HttpResponse& response);

// A transport failure or a server-side hiccup the auth client retries.
bool isRetryableAuthStatus(int status);

// The text used for transport failures; recognisable as a network problem.
QString networkFailureMessage(const QString& detail);

}  // namespace novaro::backend::error_mapping
