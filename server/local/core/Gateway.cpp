/*
 * Runs the local HTTP front door. handleRequest turns each Qt request into an ApiRequest with
 * lower-case, merged headers and wraps it in an Exchange. admit then checks the api key and bearer
 * token against the route's options. An interceptor may take the exchange over. Otherwise run
 * calls runHandler, which picks the longest matching route prefix, prepares the shared connection,
 * runs the handler and turns exceptions into 500 answers. reply writes the raw HTTP answer to the
 * socket only once. WebSocket upgrades skip all of this and go to the installed handler.
 */
#include "core/Gateway.h"

#include "core/Jwt.h"
#include "core/PgConnection.h"
#include "core/ServerClock.h"

#include <QDateTime>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>

Q_LOGGING_CATEGORY(lcGateway, "novaro.local.gateway", QtInfoMsg)

namespace novaro::local {

namespace {

// Statuses missing from this table still get a non-empty reason phrase, "Status".
QByteArray reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
  }
}

// Upper-cases the enum key's name, so Post becomes "POST" and matches the method strings handlers
// compare against.
QByteArray methodName(QHttpServerRequest::Method method) {
  const QMetaEnum e = QMetaEnum::fromType<QHttpServerRequest::Method>();
  return QByteArray(e.valueToKey(static_cast<int>(method))).toUpper();
}

ApiResponse gatewayError(int status, const char* message, const char* hint) {
  return ApiResponse::json(status, QJsonObject{{QStringLiteral("message"), QString::fromUtf8(message)},
                                               {QStringLiteral("hint"), QString::fromUtf8(hint)}});
}

// Matches on a segment boundary: "/auth/v1" matches "/auth/v1" and "/auth/v1/token" but not
// "/auth/v10". A prefix ending in '/' matches anything that follows it.
bool prefixMatches(const QString& path, const QByteArray& prefix) {
  const QString p = QString::fromUtf8(prefix);
  if (!path.startsWith(p)) return false;
  return path.size() == p.size() || p.endsWith(QLatin1Char('/')) || path.at(p.size()) == QLatin1Char('/');
}

}  // namespace

// ---------------------------------------------------------------------------------------------
Exchange::Exchange(Gateway& gateway, ApiRequest request, QTcpSocket* socket,
                   std::unique_ptr<QHttpServerResponder> responder)
    : m_gateway(gateway),
      m_request(std::move(request)),
      m_socket(socket),
      m_responder(std::move(responder)),
      m_startedMs(QDateTime::currentMSecsSinceEpoch()) {}

Exchange::~Exchange() = default;

// Takes no shortcut: this is the same handler path the gateway uses when no interceptor steps in.
ApiResponse Exchange::run() { return m_gateway.runHandler(m_request); }

bool Exchange::clientConnected() const {
  return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void Exchange::reply(const ApiResponse& response) {
  // reply and drop both check and set m_finished, so whichever comes first wins and later calls do
  // nothing.
  if (m_finished) return;
  m_finished = true;
  // Method, path and status only: queries carry keys and bodies carry passwords.
  qCDebug(lcGateway).noquote() << m_request.method << m_request.path << response.status
                               << (QDateTime::currentMSecsSinceEpoch() - m_startedMs) << "ms";
  // A client that has gone still counts as answered, and its exchange is still logged.
  if (!clientConnected()) return;
  QByteArray out;
  out.reserve(256 + response.body.size());
  // Builds the whole answer by hand and writes it straight to the socket, so Content-Length and
  // HEAD handling are decided here.
  out += "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
  for (const auto& [name, value] : response.headers) {
    // Header injection guard: values come from handlers, some of them echo request data.
    if (name.contains('\n') || name.contains('\r') || value.contains('\n') || value.contains('\r')) continue;
    out += name + ": " + value + "\r\n";
  }
  // Content-Length is the real body size even for HEAD, where the body itself is then left out.
  out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";
  if (m_request.method != "HEAD") out += response.body;
  m_socket->write(out);
  // The responder is released only after the bytes are written to the socket.
  m_responder.reset();
}

// Closes the connection without a complete answer, while still sending a status line so clients do
// not resend.
void Exchange::drop() {
  if (m_finished) return;
  m_finished = true;
  qCDebug(lcGateway).noquote() << m_request.method << m_request.path << "dropped";
  m_responder.reset();
  if (!m_socket) return;
  // A cut-off answer rather than none: HTTP clients silently resend a request whose connection
  // closed before a complete header came back, which would apply the change again.
  m_socket->write("HTTP/1.1 502 Bad Gateway\r\nContent-Type: application/json\r\nContent-Length: 64\r\n\r\n{");
  m_socket->disconnectFromHost();
}

// ---------------------------------------------------------------------------------------------
Gateway::Gateway(PgConnection& db, const Keys& keys, const ServerClock& clock, QObject* parent)
    : QAbstractHttpServer(parent), m_db(db), m_keys(keys), m_clock(clock) {
  // Upgraded sockets arrive through this signal after handleRequest has let the upgrade through.
  connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &Gateway::acceptWebSockets);
}

Gateway::~Gateway() = default;

void Gateway::addRoute(QByteArray prefix, Handler handler, RouteOptions options) {
  // Registration order matters only between prefixes of equal length; otherwise match picks the
  // longest prefix.
  m_routes.push_back(Route{std::move(prefix), std::move(handler), options});
}

void Gateway::setInterceptor(std::shared_ptr<GatewayInterceptor> interceptor) {
  m_interceptor = std::move(interceptor);
}

void Gateway::setWebSocketHandler(std::function<void(QWebSocket*, QUrl)> handler) {
  m_webSocketHandler = std::move(handler);
}

const Gateway::Route* Gateway::match(const QString& path) const {
  const Route* best = nullptr;
  for (const Route& r : m_routes)
    if (prefixMatches(path, r.prefix) && (!best || r.prefix.size() > best->prefix.size())) best = &r;
  return best;
}

// The api key must equal the anon or service key exactly. The key's claims are decoded without
// verification, since the comparison has already identified it. A refused bearer still returns a
// value, with an empty caller and the reason, so the request goes on and the handler answers in
// its own service's shape.
std::optional<Gateway::Resolved> Gateway::resolve(const QByteArray& apiKey, const QByteArray& bearer) const {
  Resolved out;
  if (apiKey == m_keys.anonKey) {
    out.caller.role = QStringLiteral("anon");
  } else if (apiKey == m_keys.serviceRoleKey) {
    out.caller.role = QStringLiteral("service_role");
  } else {
    return std::nullopt;
  }
  out.caller.claims = Jwt::decodeUnverified(apiKey);
  if (bearer.isEmpty()) return out;

  const Jwt::Verified v = Jwt::verify(bearer, m_keys.jwtSecret, m_clock.nowSeconds());
  if (!v.ok()) {
    out.caller = Caller{};
    out.tokenError = v.reason;
    out.tokenExpired = v.failure == Jwt::Failure::Expired;
    return out;
  }
  // A valid bearer replaces the api key's role with the token's own role claim.
  out.caller.role = v.claims.value(QStringLiteral("role")).toString();
  out.caller.claims = v.claims;
  return out;
}

std::optional<ApiResponse> Gateway::admit(ApiRequest& request, const Route* route) const {
  QByteArray apiKey = request.header("apikey");
  // The apikey query parameter is used only when the header is missing or empty.
  if (apiKey.isEmpty()) apiKey = request.queryValue(QStringLiteral("apikey")).toUtf8();
  const QByteArray authorization = request.header("authorization");
  // The scheme is compared case-insensitively, and a bare "Bearer " with nothing after it is
  // ignored.
  if (authorization.size() > 7 && authorization.left(7).toLower() == "bearer ")
    request.bearerToken = authorization.mid(7).trimmed();

  // A path with no route still needs a key, so an unknown path without one answers 401, not 404.
  const bool keyRequired = !route || route->options.requireApiKey;
  if (apiKey.isEmpty()) {
    if (keyRequired)
      return gatewayError(401, "No API key found in request", "No `apikey` request header or url param was found.");
    // Open routes still learn who calls when a token comes along.
    if (!request.bearerToken.isEmpty()) apiKey = m_keys.anonKey;
  }
  if (!apiKey.isEmpty()) {
    const auto resolved = resolve(apiKey, request.bearerToken);
    if (!resolved) {
      // On an open route an unrecognised key is ignored, and the caller keeps its default empty
      // role.
      if (keyRequired)
        return gatewayError(401, "Invalid API key", "Double check your Supabase `anon` or `service_role` API key.");
    } else {
      request.caller = resolved->caller;
      request.tokenError = resolved->tokenError;
      request.tokenExpired = resolved->tokenExpired;
    }
  }
  // Checked after resolution, so a bearer token whose role claim is service_role also passes.
  if (route && route->options.serviceRoleOnly && request.caller.role != QStringLiteral("service_role"))
    return ApiResponse::json(403, QJsonObject{{QStringLiteral("message"),
                                               QStringLiteral("This route needs the service_role key")}});
  return std::nullopt;
}

ApiResponse Gateway::runHandler(const ApiRequest& request) {
  const Route* route = match(request.path);
  ApiResponse response;
  if (!route) {
    response = ApiResponse::json(404, QJsonObject{{QStringLiteral("message"),
                                                   QStringLiteral("no Route matched with those values")}});
  } else {
    try {
      // Runs before every handler, because all handlers share the one gateway connection.
      m_db.prepareForRequest();
      response = route->handler(request, m_db);
    } catch (const PgError& e) {
      qCWarning(lcGateway).noquote() << "database error on" << request.method << request.path << e.sqlState
                                     << e.message;
      response = ApiResponse::json(500, QJsonObject{{QStringLiteral("message"), e.message},
                                                    {QStringLiteral("code"), e.sqlState}});
    } catch (const std::exception& e) {
      qCWarning(lcGateway).noquote() << "handler failed on" << request.method << request.path << e.what();
      response = ApiResponse::json(500, QJsonObject{{QStringLiteral("message"),
                                                     QStringLiteral("Unexpected failure")}});
    }
  }
  // The interceptor also sees 404s and 500s, after the response has been built.
  if (m_interceptor) m_interceptor->after(request, response);
  return response;
}

bool Gateway::handleRequest(const QHttpServerRequest& httpRequest, QTcpSocket* socket) {
  // An upgrade is accepted here without an answer; Qt then hands the socket to newWebSocketConnection.
  if (m_webSocketHandler && httpRequest.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0)
    return true;
  ApiRequest request;
  request.method = methodName(httpRequest.method());
  const QUrl url = httpRequest.url();
  request.path = url.path(QUrl::FullyDecoded);
  // The query is kept fully encoded, so queryValue can apply form decoding itself.
  request.rawQuery = url.query(QUrl::FullyEncoded).toUtf8();
  // Repeated headers are joined into one value with ", " under their lower-case name.
  for (const auto& [name, value] : httpRequest.headers()) {
    const QByteArray key = name.toLower();
    auto it = request.headers.find(key);
    if (it == request.headers.end())
      request.headers.insert(key, value);
    else
      it.value() += ", " + value;
  }
  request.body = httpRequest.body();

  auto exchange = std::make_shared<Exchange>(*this, std::move(request), socket,
                                             std::make_unique<QHttpServerResponder>(makeResponder(httpRequest, socket)));
  // admit writes the resolved caller and token state into the request held by the exchange, not
  // into a copy.
  ApiRequest& admitted = exchange->editable();
  // Refusals are answered before the interceptor's before hook can see the exchange.
  if (auto refusal = admit(admitted, match(admitted.path))) {
    exchange->reply(*refusal);
    return true;
  }
  // When before returns true, the gateway neither runs the handler nor answers here.
  if (m_interceptor && m_interceptor->before(exchange)) return true;
  exchange->reply(exchange->run());
  // Every request returns true, so Qt never falls through to missingHandler.
  return true;
}

// Nothing to do, because handleRequest claims every request it is given.
void Gateway::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
  Q_UNUSED(request);
  Q_UNUSED(socket);
}

void Gateway::acceptWebSockets() {
  while (hasPendingWebSocketConnections()) {
    std::unique_ptr<QWebSocket> ws = nextPendingWebSocketConnection();
    // Null entries are skipped so that the rest of the pending queue is still drained.
    if (!ws) continue;
    if (!m_webSocketHandler) {
      // With no handler installed the socket is closed as going away and deleted later.
      ws->close(QWebSocketProtocol::CloseCodeGoingAway);
      ws.release()->deleteLater();
      continue;
    }
    // Ownership of the socket passes to the handler as a raw pointer.
    QWebSocket* raw = ws.release();
    m_webSocketHandler(raw, raw->requestUrl());
  }
}

}  // namespace novaro::local
