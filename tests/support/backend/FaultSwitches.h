#pragma once

#include "BackendHttp.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace novaro::test {

// Sets the local backend's fault switches (serve --faults) through its control route, with the
// service-role key. Each call returns the control route's HTTP status (201 rule added, 200 done).
//
//   FaultSwitches faults(backend.url(), backend.serviceKey());
//   faults.fail("POST", "/rest/v1/rpc/invite_client", 503, {{"message", "busy"}}, 2);
//   faults.clear();
class FaultSwitches {
 public:
  FaultSwitches(const QString& baseUrl, QByteArray serviceKey) : m_http(baseUrl), m_key(std::move(serviceKey)) {}

  // path is exact, or a prefix when it ends with '*'; an empty method matches any.
  int fail(const QByteArray& method, const QString& path, int status, const QJsonValue& body = {}, int times = 1,
           const QJsonObject& headers = {});
  int delay(const QByteArray& method, const QString& path, int delayMs, int times = 1);
  int hang(const QByteArray& method, const QString& path, int times = 1);
  int dropResponse(const QByteArray& method, const QString& path, int times = 1);
  int refuseWithSqlState(const QByteArray& method, const QString& path, const QString& sqlState,
                         const QString& message = {}, int times = 1);
  int dropWebSockets();
  int answerHeartbeats(bool answer);
  int channelError(const QString& channel);
  int expireSession(const QString& userId);
  // Removes every rule and releases hanging requests (their connections are closed).
  int clear();
  QJsonObject state();

  int post(const QJsonObject& body);

 private:
  static QJsonObject rule(const char* action, const QByteArray& method, const QString& path, int times);
  BackendHttp m_http;
  QByteArray m_key;
};

}  // namespace novaro::test
