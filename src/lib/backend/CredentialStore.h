#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace novaro::backend {

// A place for secrets between runs (the OS credential store, or a user-only file).
// Failures throw novaro::Error; a missing entry is not a failure.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  virtual QCoro::Task<std::optional<QByteArray>> read(QString key) = 0;
  virtual QCoro::Task<void> write(QString key, QByteArray value) = 0;
  virtual QCoro::Task<void> remove(QString key) = 0;
  // The largest value one entry holds (the Windows credential store takes 2,560 bytes).
  virtual int maxValueBytes() const { return 2560; }
};

}  // namespace novaro::backend
