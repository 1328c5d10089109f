#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <optional>

#include "lib/backend/CredentialStore.h"
#include "lib/backend/Session.h"

namespace novaro::backend {

// Keeps the session JSON in a credential store under one key. A value larger than one
// entry holds is split into parts `<key>.<generation>.<index>` and the key itself then holds
// a small manifest naming generation and part count. New parts go under the other
// generation and the manifest is written last, so an interrupted save leaves the previous
// session readable.
class SessionStorage final {
 public:
  SessionStorage(CredentialStore& store, QString key);

  QCoro::Task<std::optional<Session>> load();
  QCoro::Task<void> save(Session session);
  QCoro::Task<void> clear();

  // Pure helpers (exposed for tests).
  static QList<QByteArray> split(const QByteArray& value, int maxPartBytes);
  struct Manifest {
    int generation = 0;
    int parts = 0;  // 0: damaged, nothing usable
  };
  static QByteArray manifest(Manifest manifest);
  // The manifest a stored head holds, or nullopt when the head is the value itself.
  static std::optional<Manifest> parseManifest(const QByteArray& head);

 private:
  QString partKey(int generation, int index) const;
  QCoro::Task<std::optional<Manifest>> storedManifest();

  CredentialStore& m_store;
  QString m_key;
};

}  // namespace novaro::backend
