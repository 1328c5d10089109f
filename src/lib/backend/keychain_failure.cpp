/*
 * Turns a failed QtKeychain call into NoStore or Failed: an earlier answer from the store always
 * means Failed, otherwise only three error codes mean no store.
 */
#include "lib/backend/keychain_failure.h"

#include <qt6keychain/keychain.h>

namespace novaro::backend {

KeychainFailure classifyKeychainFailure(int error, bool storeAnswered) {
  if (storeAnswered) return KeychainFailure::Failed;
  switch (static_cast<QKeychain::Error>(error)) {
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
      return KeychainFailure::NoStore;
    default:
      return KeychainFailure::Failed;
  }
}

}  // namespace novaro::backend
