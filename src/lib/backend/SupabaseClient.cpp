/*
 * Connects one project's auth and realtime clients and sends authorized HTTP requests for the
 * REST, functions and storage services. The constructor checks the URL, creates or borrows a
 * network manager, builds the transport, then AuthClient and RealtimeClient. It links them so
 * realtime asks auth for tokens and follows every auth state change. sendAuthorized is the shared
 * send path: it attaches the key, client info and current bearer, and on an expired-token answer
 * refreshes the session and resends once. rpc and invoke build procedure and edge-function
 * requests on top of it and turn failures into exceptions.
 */
#include "lib/backend/SupabaseClient.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>

#include "lib/backend/ErrorMapping.h"
#include "lib/backend/HttpTransport.h"
#include "lib/backend/RealtimeChannel.h"
#include "lib/backend/RealtimeClient.h"
#include "lib/util/Clock.h"
#include "lib/util/Errors.h"

namespace novaro::backend {

namespace {

// A JWT has three dot-separated segments, so it holds exactly two dots; other key formats fail
// this test.
bool looksLikeJwt(const QString& key) { return key.count(QLatin1Char('.')) == 2; }

// An answer that says the bearer expired or no longer parses: worth one renewal.
bool saysTokenExpired(const HttpResponse& response) {
  // Only a 401 can qualify. After that, a code of PGRST301 or PGRST303, or a message containing
  // "JWT" or "expired" in any case, decides. For example, 401 with "JWT expired" is true, while
  // any 403 is false.
  if (response.status != 401) return false;
  const QJsonObject body = response.json().toObject();
  const QString code = body.value(QLatin1String("code")).toString();
  const QString message = body.value(QLatin1String("message")).toString();
  return code == QLatin1String("PGRST301") || code == QLatin1String("PGRST303") ||
         message.contains(QLatin1String("JWT"), Qt::CaseInsensitive) ||
         message.contains(QLatin1String("expired"), Qt::CaseInsensitive);
}

}  // namespace

SupabaseClient::SupabaseClient(BackendConfig config, const Clock& clock, CredentialStore* credentials,
                               QNetworkAccessManager* network, Options options, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_clock(clock) {
  // The URL is checked before anything is built from it. A refused URL throws here, so no
  // transport or sub-client exists in that case.
  m_config.url = BackendConfig::checkedUrl(m_config.url.toString());
  // A manager created here lives in m_ownNetwork. That member is declared before m_http, so it is
  // destroyed after the transport that refers to it.
  if (!network) {
    m_ownNetwork = std::make_unique<QNetworkAccessManager>();
    network = m_ownNetwork.get();
  }
  m_http = std::make_unique<HttpTransport>(*network, options.requestTimeoutMs);
  // Both sub-clients get this object as their QObject parent, but the destructor deletes them
  // explicitly.
  m_auth = new AuthClient(*m_http, m_config.url, m_config.anonKey, clock, credentials, options.auth, this);
  m_realtime = new RealtimeClient(realtimeUrl(), m_config.anonKey, options.realtime, this);
  // The provider holds the AuthClient pointer and asks it on each use, so realtime always gets the
  // token current at that moment.
  m_realtime->setAccessTokenProvider([auth = m_auth]() { return auth->accessToken(); });
  // Sign-out or an absent session clears the realtime token; any other event passes on the
  // session's access token.
  m_auth->onAuthStateChange([realtime = m_realtime](AuthChangeEvent event, const std::optional<Session>& session) {
    if (event == AuthChangeEvent::SignedOut || !session) realtime->setAuth(QString());
    else realtime->setAuth(session->accessToken);
  });
}

void SupabaseClient::setRequestFailureObserver(std::function<void(const QByteArray&, const QUrl&, int)> observer) {
  m_http->setFailureObserver(std::move(observer));
}

// The QObject base would delete the children only after m_http is destroyed. Deleting realtime and
// auth here ensures they go while the transport still exists.
SupabaseClient::~SupabaseClient() {
  delete m_realtime;
  m_realtime = nullptr;
  delete m_auth;  // before the transport it uses
  m_auth = nullptr;
}

RealtimeChannel* SupabaseClient::channel(const QString& name, const ChannelConfig& config) {
  return m_realtime->channel(name, config);
}

void SupabaseClient::removeChannel(RealtimeChannel* channel) { m_realtime->removeChannel(channel); }

// The prefix is appended to the project URL's own path, so a base path "/base" becomes
// "/base/rest/v1".
QUrl SupabaseClient::serviceUrl(const QString& prefix) const {
  QUrl url = m_config.url;
  url.setPath(m_config.url.path() + prefix);
  return url;
}

QUrl SupabaseClient::realtimeUrl() const {
  QUrl url = serviceUrl(QStringLiteral("/realtime/v1/websocket"));
  // An https project URL gives wss; any other scheme gives ws.
  url.setScheme(m_config.url.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
  return url;
}

// The Service argument is not used, so every service gets the same fallback.
QString SupabaseClient::fallbackBearer(Service) const {
  // New-style publishable keys are not tokens and never go out as a bearer.
  return looksLikeJwt(m_config.anonKey) ? m_config.anonKey : QString();
}

QCoro::Task<HttpResponse> SupabaseClient::sendAuthorized(HttpRequest request, Service service) {
  request.setHeader("apikey", m_config.anonKey.toUtf8());
  request.setHeader("X-Client-Info", "novaro-coach/" NOVARO_VERSION);
  // The user token is asked for on every send. When it is empty, the public key is sent as bearer
  // if it is a JWT; otherwise no Authorization header is set.
  const QString userToken = co_await m_auth->accessToken();
  const QString bearer = userToken.isEmpty() ? fallbackBearer(service) : userToken;
  if (!bearer.isEmpty()) request.setHeader("Authorization", "Bearer " + bearer.toUtf8());
  HttpResponse response = co_await m_http->send(request);
  // For edge functions any 401 counts as expiry; REST and storage answers must also match
  // saysTokenExpired.
  const bool expired = service == Service::Functions ? response.status == 401 : saysTokenExpired(response);
  // Only requests sent with a user token are retried, and only once. The second answer is returned
  // as it is, even if it fails again.
  if (!userToken.isEmpty() && expired) {
    const Session renewed = co_await m_auth->refreshSession();
    request.setHeader("Authorization", "Bearer " + renewed.accessToken.toUtf8());
    response = co_await m_http->send(request);
  }
  co_return response;
}

QCoro::Task<HttpResponse> SupabaseClient::sendRest(HttpRequest request) {
  co_return co_await sendAuthorized(std::move(request), Service::Rest);
}

QCoro::Task<HttpResponse> SupabaseClient::sendFunction(HttpRequest request) {
  co_return co_await sendAuthorized(std::move(request), Service::Functions);
}

QCoro::Task<HttpResponse> SupabaseClient::sendStorage(HttpRequest request) {
  co_return co_await sendAuthorized(std::move(request), Service::Storage);
}

BackendError SupabaseClient::restError(const HttpResponse& response) const { return error_mapping::fromRest(response); }

// args becomes the JSON body. A non-success answer throws the REST error mapping; otherwise the
// parsed body is returned.
QCoro::Task<QJsonValue> SupabaseClient::rpc(QString function, QJsonObject args) {
  HttpRequest request;
  request.method = "POST";
  QUrl url = restUrl();
  // The function name is encoded as a single segment, so "get stats" becomes "/rpc/get%20stats".
  url.setPath(url.path() + QStringLiteral("/rpc/") + QString::fromLatin1(QUrl::toPercentEncoding(function)),
              QUrl::TolerantMode);
  request.url = url;
  request.setHeader("Content-Type", "application/json");
  request.setHeader("Accept", "application/json");
  request.body = QJsonDocument(args).toJson(QJsonDocument::Compact);
  const HttpResponse response = co_await sendRest(std::move(request));
  if (!response.isSuccess()) throw error_mapping::fromRest(response);
  co_return response.json();
}

QCoro::Task<FunctionResponse> SupabaseClient::invoke(QString function, QJsonObject body, HeaderList headers) {
  HttpRequest request;
  request.method = "POST";
  QUrl url = functionsUrl();
  url.setPath(url.path() + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(function)), QUrl::TolerantMode);
  request.url = url;
  request.setHeader("Content-Type", "application/json");
  request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
  // Caller headers are applied after the default Content-Type.
  for (const auto& [name, value] : headers) request.setHeader(name, value);
  const HttpResponse response = co_await sendFunction(std::move(request));
  // The answer is built before the checks, so every FunctionError thrown below carries the status,
  // headers and body.
  FunctionResponse answer{response.status, response.headers, response.body};
  // The checks run in order: transport failure, then the relay-error header, then a non-2xx
  // status. The first match decides the Kind.
  if (response.isNetworkFailure())
    throw FunctionError(FunctionError::Kind::Fetch,
                        error_mapping::networkFailureMessage(QStringLiteral("could not reach the Edge Function (") +
                                                             response.networkError + QLatin1Char(')')),
                        answer);
  if (response.header("x-relay-error") == "true")
    throw FunctionError(FunctionError::Kind::Relay, QStringLiteral("Relay Error invoking the Edge Function"), answer);
  if (!response.isSuccess())
    throw FunctionError(FunctionError::Kind::Http, QStringLiteral("Edge Function returned a non-2xx status code"), answer);
  co_return answer;
}

}  // namespace novaro::backend
