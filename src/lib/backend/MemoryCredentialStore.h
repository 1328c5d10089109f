#pragma once

#include <QHash>

#include "lib/backend/CredentialStore.h"

namespace novaro::backend {

// Keeps secrets for the life of the process only (a client that must not persist a
// session, and tests that stand in for the OS credential store).
class MemoryCredentialStore final : public CredentialStore {
 public:
  explicit MemoryCredentialStore(int maxValueBytes = 2560) : m_maxValueBytes(maxValueBytes) {}

  QCoro::Task<std::optional<QByteArray>> read(QString key) override;
  QCoro::Task<void> write(QString key, QByteArray value) override;
  QCoro::Task<void> remove(QString key) override;
  int maxValueBytes() const override { return m_maxValueBytes; }

  // Test helpers.
  const QHash<QString, QByteArray>& entries() const { return m_entries; }
  void setFailing(bool failing) { m_failing = failing; }
  // The next `count` writes fail (a credential store that is briefly locked or busy).
  void failNextWrites(int count) { m_failWrites = count; }

 private:
  QHash<QString, QByteArray> m_entries;
  int m_maxValueBytes;
  bool m_failing = false;
  int m_failWrites = 0;
};

}  // namespace novaro::backend
