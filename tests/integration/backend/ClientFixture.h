#pragma once
// One local backend per suite; each test builds its own clients over it with a test clock
// and an in-memory credential store standing in for the OS one.
#include <gtest/gtest.h>

#include <QList>
#include <memory>
#include <optional>
#include <utility>

#include "LocalBackendProcess.h"
#include "lib/backend/MemoryCredentialStore.h"
#include "lib/backend/SupabaseClient.h"
#include "lib/util/Clock.h"
#include "support/RunTask.h"

namespace clienttest {

using namespace novaro::backend;
using novaro::test::runTask;

// Every auth change a client reported, in order.
struct AuthEvents {
  QList<std::pair<AuthChangeEvent, std::optional<Session>>> seen;
  int count(AuthChangeEvent event) const;
  std::optional<AuthChangeEvent> last() const;
};

class ClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

  std::unique_ptr<SupabaseClient> makeClient(CredentialStore* store, ClientOptions options = {});
  // Listens from now on (INITIAL_SESSION included once the stored session has loaded).
  void record(SupabaseClient& client, AuthEvents& events);
  QString uniqueEmail(const char* prefix = "user");
  // A confirmed account signed in on `client`.
  Session signUp(SupabaseClient& client, const QString& email, const QString& password = QStringLiteral("s3cret-pass"));
  // Service-key call to the backend's test hooks.
  int control(const QByteArray& method, const QString& path, const QJsonObject& body = {});

  static novaro::test::LocalBackendProcess* backend;
  novaro::ManualClock clock;
  MemoryCredentialStore store;
};

}  // namespace clienttest
