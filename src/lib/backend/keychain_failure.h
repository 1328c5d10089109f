#pragma once

namespace novaro::backend {

// What a failed OS credential store call means.
enum class KeychainFailure {
  NoStore,  // none runs here: keep secrets in the user-only file instead
  Failed,   // the store is there but refused or broke: report it, never write elsewhere
};

// `error` is the QtKeychain error code. A missing service shows as "no backend", "not
// implemented" or, from the secret-service backend, an unspecified error. A store that
// already answered in this process is there, whatever it says now: moving to the file then
// would leave its old entry to be read at the next start.
KeychainFailure classifyKeychainFailure(int error, bool storeAnswered);

}  // namespace novaro::backend
