/*
 * Exercises the two on-disk credential stores and the rule that picks between keychain and file.
 * The file store keeps one file per key inside a folder it creates with owner-only permissions,
 * and refuses keys that are empty, start with a dot, or contain a slash or backslash. The keychain
 * store falls back to such a file when no credential service answers, and classifyKeychainFailure
 * decides which keychain errors count as a missing service. Every store call returns a task that
 * runTask drives to completion.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include "lib/backend/FileCredentialStore.h"
#include "support/RunTask.h"
#include "lib/backend/KeychainCredentialStore.h"
#include "lib/util/Errors.h"

using namespace novaro::backend;
using novaro::test::runTask;

TEST(FileCredentialStore, StoresValuesOnlyTheUserCanRead) {
  QTemporaryDir dir;
  const QString folder = dir.path() + QStringLiteral("/credentials");
  FileCredentialStore store(folder);
  // Reading an absent key yields an empty optional rather than throwing.
  EXPECT_FALSE(runTask(store.read(QStringLiteral("novaro-auth-token"))));
  runTask(store.write(QStringLiteral("novaro-auth-token"), "secret"));
  EXPECT_EQ(*runTask(store.read(QStringLiteral("novaro-auth-token"))), QByteArray("secret"));
  // Only the user's own bits; nothing for group or others.
  EXPECT_EQ(QFileInfo(folder + QStringLiteral("/novaro-auth-token")).permissions() & 0x0777,
            QFileDevice::ReadUser | QFileDevice::WriteUser);
  // 0x0777 is a hex mask over Qt's user, group and other permission flags, leaving out the owner
  // flags; the folder also keeps the execute bit, which a directory needs to be entered.
  EXPECT_EQ(QFileInfo(folder).permissions() & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
  runTask(store.remove(QStringLiteral("novaro-auth-token")));
  EXPECT_FALSE(runTask(store.read(QStringLiteral("novaro-auth-token"))));
  runTask(store.remove(QStringLiteral("novaro-auth-token")));  // removing twice is fine
}

// Each key must throw; the error type is the project's own Error, not a generic exception.
TEST(FileCredentialStore, RefusesKeysThatNameOtherFiles) {
  QTemporaryDir dir;
  FileCredentialStore store(dir.path());
  for (const char* key : {"../escape", "a/b", "", ".hidden", "..", "x\\y"})
    EXPECT_THROW(runTask(store.write(QString::fromLatin1(key), "v")), novaro::Error) << key;
}

TEST(KeychainCredentialStore, FallsBackToAUserOnlyFileWithoutACredentialService) {
  // No session bus and no display: QtKeychain has no backend to talk to.
  const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  // Both variables are saved first and restored at the end so other tests keep their session bus
  // and display; one that was empty or unset stays unset.
  const QByteArray display = qgetenv("DISPLAY");
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  qunsetenv("DISPLAY");
  QTemporaryDir dir;
  KeychainCredentialStore store(QStringLiteral("novaro-coach-test"), dir.path());
  runTask(store.write(QStringLiteral("token"), "value"));
  // The fallback is reported after a write, and the value then lives as a file named after the key
  // inside the given folder.
  EXPECT_TRUE(store.usingFallback());
  EXPECT_EQ(*runTask(store.read(QStringLiteral("token"))), QByteArray("value"));
  EXPECT_TRUE(QFileInfo::exists(dir.path() + QStringLiteral("/token")));
  runTask(store.remove(QStringLiteral("token")));
  EXPECT_FALSE(runTask(store.read(QStringLiteral("token"))));
  if (!bus.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
  if (!display.isEmpty()) qputenv("DISPLAY", display);
}

#include <qt6keychain/keychain.h>

#include "lib/backend/keychain_failure.h"

// Only a missing credential service moves secrets to the file; once the store has answered,
// a failure is an error, or its old entry would be read back at the next start.
TEST(KeychainCredentialStore, OnlyAMissingServiceMeansTheFileStore) {
  using novaro::backend::KeychainFailure;
  using novaro::backend::classifyKeychainFailure;
  // Each case pairs a keychain error with whether the keychain had already answered in this run,
  // and the classification expected for that pair.
  struct Case {
    QKeychain::Error error;
    bool answeredBefore;
    KeychainFailure expected;
  } cases[] = {
      {QKeychain::NoBackendAvailable, false, KeychainFailure::NoStore},
      {QKeychain::NotImplemented, false, KeychainFailure::NoStore},
      {QKeychain::OtherError, false, KeychainFailure::NoStore},
      {QKeychain::AccessDenied, false, KeychainFailure::Failed},
      {QKeychain::AccessDeniedByUser, false, KeychainFailure::Failed},
      {QKeychain::CouldNotDeleteEntry, false, KeychainFailure::Failed},
      {QKeychain::NoBackendAvailable, true, KeychainFailure::Failed},
      {QKeychain::OtherError, true, KeychainFailure::Failed},
  };
  // With no earlier answer, NoBackendAvailable, NotImplemented and OtherError mean no store while
  // access denials and delete failures are real failures; after an answer, even NoBackendAvailable
  // and OtherError are failures.
  for (const Case& c : cases)
    EXPECT_EQ(classifyKeychainFailure(c.error, c.answeredBefore), c.expected) << c.error << " " << c.answeredBefore;
}
