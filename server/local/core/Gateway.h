#pragma once

#include "core/Api.h"
#include "core/Keys.h"

#include <QAbstractHttpServer>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTcpSocket;
class QWebSocket;
class QHttpServerResponder;

namespace novaro::local {

class Gateway;
class PgConnection;
class ServerClock;

// One HTTP request in flight. Held in a shared_ptr so an interceptor can answer it later
// (delay), never (hang) or close the connection instead (drop) without blocking the loop.
class Exchange final {
 public:
  Exchange(Gateway& gateway, ApiRequest request, QTcpSocket* socket, std::unique_ptr<QHttpServerResponder> responder);
  ~Exchange();
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  const ApiRequest& request() const { return m_request; }
  // Runs the routed handler now (and the interceptor's after-hook); does not answer.
  ApiResponse run();
  // Writes the answer; ignored when already answered or the client has gone.
  void reply(const ApiResponse& response);
  // Closes the connection without an answer (the client sees a network error, and does not
  // resend the request on its own).
  void drop();
  bool finished() const { return m_finished; }
  bool clientConnected() const;

 private:
  friend class Gateway;
  ApiRequest& editable() { return m_request; }

  Gateway& m_gateway;
  ApiRequest m_request;
  QPointer<QTcpSocket> m_socket;
  std::unique_ptr<QHttpServerResponder> m_responder;
  qint64 m_startedMs;
  bool m_finished = false;
};

// Hook for fault injection. before() sees every request that passed the key check, before
// routing: return true to take the exchange over (answer, delay, hang or drop it yourself
// through Exchange), false to let it through. after() may rewrite a handler's response.
class GatewayInterceptor {
 public:
  virtual ~GatewayInterceptor() = default;
  virtual bool before(const std::shared_ptr<Exchange>& exchange) = 0;
  virtual void after(const ApiRequest& request, ApiResponse& response) {
    Q_UNUSED(request);
    Q_UNUSED(response);
  }
};

struct RouteOptions {
  bool requireApiKey = true;     // false for the browser-facing auth routes
  bool serviceRoleOnly = false;  // control routes for tests and tools
};

// The API gateway: parses requests, checks the project key and bearer token into a Caller,
// routes by longest path prefix to handlers, and hands WebSocket upgrades to one callback.
class Gateway final : public QAbstractHttpServer {
  Q_OBJECT
 public:
  Gateway(PgConnection& db, const Keys& keys, const ServerClock& clock, QObject* parent = nullptr);
  ~Gateway() override;

  // prefix like "/rest/v1"; matches the prefix itself and anything below it.
  void addRoute(QByteArray prefix, Handler handler, RouteOptions options = {});
  void setInterceptor(std::shared_ptr<GatewayInterceptor> interceptor);
  // Takes ownership of the socket; the URL carries the path and query of the upgrade request.
  void setWebSocketHandler(std::function<void(QWebSocket*, QUrl)> handler);

  // The caller a project key plus optional bearer stand for (also used for WebSocket joins).
  // Returns nullopt for an unknown key; a refused bearer leaves role empty and sets the error.
  struct Resolved {
    Caller caller;
    QString tokenError;
    bool tokenExpired = false;
  };
  std::optional<Resolved> resolve(const QByteArray& apiKey, const QByteArray& bearer) const;

  const Keys& keys() const { return m_keys; }
  const ServerClock& clock() const { return m_clock; }

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

 private:
  friend class Exchange;
  struct Route {
    QByteArray prefix;
    Handler handler;
    RouteOptions options;
  };
  const Route* match(const QString& path) const;
  ApiResponse runHandler(const ApiRequest& request);
  std::optional<ApiResponse> admit(ApiRequest& request, const Route* route) const;
  void acceptWebSockets();

  PgConnection& m_db;
  const Keys& m_keys;
  const ServerClock& m_clock;
  std::vector<Route> m_routes;
  std::shared_ptr<GatewayInterceptor> m_interceptor;
  std::function<void(QWebSocket*, QUrl)> m_webSocketHandler;
};

}  // namespace novaro::local
