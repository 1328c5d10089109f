#pragma once

#include <QJsonObject>
#include <QObject>
#include <functional>
#include <memory>

#include "lib/backend/AuthClient.h"
#include "lib/backend/BackendConfig.h"
#include "lib/backend/FunctionResponse.h"
#include "lib/backend/RealtimeTypes.h"
#include "lib/backend/StorageBucket.h"
#include "lib/backend/TableQuery.h"

class QNetworkAccessManager;

namespace novaro {
class Clock;
class BackendError;
}

namespace novaro::backend {

class CredentialStore;
class HttpTransport;

class RealtimeChannel;
class RealtimeClient;

struct ClientOptions {
  AuthOptions auth;
  RealtimeOptions realtime;
  int requestTimeoutMs = 30000;
};

// The hosted project as one object: auth, tables, procedures, the edge function, storage
// and realtime, all sharing the project URL, the public key and the signed-in session.
class SupabaseClient final : public QObject {
  Q_OBJECT

 public:
  using Options = ClientOptions;

  // `credentials` may be null (no stored session); `network` may be null (own manager).
  // Throws novaro::Error when the project URL is refused (plain http off this machine).
  SupabaseClient(BackendConfig config, const Clock& clock, CredentialStore* credentials,
                 QNetworkAccessManager* network = nullptr, Options options = {}, QObject* parent = nullptr);
  ~SupabaseClient() override;

  const BackendConfig& config() const { return m_config; }
  // Told of every failed HTTP request (method, address, status; 0 for a transport failure).
  void setRequestFailureObserver(std::function<void(const QByteArray&, const QUrl&, int)> observer);
  AuthClient& auth() { return *m_auth; }
  // Follows the session: joins carry the current access token, renewed before joining.
  RealtimeClient& realtime() { return *m_realtime; }
  RealtimeChannel* channel(const QString& name, const ChannelConfig& config = {});
  void removeChannel(RealtimeChannel* channel);

  TableQuery from(const QString& table) { return TableQuery(this, table); }
  // A remote procedure with named arguments; its JSON result (null for void).
  QCoro::Task<QJsonValue> rpc(QString function, QJsonObject args = {});
  // An edge function (POST with a JSON body). Non-2xx answers throw FunctionError carrying
  // the status, headers and body.
  QCoro::Task<FunctionResponse> invoke(QString function, QJsonObject body = {}, HeaderList headers = {});
  StorageBucket storage(const QString& bucket) { return StorageBucket(this, bucket); }

  QUrl restUrl() const { return serviceUrl(QStringLiteral("/rest/v1")); }
  QUrl functionsUrl() const { return serviceUrl(QStringLiteral("/functions/v1")); }
  QUrl storageUrl() const { return serviceUrl(QStringLiteral("/storage/v1")); }
  QUrl realtimeUrl() const;

  // Sends with the key and the bearer of the moment. An answer saying the token expired
  // renews the session and sends once more.
  QCoro::Task<HttpResponse> sendRest(HttpRequest request);
  QCoro::Task<HttpResponse> sendFunction(HttpRequest request);
  QCoro::Task<HttpResponse> sendStorage(HttpRequest request);
  BackendError restError(const HttpResponse& response) const;

 private:
  enum class Service { Rest, Functions, Storage };
  QUrl serviceUrl(const QString& prefix) const;
  QCoro::Task<HttpResponse> sendAuthorized(HttpRequest request, Service service);
  QString fallbackBearer(Service service) const;

  BackendConfig m_config;
  const Clock& m_clock;
  std::unique_ptr<QNetworkAccessManager> m_ownNetwork;
  std::unique_ptr<HttpTransport> m_http;
  AuthClient* m_auth = nullptr;
  RealtimeClient* m_realtime = nullptr;
};

}  // namespace novaro::backend
