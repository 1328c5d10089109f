#include "lib/backend/keychain_failure.h"

#include <QRegularExpression>
#include <qt6keychain/keychain.h>

namespace novaro::backend {

KeychainFailure classifyKeychainFailure(int error, const QString& message, bool storeAnswered) {
  if (storeAnswered) return KeychainFailure::Failed;
  switch (static_cast<QKeychain::Error>(error)) {
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
      return KeychainFailure::NoStore;
    case QKeychain::OtherError: {
      // The secret service backend reports a missing session bus or service only this way.
      static const QRegularExpression noService(
          QStringLiteral("d-?bus|org\\.freedesktop\\.secrets|not provided by any \\.service|no such secret service"),
          QRegularExpression::CaseInsensitiveOption);
      return noService.match(message).hasMatch() ? KeychainFailure::NoStore : KeychainFailure::Failed;
    }
    default:
      return KeychainFailure::Failed;
  }
}

}  // namespace novaro::backend
