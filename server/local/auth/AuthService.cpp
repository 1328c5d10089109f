#include "auth/AuthService.h"

#include "core/Backend.h"
#include "core/Gateway.h"

namespace novaro::local::auth {

void install(Backend& backend) {
  backend.gateway().addRoute("/auth/v1/health", [](const ApiRequest&, PgConnection&) {
    return ApiResponse::json(200, QJsonObject{{QStringLiteral("name"), QStringLiteral("GoTrue")},
                                              {QStringLiteral("description"), QStringLiteral("local auth")}});
  });
}

}  // namespace novaro::local::auth
