#pragma once

#include <memory>

#include "lib/backend/CredentialStore.h"
#include "lib/backend/FileCredentialStore.h"

namespace QKeychain {
class Job;
}

namespace novaro::backend {

// The OS credential store through QtKeychain. Where none runs (no secret service, no
// session bus) it falls back, with a logged warning, to a user-only file for the rest of
// the process. Any other failure is an error for the caller.
class KeychainCredentialStore final : public CredentialStore {
 public:
  KeychainCredentialStore(QString service, QString fallbackDirectory);

  QCoro::Task<std::optional<QByteArray>> read(QString key) override;
  QCoro::Task<void> write(QString key, QByteArray value) override;
  QCoro::Task<void> remove(QString key) override;
  int maxValueBytes() const override { return 2560; }

  bool usingFallback() const { return m_fallbackActive; }

 private:
  void switchToFallback(const QString& reason);
  bool meansNoStore(const QKeychain::Job& job) const;

  QString m_service;
  FileCredentialStore m_fallback;
  bool m_fallbackActive = false;
  bool m_storeAnswered = false;
};

}  // namespace novaro::backend
