/*
 * Scripted faults for requests passing through the gateway. Rules posted to a control route are
 * kept in a list, and an interceptor placed ahead of every route asks the injector whether to take
 * each exchange over. The first matching rule decides the outcome: an immediate canned reply, a
 * delayed run, a request held open, a run whose answer is dropped, or a simulated database error
 * mapped to an HTTP status. Rules whose count reaches zero are removed. The same route lists
 * rules, clears them and releases held requests, or passes one-off actions to hooks given at
 * install time.
 */
#include "faults/FaultInjector.h"

#include "core/Backend.h"
#include "core/Gateway.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTimer>

namespace novaro::local::faults {

namespace {
Q_LOGGING_CATEGORY(lcFaults, "faults")

const QString kControlPrefix = QStringLiteral("/_local/");

// Maps each rule action to its wire name; used by toJson, fromJson and control, which uses it to
// tell a rule POST from a one-off action.
struct ActionName {
  FaultRule::Action action;
  const char* name;
};
constexpr ActionName kActions[] = {{FaultRule::Action::Fail, "fail"},
                                   {FaultRule::Action::Delay, "delay"},
                                   {FaultRule::Action::Hang, "hang"},
                                   {FaultRule::Action::DropResponse, "drop_response"},
                                   {FaultRule::Action::SqlState, "sqlstate"}};

ApiResponse badRequest(const QString& message) {
  return ApiResponse::json(400, QJsonObject{{QStringLiteral("message"), message}});
}

// Exactly five characters, each 0-9 or A-Z: "P0001" passes, while "p0001" and "2350" do not.
bool validSqlState(const QString& s) {
  if (s.size() != 5) return false;
  for (const QChar c : s)
    if (!(c.isDigit() || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))) return false;
  return true;
}
}  // namespace

// Checks run top to bottom, so exact codes win over the class prefixes below them: "42501" gives
// 401 for an anonymous caller and 403 otherwise, "P0001" gives 400 while other "P0" codes give
// 500, and anything unmatched gives 400.
int statusForSqlState(const QString& s, bool anonymous) {
  if (s == QLatin1String("23505") || s == QLatin1String("23503")) return 409;
  if (s == QLatin1String("42501")) return anonymous ? 401 : 403;
  if (s == QLatin1String("42883") || s == QLatin1String("42P01")) return 404;
  if (s == QLatin1String("42P17")) return 500;
  if (s == QLatin1String("P0001")) return 400;
  if (s.startsWith(QLatin1String("P0"))) return 500;
  // PTnnn carries its own status: "PT418" gives 418, while "PT099" or "PTabc" fall back to 500.
  if (s.startsWith(QLatin1String("PT"))) {
    bool ok = false;
    const int status = s.mid(2).toInt(&ok);
    return ok && status >= 100 && status <= 599 ? status : 500;
  }
  if (s.startsWith(QLatin1String("08"))) return 503;
  if (s == QLatin1String("25006")) return 405;
  // Must come before the "53" prefix check, which would otherwise turn 53400 into 503.
  if (s == QLatin1String("53400")) return 500;
  if (s.startsWith(QLatin1String("53")) || s == QLatin1String("57P01")) return 503;
  if (s == QLatin1String("57014")) return 500;
  for (const char* prefix : {"XX", "40", "54", "55", "58", "F0", "HV", "2D", "38", "39", "3B", "09", "21"})
    if (s.startsWith(QLatin1String(prefix))) return 500;
  for (const char* prefix : {"0L", "0P", "28"})
    if (s.startsWith(QLatin1String(prefix))) return 403;
  return 400;
}

// remaining 0 means spent; -1 is never decremented by intercept, so such a rule keeps matching
// until cleared.
bool FaultRule::matches(const ApiRequest& request) const {
  if (remaining == 0) return false;
  if (!method.isEmpty() && method != request.method) return false;
  if (path.endsWith(QLatin1Char('*'))) return request.path.startsWith(path.left(path.size() - 1));
  return request.path == path;
}

QJsonObject FaultRule::toJson() const {
  QString name;
  for (const auto& a : kActions)
    if (a.action == action) name = QString::fromLatin1(a.name);
  QJsonObject json{{QStringLiteral("action"), name},
                   {QStringLiteral("method"), QString::fromLatin1(method)},
                   {QStringLiteral("path"), path},
                   {QStringLiteral("remaining"), remaining},
                   {QStringLiteral("hits"), hits}};
  // Only the fields that belong to the rule's action are reported.
  if (action == Action::Fail) json.insert(QStringLiteral("status"), status);
  if (action == Action::Delay) json.insert(QStringLiteral("delayMs"), delayMs);
  if (action == Action::SqlState) json.insert(QStringLiteral("sqlState"), sqlState);
  return json;
}

// Every refusal writes *error and returns nullopt, so error must not be null.
std::optional<FaultRule> FaultRule::fromJson(const QJsonObject& json, QString* error) {
  FaultRule rule;
  const QString name = json.value(QStringLiteral("action")).toString();
  bool known = false;
  for (const auto& a : kActions)
    if (name == QLatin1String(a.name)) {
      rule.action = a.action;
      known = true;
    }
  if (!known) {
    *error = QStringLiteral("unknown action: ") + name;
    return std::nullopt;
  }
  // The method is upper-cased, so "get" matches GET; a missing method becomes empty, which matches
  // any method.
  rule.method = json.value(QStringLiteral("method")).toString().toUpper().toLatin1();
  rule.path = json.value(QStringLiteral("path")).toString();
  if (!rule.path.startsWith(QLatin1Char('/'))) {
    *error = QStringLiteral("path must start with '/'");
    return std::nullopt;
  }
  // Refused here as well as skipped in firstMatch, so no rule can ever affect a control route.
  if (rule.path.startsWith(kControlPrefix)) {
    *error = QStringLiteral("control routes cannot be faulted");
    return std::nullopt;
  }
  // "always" wins over "times"; with neither, remaining keeps its default of 1 and the rule
  // affects a single request. times must be a JSON number of at least 1: 3 gives remaining 3,
  // while 0 or the string "3" is refused.
  const QJsonValue times = json.value(QStringLiteral("times"));
  if (json.value(QStringLiteral("always")).toBool()) {
    rule.remaining = -1;
  } else if (!times.isUndefined()) {
    if (!times.isDouble() || times.toInteger() < 1) {
      *error = QStringLiteral("times must be a positive whole number");
      return std::nullopt;
    }
    rule.remaining = static_cast<int>(times.toInteger());
  }
  switch (rule.action) {
    case Action::Fail: {
      const QJsonValue status = json.value(QStringLiteral("status"));
      // status must be a JSON number from 100 to 599; a string such as "503" is refused.
      if (!status.isDouble() || status.toInt() < 100 || status.toInt() > 599) {
        *error = QStringLiteral("status must be an HTTP status");
        return std::nullopt;
      }
      rule.status = status.toInt();
      const QJsonValue body = json.value(QStringLiteral("body"));
      // Objects and arrays are stored as compact JSON and strings as their UTF-8 text; any other
      // body leaves the reply body empty.
      if (body.isObject()) rule.body = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
      else if (body.isArray()) rule.body = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
      else if (body.isString()) rule.body = body.toString().toUtf8();
      const bool jsonBody = body.isObject() || body.isArray();
      // The Content-Type goes in first and the caller's headers are appended after it, so a
      // caller-supplied Content-Type is added alongside rather than replacing it.
      rule.headers.append({"Content-Type", jsonBody ? QByteArrayLiteral("application/json; charset=utf-8")
                                                    : QByteArrayLiteral("text/plain; charset=utf-8")});
      const QJsonObject headers = json.value(QStringLiteral("headers")).toObject();
      for (auto it = headers.begin(); it != headers.end(); ++it) {
        // Numeric values go through QString::number, so 30 becomes "30"; booleans and other
        // non-string values become an empty string. A newline in a name or value would split the
        // header line, so such a rule is refused.
        const QString value = it.value().isDouble() ? QString::number(it.value().toDouble()) : it.value().toString();
        if (it.key().contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\n'))) {
          *error = QStringLiteral("header names and values must be single lines");
          return std::nullopt;
        }
        rule.headers.append({it.key().toLatin1(), value.toUtf8()});
      }
      break;
    }
    case Action::Delay: {
      const QJsonValue ms = json.value(QStringLiteral("delayMs"));
      // Delays are limited to 0..600000 ms, i.e. at most ten minutes.
      if (!ms.isDouble() || ms.toInteger() < 0 || ms.toInteger() > 600000) {
        *error = QStringLiteral("delayMs must be between 0 and 600000");
        return std::nullopt;
      }
      rule.delayMs = static_cast<int>(ms.toInteger());
      break;
    }
    case Action::SqlState: {
      rule.sqlState = json.value(QStringLiteral("sqlState")).toString();
      if (!validSqlState(rule.sqlState)) {
        *error = QStringLiteral("sqlState must be five digits or capital letters");
        return std::nullopt;
      }
      // Falls back to "injected failure" when no message string is given.
      rule.message = json.value(QStringLiteral("message")).toString(QStringLiteral("injected failure"));
      break;
    }
    case Action::Hang:
    case Action::DropResponse:
      break;
  }
  return rule;
}

// Returns a pointer into m_rules, which stays valid only until the vector changes.
FaultRule* FaultInjector::firstMatch(const ApiRequest& request) {
  if (request.path.startsWith(kControlPrefix)) return nullptr;
  for (FaultRule& rule : m_rules)
    if (rule.matches(request)) return &rule;
  return nullptr;
}

bool FaultInjector::intercept(const std::shared_ptr<Exchange>& exchange) {
  FaultRule* rule = firstMatch(exchange->request());
  if (!rule) return false;
  // hits counts every use; remaining drops only when positive, so -1 rules stay at -1.
  ++rule->hits;
  if (rule->remaining > 0) --rule->remaining;
  const FaultRule applied = *rule;
  // erase_if may move or destroy the matched rule, which is why everything after this line reads
  // the copy in applied.
  std::erase_if(m_rules, [](const FaultRule& r) { return r.remaining == 0; });
  // toJson is used here only to get the action's name.
  qCInfo(lcFaults).noquote() << "fault" << applied.toJson().value(QStringLiteral("action")).toString() << "on"
                             << exchange->request().method << exchange->request().path;

  switch (applied.action) {
    case FaultRule::Action::Fail: {
      ApiResponse response;
      response.status = applied.status;
      response.body = applied.body;
      response.headers = applied.headers;
      exchange->reply(response);
      return true;
    }
    case FaultRule::Action::Delay:
      // The timer is parented to m_context, so it is cancelled if the injector is destroyed first;
      // the lambda's shared_ptr keeps the exchange alive until the timer fires. When it fires, the
      // request runs and is answered only if the client is still connected.
      QTimer::singleShot(applied.delayMs, &m_context, [exchange] {
        if (exchange->clientConnected()) exchange->reply(exchange->run());
      });
      return true;
    case FaultRule::Action::Hang:
      // Held exchanges get no reply and stay alive in m_hanging until clear() drops them.
      m_hanging.push_back(exchange);
      return true;
    case FaultRule::Action::DropResponse:
      // The change is made; only the answer is lost.
      exchange->run();
      exchange->drop();
      return true;
    case FaultRule::Action::SqlState: {
      const QString role = exchange->request().caller.role;
      // An empty role counts as anonymous, so a 42501 rule then answers 401 rather than 403.
      const bool anonymous = role.isEmpty() || role == QLatin1String("anon");
      // The body has the code, message, details and hint fields of a table API error, with details
      // and hint always null.
      ApiResponse response = ApiResponse::json(statusForSqlState(applied.sqlState, anonymous),
                                               QJsonObject{{QStringLiteral("code"), applied.sqlState},
                                                           {QStringLiteral("message"), applied.message},
                                                           {QStringLiteral("details"), QJsonValue::Null},
                                                           {QStringLiteral("hint"), QJsonValue::Null}});
      exchange->reply(response);
      return true;
    }
  }
  // Reached only for an action value outside the enum.
  return false;
}

// One-off actions carried out through the hooks; a hook left empty at install answers 501, and
// each action checks its own body field before calling its hook.
ApiResponse FaultInjector::fireAction(const QString& action, const QJsonObject& body) {
  auto unavailable = [] { return ApiResponse::json(501, QJsonObject{{QStringLiteral("message"), QStringLiteral("not available")}}); };
  if (action == QLatin1String("drop_websockets")) {
    if (!m_hooks.dropWebSockets) return unavailable();
    return ApiResponse::json(200, QJsonObject{{QStringLiteral("dropped"), m_hooks.dropWebSockets()}});
  }
  if (action == QLatin1String("heartbeats")) {
    if (!m_hooks.answerHeartbeats) return unavailable();
    const QJsonValue answer = body.value(QStringLiteral("answer"));
    if (!answer.isBool()) return badRequest(QStringLiteral("answer must be true or false"));
    m_hooks.answerHeartbeats(answer.toBool());
    return ApiResponse::json(200, QJsonObject{{QStringLiteral("answer"), answer}});
  }
  if (action == QLatin1String("channel_error")) {
    if (!m_hooks.channelError) return unavailable();
    const QString channel = body.value(QStringLiteral("channel")).toString();
    if (channel.isEmpty()) return badRequest(QStringLiteral("channel is required"));
    return ApiResponse::json(200, QJsonObject{{QStringLiteral("closed"), m_hooks.channelError(channel)}});
  }
  if (action == QLatin1String("expire_session")) {
    if (!m_hooks.expireSessions) return unavailable();
    const QString userId = body.value(QStringLiteral("userId")).toString();
    if (userId.isEmpty()) return badRequest(QStringLiteral("userId is required"));
    const int expired = m_hooks.expireSessions(userId);
    // A negative count from the hook means the user is unknown and becomes 404.
    if (expired < 0) return ApiResponse::json(404, QJsonObject{{QStringLiteral("message"), QStringLiteral("user not found")}});
    return ApiResponse::json(200, QJsonObject{{QStringLiteral("expired"), expired}});
  }
  // Also reached when the body has no action at all, which arrives here as an empty string.
  return badRequest(QStringLiteral("unknown action: ") + action);
}

ApiResponse FaultInjector::control(const ApiRequest& request) {
  // GET also reports how many held requests are still live.
  if (request.method == "GET") {
    QJsonArray rules;
    for (const FaultRule& rule : m_rules) rules.append(rule.toJson());
    return ApiResponse::json(200, QJsonObject{{QStringLiteral("rules"), rules},
                                              {QStringLiteral("hanging"), hangingCount()}});
  }
  if (request.method == "DELETE") {
    // The count is taken before clear() drops the held requests, so the reply says how many were
    // released.
    const int hanging = hangingCount();
    clear();
    return ApiResponse::json(200, QJsonObject{{QStringLiteral("released"), hanging}});
  }
  if (request.method != "POST")
    return ApiResponse::json(405, QJsonObject{{QStringLiteral("message"), QStringLiteral("GET, POST or DELETE")}});

  QJsonParseError parseError{};
  const QJsonDocument doc = QJsonDocument::fromJson(request.body, &parseError);
  if (parseError.error != QJsonParseError::NoError || !doc.isObject())
    return badRequest(QStringLiteral("body must be a JSON object"));
  const QJsonObject body = doc.object();
  const QString action = body.value(QStringLiteral("action")).toString();
  // A POST whose action names a rule kind adds a rule and returns it with 201; any other action is
  // treated as a one-off.
  for (const auto& a : kActions)
    if (action == QLatin1String(a.name)) {
      QString error;
      auto rule = FaultRule::fromJson(body, &error);
      if (!rule) return badRequest(error);
      m_rules.push_back(*rule);
      return ApiResponse::json(201, rule->toJson());
    }
  return fireAction(action, body);
}

void FaultInjector::clear() {
  m_rules.clear();
  // Hung requests end as a lost connection, which is what a client would see anyway.
  for (const auto& exchange : m_hanging) exchange->drop();
  m_hanging.clear();
  // Also turns heartbeat answering back on, undoing an earlier heartbeats action.
  if (m_hooks.answerHeartbeats) m_hooks.answerHeartbeats(true);
}

// Counts only exchanges that are unfinished and still connected; m_hanging itself is not pruned,
// so its size can be larger.
int FaultInjector::hangingCount() const {
  return static_cast<int>(std::count_if(m_hanging.begin(), m_hanging.end(),
                                        [](const auto& e) { return !e->finished() && e->clientConnected(); }));
}

}  // namespace novaro::local::faults

namespace novaro::local::faults {

namespace {
// Shares ownership of the injector with the control route's lambda; before() returns true when a
// rule took the exchange over.
class Interceptor final : public GatewayInterceptor {
 public:
  explicit Interceptor(std::shared_ptr<FaultInjector> injector) : m_injector(std::move(injector)) {}
  bool before(const std::shared_ptr<Exchange>& exchange) override { return m_injector->intercept(exchange); }

 private:
  std::shared_ptr<FaultInjector> m_injector;
};
}  // namespace

// Replaces the gateway's interceptor with one backed by the new injector and registers the control
// route; the returned pointer shares that same injector.
std::shared_ptr<FaultInjector> install(Backend& backend, FaultHooks hooks) {
  auto injector = std::make_shared<FaultInjector>(std::move(hooks));
  backend.gateway().setInterceptor(std::make_shared<Interceptor>(injector));
  backend.gateway().addRoute(
      "/_local/v1/faults", [injector](const ApiRequest& request, PgConnection&) { return injector->control(request); },
      RouteOptions{true, true});
  return injector;
}

}  // namespace novaro::local::faults
