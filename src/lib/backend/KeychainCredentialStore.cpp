/*
 * Stores credentials in the OS credential store through QtKeychain jobs. When a failure is
 * classified as "no store", it switches permanently to a FileCredentialStore. Each operation runs
 * one job through run() and then reads its error. A successful answer records that the store has
 * responded, and that fact feeds later classification. Reads also move any entry found in the
 * fallback file into the store, so data written during an outage is carried back.
 */
#include "lib/backend/KeychainCredentialStore.h"

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

#include "lib/backend/keychain_failure.h"
#include "lib/util/Errors.h"
#include "lib/util/Logging.h"

namespace novaro::backend {

namespace {

// Starts a job and waits for it; finished() may come before start() returns.
QCoro::Task<void> run(QKeychain::Job* job) {
  // The job may emit finished() inside start(); the flag catches that, because waiting for the
  // signal afterwards would never resume.
  bool done = false;
  QObject::connect(job, &QKeychain::Job::finished, job, [&done] { done = true; });
  job->start();
  if (!done) co_await qCoro(job, &QKeychain::Job::finished);
}

}  // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service, QString fallbackDirectory)
    : m_service(std::move(service)), m_fallback(std::move(fallbackDirectory)) {}

bool KeychainCredentialStore::meansNoStore(const QKeychain::Job& job) const {
  // Whether the store has ever answered is passed along, so the same error can be classified
  // differently before and after the first success.
  return classifyKeychainFailure(job.error(), m_storeAnswered) == KeychainFailure::NoStore;
}

void KeychainCredentialStore::switchToFallback(const QString& reason) {
  // The switch is one-way and is logged once; nothing here turns the store back on.
  if (m_fallbackActive) return;
  m_fallbackActive = true;
  qCWarning(log::auth).noquote() << "No OS credential store is available (" + reason +
                                        "); keeping the session in a file only this user can read";
}

QCoro::Task<std::optional<QByteArray>> KeychainCredentialStore::read(QString key) {
  if (!m_fallbackActive) {
    std::unique_ptr<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(m_service));
    // The job is owned by the unique_ptr, so its error and data stay readable after finished().
    job->setAutoDelete(false);
    job->setKey(key);
    co_await run(job.get());
    if (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound) m_storeAnswered = true;
    // A file written while the store could not be reached is newer than the store's entry.
    if (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound) {
      // When the file holds a value, it is returned even if the store also has one or the move
      // fails. It is removed only after it has been written to the store.
      if (auto written = co_await m_fallback.read(key)) {
        try {
          co_await write(key, *written);
          co_await m_fallback.remove(key);
        } catch (const std::exception& error) {
          qCWarning(log::auth).noquote() << "stored credentials stay in the file:" << errorMessage(error);
        }
        co_return written;
      }
    }
    if (job->error() == QKeychain::NoError) co_return job->binaryData();
    if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
    // Any error not classified as "no store" is reported to the caller without falling back.
    if (!meansNoStore(*job))
      throw Error(QStringLiteral("Could not read stored credentials: ") + job->errorString());
    // After this, the same call reads from the file.
    switchToFallback(job->errorString());
  }
  co_return co_await m_fallback.read(key);
}

QCoro::Task<void> KeychainCredentialStore::write(QString key, QByteArray value) {
  if (!m_fallbackActive) {
    std::unique_ptr<QKeychain::WritePasswordJob> job(new QKeychain::WritePasswordJob(m_service));
    job->setAutoDelete(false);
    job->setKey(key);
    job->setBinaryData(value);
    co_await run(job.get());
    // A successful write marks the store as answering; later failures are then classified with
    // that in mind.
    if (job->error() == QKeychain::NoError) {
      m_storeAnswered = true;
      co_return;
    }
    if (!meansNoStore(*job))
      throw Error(QStringLiteral("Could not store credentials: ") + job->errorString());
    switchToFallback(job->errorString());
  }
  co_await m_fallback.write(key, value);
}

QCoro::Task<void> KeychainCredentialStore::remove(QString key) {
  if (!m_fallbackActive) {
    std::unique_ptr<QKeychain::DeletePasswordJob> job(new QKeychain::DeletePasswordJob(m_service));
    job->setAutoDelete(false);
    job->setKey(key);
    co_await run(job.get());
    // A missing entry counts as removed.
    if (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound) {
      m_storeAnswered = true;
      co_return;
    }
    if (!meansNoStore(*job))
      throw Error(QStringLiteral("Could not remove stored credentials: ") + job->errorString());
    // When no store is available, the entry is removed from the file instead.
    switchToFallback(job->errorString());
  }
  co_await m_fallback.remove(key);
}

}  // namespace novaro::backend
