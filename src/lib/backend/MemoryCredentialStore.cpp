/*
 * Keeps credentials in a map in memory and lets callers simulate failures. A failing flag makes
 * every operation throw. A write countdown makes the next writes throw "busy". A size limit
 * rejects values larger than one entry may hold.
 */
#include "lib/backend/MemoryCredentialStore.h"

#include "lib/util/Errors.h"

namespace novaro::backend {

QCoro::Task<std::optional<QByteArray>> MemoryCredentialStore::read(QString key) {
  if (m_failing) throw Error(QStringLiteral("credential store unavailable"));
  const auto it = m_entries.constFind(key);
  if (it == m_entries.constEnd()) co_return std::nullopt;
  co_return QByteArray(*it);
}

QCoro::Task<void> MemoryCredentialStore::write(QString key, QByteArray value) {
  if (m_failing) throw Error(QStringLiteral("credential store unavailable"));
  // Each failed write uses up one count. With m_failWrites at 2, two writes throw and the third
  // stores its value.
  if (m_failWrites > 0) {
    --m_failWrites;
    throw Error(QStringLiteral("credential store busy"));
  }
  // The limit is checked after the failure switches, so an oversize write during a countdown still
  // uses up one count.
  if (value.size() > m_maxValueBytes) throw Error(QStringLiteral("credential value too large"));
  m_entries.insert(key, value);
  co_return;
}

QCoro::Task<void> MemoryCredentialStore::remove(QString key) {
  if (m_failing) throw Error(QStringLiteral("credential store unavailable"));
  // Removing a missing key is a no-op.
  m_entries.remove(key);
  co_return;
}

}  // namespace novaro::backend
