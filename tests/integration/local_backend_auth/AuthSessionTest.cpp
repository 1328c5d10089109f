// Sessions over real HTTP: their JSON and token claims, both error shapes, refresh-token
// rotation and reuse, logout scopes, and what sign-up metadata may decide.
#include "AuthTestSupport.h"

#include <QRegularExpression>

using namespace authtest;

namespace {

const QRegularExpression kGoTime(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,6})?Z$)"));

// Each test calls start() before touching m_api. m_backend is declared before m_api, so m_api is
// destroyed first. That order matters because Api keeps a reference to the backend process.
class AuthSession : public ::testing::Test {
 protected:
  // Builds the backend from the given options, starts it, and binds an Api to it. If the backend
  // cannot be started, START_BACKEND skips or fails the test.
  void start(LocalBackendProcess::Options options = {}) {
    m_backend = std::make_unique<LocalBackendProcess>(options);
    START_BACKEND(*m_backend);
    m_api = std::make_unique<Api>(*m_backend);
  }
  // Signs up and then signs in with the same fixed password. It returns the sign-in reply, which
  // is a second session separate from the one sign-up opened. A failed sign-up is only an EXPECT,
  // so the sign-in still runs and its reply shows the failure.
  HttpReply signedIn(const QString& email) {
    auto reply = m_api->signUp(email, QStringLiteral("secret-pass"));
    EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
    return m_api->signIn(email, QStringLiteral("secret-pass"));
  }
  std::unique_ptr<LocalBackendProcess> m_backend;
  std::unique_ptr<Api> m_api;
};

}  // namespace

TEST_F(AuthSession, SignUpAndSignInAnswerWithTheServicesSessionJson) {
  start();
  // The address is sent with surrounding spaces and capitals. The later lowercase sign-in and the
  // lowercase user.email checks show the server trims and lowercases it before storing.
  const auto signUp = m_api->signUp(QStringLiteral(" Ana@Example.org "), QStringLiteral("secret-pass"),
                                    {{QStringLiteral("full_name"), QStringLiteral("Ana Ruiz")},
                                     {QStringLiteral("role"), QStringLiteral("trainer")}});
  ASSERT_EQ(signUp.status, 200) << signUp.body.toStdString();
  const auto signIn = m_api->signIn(QStringLiteral("ana@example.org"), QStringLiteral("secret-pass"));
  ASSERT_EQ(signIn.status, 200) << signIn.body.toStdString();

  // Sign-up and sign-in both return a full session, so the same checks run over each reply.
  for (const HttpReply* reply : {&signUp, &signIn}) {
    const QJsonObject s = reply->json();
    EXPECT_EQ(s.value(QStringLiteral("token_type")).toString(), QStringLiteral("bearer"));
    EXPECT_EQ(s.value(QStringLiteral("expires_in")).toInt(), 3600);
    EXPECT_TRUE(s.value(QStringLiteral("expires_at")).isDouble());
    EXPECT_FALSE(refreshToken(*reply).isEmpty());
    const QJsonObject user = s.value(QStringLiteral("user")).toObject();
    EXPECT_EQ(user.value(QStringLiteral("email")).toString(), QStringLiteral("ana@example.org"));
    EXPECT_EQ(user.value(QStringLiteral("aud")).toString(), QStringLiteral("authenticated"));
    EXPECT_EQ(user.value(QStringLiteral("role")).toString(), QStringLiteral("authenticated"));
    // The default "missing" is returned when phone is absent or not a string. This check therefore
    // demands that phone is present as an empty string.
    EXPECT_EQ(user.value(QStringLiteral("phone")).toString(QStringLiteral("missing")), QString());
    // The default of true makes an absent is_anonymous fail. The key must be present and false.
    EXPECT_FALSE(user.value(QStringLiteral("is_anonymous")).toBool(true));
    EXPECT_EQ(user.value(QStringLiteral("app_metadata")).toObject(),
              (QJsonObject{{QStringLiteral("provider"), QStringLiteral("email")},
                           {QStringLiteral("providers"), QJsonArray{QStringLiteral("email")}}}));
    const QJsonObject meta = user.value(QStringLiteral("user_metadata")).toObject();
    EXPECT_EQ(meta.value(QStringLiteral("full_name")).toString(), QStringLiteral("Ana Ruiz"));
    EXPECT_EQ(meta.value(QStringLiteral("role")).toString(), QStringLiteral("trainer"));
    // A missing field becomes an empty string, which fails the timestamp pattern. So each of these
    // five fields must be present and formatted that way.
    for (const char* field : {"created_at", "updated_at", "email_confirmed_at", "confirmed_at", "last_sign_in_at"})
      EXPECT_TRUE(kGoTime.match(user.value(QLatin1String(field)).toString()).hasMatch())
          << field << " = " << user.value(QLatin1String(field)).toString().toStdString();
    const QJsonArray identities = user.value(QStringLiteral("identities")).toArray();
    ASSERT_EQ(identities.size(), 1);
    const QJsonObject identity = identities.first().toObject();
    EXPECT_EQ(identity.value(QStringLiteral("provider")).toString(), QStringLiteral("email"));
    // The identity's user_id must equal the user's id, and identity_data carries the sign-up
    // metadata.
    EXPECT_EQ(identity.value(QStringLiteral("user_id")).toString(), user.value(QStringLiteral("id")).toString());
    EXPECT_EQ(identity.value(QStringLiteral("identity_data")).toObject().value(QStringLiteral("full_name")).toString(),
              QStringLiteral("Ana Ruiz"));

    // decodeUnverified only reads the payload; these checks cover the claims, not the signature.
    const QJsonObject claims = novaro::local::Jwt::decodeUnverified(accessToken(*reply));
    EXPECT_EQ(claims.value(QStringLiteral("sub")).toString(), user.value(QStringLiteral("id")).toString());
    EXPECT_EQ(claims.value(QStringLiteral("role")).toString(), QStringLiteral("authenticated"));
    EXPECT_EQ(claims.value(QStringLiteral("aud")).toString(), QStringLiteral("authenticated"));
    // The issuer includes the backend URL, so it changes with the port the process was given.
    EXPECT_EQ(claims.value(QStringLiteral("iss")).toString(), m_backend->url() + QStringLiteral("/auth/v1"));
    EXPECT_EQ(claims.value(QStringLiteral("email")).toString(), QStringLiteral("ana@example.org"));
    // exp minus iat must equal the default lifetime of 3600. The next check ties exp to
    // expires_at, so the token and the session JSON agree on when it ends.
    EXPECT_EQ(claims.value(QStringLiteral("exp")).toInteger() - claims.value(QStringLiteral("iat")).toInteger(), 3600);
    EXPECT_EQ(claims.value(QStringLiteral("exp")).toInteger(), s.value(QStringLiteral("expires_at")).toInteger());
    EXPECT_EQ(claims.value(QStringLiteral("aal")).toString(), QStringLiteral("aal1"));
    EXPECT_EQ(claims.value(QStringLiteral("amr")).toArray().first().toObject().value(QStringLiteral("method")).toString(),
              QStringLiteral("password"));
    EXPECT_FALSE(claims.value(QStringLiteral("session_id")).toString().isEmpty());
    // The token carries the same user_metadata object the user JSON shows.
    EXPECT_EQ(claims.value(QStringLiteral("user_metadata")).toObject(), meta);
  }
  // Two sign-ins are two sessions.
  EXPECT_NE(novaro::local::Jwt::decodeUnverified(accessToken(signUp)).value(QStringLiteral("session_id")),
            novaro::local::Jwt::decodeUnverified(accessToken(signIn)).value(QStringLiteral("session_id")));

  // The user route answers with the bare user object, not a session wrapper, so it has no
  // access_token.
  const auto user = m_api->user(accessToken(signIn));
  ASSERT_EQ(user.status, 200);
  EXPECT_EQ(user.json().value(QStringLiteral("email")).toString(), QStringLiteral("ana@example.org"));
  EXPECT_FALSE(user.json().contains(QStringLiteral("access_token")));
}

// Every case runs twice, once with the API version header and once without. The dated pass expects
// a string code and message. The legacy pass expects a numeric code, an error_code and a msg. Both
// passes need the x-sb-error-code header.
TEST_F(AuthSession, ErrorsComeInTheShapeTheCallerAskedFor) {
  start();
  const auto session = signedIn(QStringLiteral("ben@example.org"));
  ASSERT_EQ(session.status, 200);
  // Each case gives the expected HTTP status, the error code string, and a substring the message
  // must contain.
  struct Case {
    const char* name;
    std::function<HttpReply(Api&)> call;
    int status;
    const char* code;
    const char* messagePart;
  };
  // Every case is expected to fail, so the second pass meets the same state as the first. "taken
  // address" uses upper case to show duplicate detection ignores case. "weak password" is five
  // characters, one short of six.
  const std::vector<Case> cases = {
      {"wrong password", [](Api& a) { return a.signIn(QStringLiteral("ben@example.org"), QStringLiteral("nope-nope")); },
       400, "invalid_credentials", "Invalid login credentials"},
      {"unknown account", [](Api& a) { return a.signIn(QStringLiteral("who@example.org"), QStringLiteral("secret-pass")); },
       400, "invalid_credentials", "Invalid login credentials"},
      {"no e-mail", [](Api& a) { return a.signIn(QString(), QStringLiteral("x")); }, 400, "validation_failed",
       "missing email or phone"},
      {"weak password", [](Api& a) { return a.signUp(QStringLiteral("c@example.org"), QStringLiteral("12345")); }, 422,
       "weak_password", "at least 6 characters"},
      {"taken address", [](Api& a) { return a.signUp(QStringLiteral("BEN@example.org"), QStringLiteral("secret-pass")); },
       422, "user_already_exists", "User already registered"},
      {"bad address", [](Api& a) { return a.signUp(QStringLiteral("not-an-address"), QStringLiteral("secret-pass")); },
       400, "validation_failed", "invalid format"},
      {"no password", [](Api& a) { return a.signUp(QStringLiteral("d@example.org"), QString()); }, 400,
       "validation_failed", "valid password"},
      {"unknown grant",
       [](Api& a) { return a.post(QStringLiteral("/auth/v1/token?grant_type=magic"), {}); }, 400, "validation_failed",
       "unsupported_grant_type"},
      {"user without bearer",
       [](Api& a) {
         // The headers are built by hand so the request carries the key and no Authorization at
         // all. In the legacy pass the version header is sent with an empty value. The legacy
         // checks then expect no version header in the reply.
         return a.http.get(QStringLiteral("/auth/v1/user"),
                           {{"apikey", a.backend.anonKey()}, {"X-Supabase-Api-Version", a.dated ? "2024-01-01" : ""}});
       },
       401, "no_authorization", "requires a valid Bearer token"},
      {"user with a forged token", [](Api& a) { return a.user("eyJhbGciOiJIUzI1NiJ9.e30.c2ln"); }, 403, "bad_jwt",
       "invalid JWT"},
      {"user with the anon key", [](Api& a) { return a.user({}); }, 403, "bad_jwt", "missing sub claim"},
      {"unknown logout scope", [&session](Api& a) { return a.logout(accessToken(session), QStringLiteral("everyone")); },
       400, "validation_failed", "Unsupported logout scope \"everyone\""},
      {"body not json",
       [](Api& a) {
         // A malformed body cannot come from postJson, which serializes a QJsonObject, so the raw
         // bytes are sent with send().
         auto h = a.headers();
         h.emplaceBack("Content-Type", "application/json");
         return a.http.send("POST", QStringLiteral("/auth/v1/signup"), "{nope", h);
       },
       400, "bad_json", "Could not parse"},
  };
  // Setting dated changes the headers of every later Api call. After the loop it stays false, so
  // the refresh check below goes out without the version header.
  for (const bool dated : {true, false}) {
    m_api->dated = dated;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (dated ? " (dated)" : " (legacy)"));
      const HttpReply reply = c.call(*m_api);
      // A status mismatch stops the test, since shape checks on the wrong reply would tell nothing
      // more.
      ASSERT_EQ(reply.status, c.status) << reply.body.toStdString();
      EXPECT_EQ(reply.header("x-sb-error-code"), QByteArray(c.code));
      const QJsonObject o = reply.json();
      if (dated) {
        EXPECT_EQ(o.value(QStringLiteral("code")).toString(), QLatin1String(c.code));
        EXPECT_TRUE(o.value(QStringLiteral("message")).toString().contains(QLatin1String(c.messagePart)))
            << reply.body.toStdString();
        // The server echoes the version header only when the request carried one.
        EXPECT_EQ(reply.header("X-Supabase-Api-Version"), "2024-01-01");
        EXPECT_FALSE(o.contains(QStringLiteral("msg")));
      } else {
        // Here code is the numeric HTTP status, which is why errorCode() falls back to error_code
        // for this shape.
        EXPECT_EQ(o.value(QStringLiteral("code")).toInt(), c.status);
        EXPECT_EQ(o.value(QStringLiteral("error_code")).toString(), QLatin1String(c.code));
        EXPECT_TRUE(o.value(QStringLiteral("msg")).toString().contains(QLatin1String(c.messagePart)))
            << reply.body.toStdString();
        EXPECT_TRUE(reply.header("X-Supabase-Api-Version").isEmpty());
      }
      // For the five-character password, the reply also lists "length" as the only reason.
      if (QLatin1String(c.code) == QLatin1String("weak_password")) {
        EXPECT_EQ(o.value(QStringLiteral("weak_password")).toObject().value(QStringLiteral("reasons")).toArray(),
                  QJsonArray{QStringLiteral("length")});
      }
    }
  }
  // The refresh grant without a token answers in the OAuth shape.
  const auto missing = m_api->post(QStringLiteral("/auth/v1/token?grant_type=refresh_token"), {});
  // A refresh without a token gets neither error shape: only the two OAuth keys, with these exact
  // values.
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.json(), (QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid_request")},
                                         {QStringLiteral("error_description"), QStringLiteral("refresh_token required")}}));
}

// Rotation keeps the session_id. Presenting the spent first token again within the reuse window
// still yields a usable session. After the window, reusing it revokes every token of that family,
// but a new sign-in is unaffected.
TEST_F(AuthSession, RefreshTokensRotateAndASpentOneRevokesTheFamily) {
  LocalBackendProcess::Options options;
  // A 10-second window. Advancing the clock by 11 seconds later puts first outside it.
  options.refreshReuseIntervalSeconds = 10;
  start(options);
  const auto session = signedIn(QStringLiteral("cy@example.org"));
  const QString first = refreshToken(session);

  const auto second = m_api->refresh(first);
  ASSERT_EQ(second.status, 200) << second.body.toStdString();
  EXPECT_NE(refreshToken(second), first);
  // Rotation issues a new refresh token but keeps the same session, so session_id does not change.
  EXPECT_EQ(novaro::local::Jwt::decodeUnverified(accessToken(second)).value(QStringLiteral("session_id")),
            novaro::local::Jwt::decodeUnverified(accessToken(session)).value(QStringLiteral("session_id")));

  // The answer got lost: the client presents the same token again and still gets a session.
  const auto retried = m_api->refresh(first);
  ASSERT_EQ(retried.status, 200) << retried.body.toStdString();
  // The token from the retried answer rotates again, proving the retry handed out a live token.
  const auto third = m_api->refresh(refreshToken(retried));
  ASSERT_EQ(third.status, 200);

  // Long after, a spent token that is no longer the active one's parent is refused, and the
  // whole family with it, including the token that was valid a moment ago.
  m_api->advanceClock(11);
  const auto reused = m_api->refresh(first);
  EXPECT_EQ(reused.status, 400);
  EXPECT_EQ(errorCode(reused), QStringLiteral("refresh_token_already_used"));
  // The fixture starts dated, so the dated shape's message field carries this exact text.
  EXPECT_EQ(reused.json().value(QStringLiteral("message")).toString(), QStringLiteral("Invalid Refresh Token: Already Used"));
  // third's token was the active one until the reuse above; it is now refused with the same code.
  const auto afterRevocation = m_api->refresh(refreshToken(third));
  EXPECT_EQ(errorCode(afterRevocation), QStringLiteral("refresh_token_already_used"));

  // An unknown string gives refresh_token_not_found, which is separate from
  // refresh_token_already_used.
  const auto unknown = m_api->refresh(QStringLiteral("no-such-token"));
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(errorCode(unknown), QStringLiteral("refresh_token_not_found"));

  // A new sign-in is a new family, unaffected.
  const auto fresh = m_api->signIn(QStringLiteral("cy@example.org"), QStringLiteral("secret-pass"));
  EXPECT_EQ(m_api->refresh(refreshToken(fresh)).status, 200);
}

// With a zero window, the only help for a retry is the rule that the parent of the active token
// gets the active token back.
TEST_F(AuthSession, WithoutAReuseWindowOnlyTheLostAnswerRuleHelps) {
  LocalBackendProcess::Options options;
  options.refreshReuseIntervalSeconds = 0;
  start(options);
  const auto session = signedIn(QStringLiteral("dee@example.org"));
  const QString first = refreshToken(session);
  const auto second = m_api->refresh(first);
  ASSERT_EQ(second.status, 200);
  const QString active = refreshToken(second);
  // first is the parent of the active token (the client never saw `second`): the answer is
  // the active token itself, with a fresh access token, as often as it is asked.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto retried = m_api->refresh(first);
    ASSERT_EQ(retried.status, 200) << retried.body.toStdString();
    EXPECT_EQ(refreshToken(retried), active) << attempt;
    EXPECT_FALSE(accessToken(retried).isEmpty());
    EXPECT_EQ(novaro::local::Jwt::decodeUnverified(accessToken(retried)).value(QStringLiteral("session_id")),
              novaro::local::Jwt::decodeUnverified(accessToken(session)).value(QStringLiteral("session_id")));
  }
  // The active token still rotates normally.
  const auto third = m_api->refresh(active);
  ASSERT_EQ(third.status, 200);
  // active rotates to a new token, making active the parent and `second`'s parent first a
  // grandparent.
  EXPECT_NE(refreshToken(third), active);
  // Now the active token descends from `second`, so `first` is plain reuse and revokes the family.
  const auto reused = m_api->refresh(first);
  EXPECT_EQ(errorCode(reused), QStringLiteral("refresh_token_already_used"));
  // After the reuse, both the newest token and active are refused with the same code.
  EXPECT_EQ(errorCode(m_api->refresh(refreshToken(third))), QStringLiteral("refresh_token_already_used"));
  EXPECT_EQ(errorCode(m_api->refresh(active)), QStringLiteral("refresh_token_already_used"));
}

// Sessions are ended and the user banned through service-key control routes. The checks cover what
// refresh and sign-in answer afterwards.
TEST_F(AuthSession, ExpiredSessionsAndBannedUsersCannotRefresh) {
  start();
  const auto a = signedIn(QStringLiteral("eve@example.org"));
  // expire-sessions acts on every session of the address, so a's refresh is refused with
  // session_expired.
  ASSERT_EQ(m_api->control("POST", QStringLiteral("/_local/v1/auth/expire-sessions"),
                           {{QStringLiteral("email"), QStringLiteral("eve@example.org")}})
                .status,
            200);
  EXPECT_EQ(errorCode(m_api->refresh(refreshToken(a))), QStringLiteral("session_expired"));

  // Signing in again after the expiry is allowed. b's refresh token is the one the ban must then
  // refuse.
  const auto b = m_api->signIn(QStringLiteral("eve@example.org"), QStringLiteral("secret-pass"));
  ASSERT_EQ(m_api->control("POST", QStringLiteral("/_local/v1/auth/ban"),
                           {{QStringLiteral("email"), QStringLiteral("eve@example.org")}, {QStringLiteral("seconds"), 3600}})
                .status,
            200);
  EXPECT_EQ(errorCode(m_api->refresh(refreshToken(b))), QStringLiteral("user_banned"));
  EXPECT_EQ(errorCode(m_api->signIn(QStringLiteral("eve@example.org"), QStringLiteral("secret-pass"))),
            QStringLiteral("user_banned"));
}

// With a 60-second lifetime, expires_in is 60. 61 seconds later the access token is refused, yet
// its refresh token still gives a new session.
TEST_F(AuthSession, AccessTokensExpireWithTheConfiguredLifetime) {
  LocalBackendProcess::Options options;
  options.jwtExpirySeconds = 60;
  start(options);
  const auto session = signedIn(QStringLiteral("fay@example.org"));
  EXPECT_EQ(session.json().value(QStringLiteral("expires_in")).toInt(), 60);
  EXPECT_EQ(m_api->user(accessToken(session)).status, 200);
  // 61 seconds is one past the lifetime, so the token's exp lies in the past.
  m_api->advanceClock(61);
  const auto expired = m_api->user(accessToken(session));
  EXPECT_EQ(expired.status, 403);
  EXPECT_EQ(errorCode(expired), QStringLiteral("bad_jwt"));
  // The expired token fails with the same bad_jwt code as a forged one; only the message names the
  // expiry.
  EXPECT_TRUE(expired.json().value(QStringLiteral("message")).toString().contains(QStringLiteral("expired")));
  EXPECT_EQ(m_api->refresh(refreshToken(session)).status, 200);
}

TEST_F(AuthSession, LogoutScopesEndTheRightSessions) {
  start();
  // The session from signedIn is not kept. It is a fourth session that "others" also ends, though
  // only b and c are checked.
  signedIn(QStringLiteral("gus@example.org"));
  const auto signIn = [this] { return m_api->signIn(QStringLiteral("gus@example.org"), QStringLiteral("secret-pass")); };
  const auto a = signIn(), b = signIn(), c = signIn();

  // A 204 means the logout succeeded with no content.
  ASSERT_EQ(m_api->logout(accessToken(a), QStringLiteral("others")).status, 204);
  EXPECT_EQ(m_api->user(accessToken(a)).status, 200);
  for (const HttpReply* other : {&b, &c}) {
    // The ended sessions' access tokens are still unexpired, yet the user route refuses them. So
    // it checks that the session exists, not only the token.
    EXPECT_EQ(errorCode(m_api->user(accessToken(*other))), QStringLiteral("session_not_found"));
    EXPECT_EQ(m_api->refresh(refreshToken(*other)).status, 400);
  }

  const auto d = signIn();
  const auto logoutLocal = m_api->logout(accessToken(a), QStringLiteral("local"));
  EXPECT_EQ(logoutLocal.status, 204);
  // A 204 reply carries an empty body.
  EXPECT_TRUE(logoutLocal.body.isEmpty());
  EXPECT_EQ(m_api->refresh(refreshToken(a)).status, 400);
  // d was signed in after the "others" logout and survives a's local logout.
  EXPECT_EQ(m_api->user(accessToken(d)).status, 200);

  const auto e = signIn();
  // An empty scope makes Api::logout leave out the query parameter, so the server applies its
  // default.
  ASSERT_EQ(m_api->logout(accessToken(d), QString()).status, 204);  // global is the default
  for (const HttpReply* gone : {&d, &e}) EXPECT_EQ(m_api->refresh(refreshToken(*gone)).status, 400);
}

// The role in sign-up data is stored in user_metadata exactly as sent. The profile takes only
// "trainer" or "client" and marks them confirmed. Any other role, or none, gives an unconfirmed
// "client", for example "nutritionist" becomes client with role_confirmed false.
TEST_F(AuthSession, SignUpMetadataKeepsWhatWasSentButDecidesOnlyTrainerOrClient) {
  start();
  struct Case {
    const char* email;
    QJsonValue role;
    const char* profileRole;
    bool confirmed;
  } cases[] = {
      {"t@example.org", QStringLiteral("trainer"), "trainer", true},
      {"c@example.org", QStringLiteral("client"), "client", true},
      {"n@example.org", QStringLiteral("nutritionist"), "client", false},
      {"a@example.org", QStringLiteral("service_role"), "client", false},
      {"x@example.org", QJsonValue(), "client", false},
  };
  // A direct connection to the backend's database, used to read the profile row sign-up writes.
  auto db = database(*m_backend);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.email);
    QJsonObject data{{QStringLiteral("full_name"), QStringLiteral("  Someone  ")}};
    // A null role means the key is left out of data entirely, not sent as JSON null.
    if (!c.role.isNull()) data.insert(QStringLiteral("role"), c.role);
    const auto reply = m_api->signUp(QLatin1String(c.email), QStringLiteral("secret-pass"), data);
    ASSERT_EQ(reply.status, 200);
    const QJsonObject user = reply.json().value(QStringLiteral("user")).toObject();
    // With no role sent, the server must not add one, so the lookup must yield Undefined.
    EXPECT_EQ(user.value(QStringLiteral("user_metadata")).toObject().value(QStringLiteral("role")), c.role.isNull() ? QJsonValue(QJsonValue::Undefined) : c.role);
    // The token's role never comes from metadata.
    EXPECT_EQ(novaro::local::Jwt::decodeUnverified(accessToken(reply)).value(QStringLiteral("role")).toString(),
              QStringLiteral("authenticated"));
    // Casting role_confirmed to text turns the boolean into "true" or "false" for the comparison
    // below.
    const auto profile = db->exec(QStringLiteral("select role, role_confirmed::text, full_name from public.profiles where id = $1"),
                                  {user.value(QStringLiteral("id")).toString()});
    ASSERT_EQ(profile.rows(), 1);
    EXPECT_EQ(profile.text(0, 0), QLatin1String(c.profileRole));
    EXPECT_EQ(profile.text(0, 1), c.confirmed ? QStringLiteral("true") : QStringLiteral("false"));
    // full_name was sent with surrounding spaces; the profile stores it trimmed.
    EXPECT_EQ(profile.text(0, 2), QStringLiteral("Someone"));
  }
}
