#pragma once

#include "lib/backend/CredentialStore.h"

namespace novaro::backend {

// One file per entry in a folder only the user can read (0700 folder, 0600 files).
// The fallback where no OS credential store runs.
class FileCredentialStore final : public CredentialStore {
 public:
  explicit FileCredentialStore(QString directory);

  QCoro::Task<std::optional<QByteArray>> read(QString key) override;
  QCoro::Task<void> write(QString key, QByteArray value) override;
  QCoro::Task<void> remove(QString key) override;
  int maxValueBytes() const override { return 1 << 20; }

  // The default folder: the per-user application data folder plus "credentials".
  static QString defaultDirectory();

 private:
  QString pathFor(const QString& key) const;

  QString m_directory;
};

}  // namespace novaro::backend
