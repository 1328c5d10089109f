/*
 * Implements the fixture: one backend process is started per suite and deleted afterwards, and
 * every test that uses it starts with the manual clock set to the current wall time. Clients made
 * here share that clock and the given credential store. record() collects each auth event for the
 * assertions, signUp() creates an account with fixed metadata, and control() calls the backend's
 * test hooks with the service key.
 */
#include "ClientFixture.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QtTest/QTest>

#include "BackendHttp.h"

namespace clienttest {

// Shared by every test in the suite; set up and torn down only by the suite hooks.
novaro::test::LocalBackendProcess* ClientTest::backend = nullptr;

int AuthEvents::count(AuthChangeEvent event) const {
  int n = 0;
  for (const auto& [e, session] : seen)
    if (e == event) ++n;
  return n;
}

std::optional<AuthChangeEvent> AuthEvents::last() const {
  if (seen.isEmpty()) return std::nullopt;
  return seen.last().first;
}

void ClientTest::SetUpTestSuite() {
  backend = new novaro::test::LocalBackendProcess();
  backend->start();
}

void ClientTest::TearDownTestSuite() {
  delete backend;
  backend = nullptr;
}

void ClientTest::SetUp() {
  // A backend that cannot run skips the test; any other start error fails it.
  if (backend->unavailable()) GTEST_SKIP() << backend->error().toStdString();
  ASSERT_TRUE(backend->error().isEmpty()) << backend->error().toStdString();
  // Each test starts at the current wall time and moves the clock from there with setMs.
  clock.setMs(QDateTime::currentMSecsSinceEpoch());
}

std::unique_ptr<SupabaseClient> ClientTest::makeClient(CredentialStore* credentials, ClientOptions options) {
  BackendConfig config{QUrl(backend->url()), QString::fromLatin1(backend->anonKey())};
  return std::make_unique<SupabaseClient>(config, clock, credentials, nullptr, options);
}

void ClientTest::record(SupabaseClient& client, AuthEvents& events) {
  // Captures events by reference, so the AuthEvents object must outlive the client's listener.
  client.auth().onAuthStateChange([&events](AuthChangeEvent event, const std::optional<Session>& session) {
    events.seen.append({event, session});
  });
}

QString ClientTest::uniqueEmail(const char* prefix) { return novaro::test::uniqueEmail(prefix); }

Session ClientTest::signUp(SupabaseClient& client, const QString& email, const QString& password) {
  QJsonObject data;
  data.insert(QStringLiteral("full_name"), QStringLiteral("Test Trainer"));
  data.insert(QStringLiteral("role"), QStringLiteral("trainer"));
  const SignUpResult result = runTask(client.auth().signUp(email, password, data));
  // Throws so the test stops when sign-up produced no session.
  if (!result.session) throw std::runtime_error("sign-up returned no session");
  return *result.session;
}

int ClientTest::control(const QByteArray& method, const QString& path, const QJsonObject& body) {
  novaro::test::BackendHttp http(backend->url());
  auto headers = novaro::test::BackendHttp::keyHeaders(backend->serviceKey());
  headers.emplaceBack("Content-Type", "application/json");
  // Only the HTTP status is returned; the response body is discarded.
  return http.send(method, path, QJsonDocument(body).toJson(QJsonDocument::Compact), headers).status;
}

}  // namespace clienttest
