#pragma once

namespace novaro::local {
class Backend;
}

namespace novaro::local::auth {

// Registers the /auth/v1 routes (the hosted auth service's subset the client uses).
void install(Backend& backend);

}  // namespace novaro::local::auth
