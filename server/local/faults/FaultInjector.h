#pragma once

#include "core/Api.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace novaro::local {
class Exchange;
}

namespace novaro::local::faults {

// One scripted misbehaviour for requests matching a method and a path.
struct FaultRule {
  enum class Action { Fail, Delay, Hang, DropResponse, SqlState };

  Action action = Action::Fail;
  QByteArray method;    // empty = any
  QString path;         // exact path, or a prefix when it ends with '*'
  int remaining = 1;    // requests still to affect; -1 = until cleared
  int hits = 0;
  // Fail: the answer to give.
  int status = 500;
  QByteArray body;
  QList<QPair<QByteArray, QByteArray>> headers;
  // Delay: how long before the request runs.
  int delayMs = 0;
  // SqlState: the database error to report.
  QString sqlState;
  QString message;

  bool matches(const ApiRequest& request) const;
  QJsonObject toJson() const;
  // Parses the control route's JSON; returns an error text when the rule is malformed.
  static std::optional<FaultRule> fromJson(const QJsonObject& json, QString* error);
};

// The whole-connection faults live elsewhere (realtime sockets, sessions); the injector calls them.
struct FaultHooks {
  std::function<int()> dropWebSockets;
  std::function<void(bool)> answerHeartbeats;
  std::function<int(const QString& channel)> channelError;
  // Ends the sessions of one user: returns how many, or -1 when the user is unknown.
  std::function<int(const QString& userId)> expireSessions;
};

// Applies the rules to requests passing through the gateway. Control requests are never affected.
class FaultInjector final {
 public:
  explicit FaultInjector(FaultHooks hooks) : m_hooks(std::move(hooks)) {}

  // True when a rule took the exchange over.
  bool intercept(const std::shared_ptr<Exchange>& exchange);

  // The control route: GET lists rules, POST adds a rule or fires a one-off action, DELETE clears.
  ApiResponse control(const ApiRequest& request);

  void clear();
  int hangingCount() const;

 private:
  FaultRule* firstMatch(const ApiRequest& request);
  ApiResponse fireAction(const QString& action, const QJsonObject& body);

  FaultHooks m_hooks;
  QObject m_context;  // pending delays die with the injector
  std::vector<FaultRule> m_rules;
  std::vector<std::shared_ptr<Exchange>> m_hanging;
};

// The table API's status for a database error, as the hosted service maps SQLSTATEs.
int statusForSqlState(const QString& sqlState, bool anonymous);

}  // namespace novaro::local::faults

namespace novaro::local {
class Backend;
}

namespace novaro::local::faults {
// Puts the injector in front of every route and opens /_local/v1/faults (service role only).
std::shared_ptr<FaultInjector> install(Backend& backend, FaultHooks hooks);
}  // namespace novaro::local::faults
