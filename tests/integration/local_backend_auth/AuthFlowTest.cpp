// Browser and mail flows over real HTTP: the stand-in provider's authorize redirect and the
// PKCE exchange, sign-up with e-mail confirmation, account changes, and password recovery.
#include "AuthTestSupport.h"

using namespace authtest;

namespace {

// Tests call start themselves, so each can pick backend options such as confirmEmail before
// anything runs; m_api is built only after the backend has started.
class AuthFlow : public ::testing::Test {
 protected:
  void start(LocalBackendProcess::Options options = {}) {
    m_backend = std::make_unique<LocalBackendProcess>(options);
    START_BACKEND(*m_backend);
    m_api = std::make_unique<Api>(*m_backend);
  }
  QString authorizePath(const QString& provider, const Pkce& pkce, const QString& redirectTo = kAppCallback) {
    return QStringLiteral("/auth/v1/authorize?") +
           QStringLiteral("provider=%1&redirect_to=%2&code_challenge=%3&code_challenge_method=s256")
               .arg(provider, QString::fromLatin1(QUrl::toPercentEncoding(redirectTo)), pkce.challenge());
  }
  std::unique_ptr<LocalBackendProcess> m_backend;
  std::unique_ptr<Api> m_api;
};

}  // namespace

// The code comes back in the query, not the fragment, and may be exchanged only once and only with
// the verifier that matches the challenge sent to authorize.
TEST_F(AuthFlow, AuthorizeRedirectsToTheAppWithACodeThatWorksOnceWithItsVerifier) {
  start();
  const Pkce pkce;
  const auto authorize = m_api->browse(authorizePath(QStringLiteral("google"), pkce));
  ASSERT_EQ(authorize.status, 302) << authorize.body.toStdString();
  const Redirect back(authorize);
  EXPECT_EQ(back.url.scheme(), QStringLiteral("com.quillworks.novaro.coach.desktop"));
  EXPECT_EQ(back.url.host(), QStringLiteral("auth"));
  EXPECT_EQ(back.url.path(), QStringLiteral("/callback"));
  const QString code = back.q(QStringLiteral("code"));
  ASSERT_FALSE(code.isEmpty());
  EXPECT_TRUE(back.fragment.isEmpty());

  // A fresh Pkce has its own verifier, which does not match the challenge sent with this code.
  const auto wrong = m_api->exchange(code, Pkce().verifier);
  EXPECT_EQ(wrong.status, 400);
  EXPECT_EQ(errorCode(wrong), QStringLiteral("bad_code_verifier"));
  const auto missing = m_api->exchange(code, QString());
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(errorCode(missing), QStringLiteral("validation_failed"));

  // The two refused attempts above did not use the code up; the correct verifier still gets a
  // session.
  const auto session = m_api->exchange(code, pkce.verifier);
  ASSERT_EQ(session.status, 200) << session.body.toStdString();
  EXPECT_FALSE(refreshToken(session).isEmpty());
  EXPECT_FALSE(session.json().value(QStringLiteral("provider_token")).toString().isEmpty());
  const QJsonObject user = session.json().value(QStringLiteral("user")).toObject();
  EXPECT_EQ(user.value(QStringLiteral("app_metadata")).toObject().value(QStringLiteral("provider")).toString(),
            QStringLiteral("google"));
  // decodeUnverified reads the token claims without checking the signature; the first amr entry
  // must name oauth as the sign-in method.
  EXPECT_EQ(novaro::local::Jwt::decodeUnverified(accessToken(session))
                .value(QStringLiteral("amr")).toArray().first().toObject().value(QStringLiteral("method")).toString(),
            QStringLiteral("oauth"));

  // After a successful exchange the code is gone, so the answer is 404 rather than 400.
  const auto again = m_api->exchange(code, pkce.verifier);
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(errorCode(again), QStringLiteral("flow_state_not_found"));

  // The same provider account signs in to the same user next time.
  const Pkce next;
  // A second authorize with a new PKCE pair must land on the same user id as the first.
  const auto second = m_api->exchange(Redirect(m_api->browse(authorizePath(QStringLiteral("google"), next))).q(QStringLiteral("code")),
                                      next.verifier);
  ASSERT_EQ(second.status, 200);
  EXPECT_EQ(second.json().value(QStringLiteral("user")).toObject().value(QStringLiteral("id")), user.value(QStringLiteral("id")));
}

TEST_F(AuthFlow, CodesExpireAfterFiveMinutes) {
  start();
  const Pkce pkce;
  const QString code = Redirect(m_api->browse(authorizePath(QStringLiteral("apple"), pkce))).q(QStringLiteral("code"));
  ASSERT_FALSE(code.isEmpty());
  // 301 seconds is one past five minutes; the exchange is then refused with 422 rather than the
  // 404 of a used code.
  m_api->advanceClock(301);
  const auto late = m_api->exchange(code, pkce.verifier);
  EXPECT_EQ(late.status, 422);
  EXPECT_EQ(errorCode(late), QStringLiteral("flow_state_expired"));
}

TEST_F(AuthFlow, ProviderRefusalsComeBackInQueryAndFragment) {
  start();
  // Registers the refusal with the local control endpoint before the browse it applies to.
  ASSERT_EQ(m_api->control("POST", QStringLiteral("/_local/v1/auth/authorize-outcomes"),
                           {{QStringLiteral("error"), QStringLiteral("access_denied")},
                            {QStringLiteral("error_code"), QStringLiteral("signup_disabled")},
                            {QStringLiteral("error_description"), QStringLiteral("Signups not allowed for this instance")}})
                .status,
            200);
  const auto refused = m_api->browse(authorizePath(QStringLiteral("apple"), Pkce()));
  ASSERT_EQ(refused.status, 302);
  const Redirect back(refused);
  // The same three error items must appear in both the redirect's query and its fragment.
  for (const QUrlQuery* part : {&back.query, &back.fragment}) {
    EXPECT_EQ(part->queryItemValue(QStringLiteral("error")), QStringLiteral("access_denied"));
    EXPECT_EQ(part->queryItemValue(QStringLiteral("error_code")), QStringLiteral("signup_disabled"));
    // Compared fully decoded, so the spaces in the description must come back as spaces.
    EXPECT_EQ(part->queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded),
              QStringLiteral("Signups not allowed for this instance"));
  }
  // The fragment carries an extra sb item besides the three error items.
  EXPECT_TRUE(back.fragment.hasQueryItem(QStringLiteral("sb")));
  // The raw Location header writes the description's spaces as '+'.
  EXPECT_TRUE(refused.header("Location").contains("Signups+not+allowed"));
  // The refusal was for one attempt only.
  EXPECT_FALSE(Redirect(m_api->browse(authorizePath(QStringLiteral("apple"), Pkce()))).q(QStringLiteral("code")).isEmpty());
}

// Each malformed request must be refused with 400 and validation_failed: an unknown provider, a
// challenge without a method, a three-character challenge, and md5 as the method.
TEST_F(AuthFlow, AuthorizeChecksItsParametersAndRedirectTargets) {
  start();
  const Pkce pkce;
  struct Case {
    const char* name;
    QString path;
    int status;
  } cases[] = {
      {"unknown provider", QStringLiteral("/auth/v1/authorize?provider=myspace"), 400},
      {"challenge without method",
       QStringLiteral("/auth/v1/authorize?provider=google&code_challenge=") + pkce.challenge(), 400},
      {"short challenge", QStringLiteral("/auth/v1/authorize?provider=google&code_challenge=abc&code_challenge_method=s256"),
       400},
      {"odd method",
       QStringLiteral("/auth/v1/authorize?provider=google&code_challenge_method=md5&code_challenge=") + pkce.challenge(), 400},
  };
  for (const Case& c : cases) {
    const auto reply = m_api->browse(c.path);
    EXPECT_EQ(reply.status, c.status) << c.name << " " << reply.body.toStdString();
    EXPECT_EQ(errorCode(reply), QStringLiteral("validation_failed")) << c.name;
  }
  // Loopback targets are allowed on any port; foreign hosts fall back to the site URL.
  const auto loopback = m_api->browse(authorizePath(QStringLiteral("google"), pkce, QStringLiteral("http://127.0.0.1:53682/cb?x=1")));
  EXPECT_TRUE(loopback.header("Location").startsWith("http://127.0.0.1:53682/cb?x=1&code="));
  const auto foreign = m_api->browse(authorizePath(QStringLiteral("google"), pkce, QStringLiteral("https://evil.example/steal")));
  // The foreign target is dropped, so Location must start with kAppCallback followed by ?code=.
  EXPECT_TRUE(foreign.header("Location").startsWith(QByteArray(kAppCallback.toUtf8() + "?code="))) << foreign.header("Location").toStdString();
}

// With confirmEmail on, sign-up returns only a user object, and a session becomes available only
// through the mailed link and a PKCE exchange.
TEST_F(AuthFlow, ConfirmationModeAnswersWithABareUserUntilTheMailedLinkIsFollowed) {
  LocalBackendProcess::Options options;
  options.confirmEmail = true;
  start(options);
  const Pkce pkce;
  QJsonObject body{{QStringLiteral("email"), QStringLiteral("hal@example.org")},
                   {QStringLiteral("password"), QStringLiteral("secret-pass")},
                   {QStringLiteral("data"), QJsonObject{{QStringLiteral("full_name"), QStringLiteral("Hal")}}},
                   {QStringLiteral("code_challenge"), pkce.challenge()},
                   {QStringLiteral("code_challenge_method"), QStringLiteral("s256")}};
  // redirect_to travels in the URL query, while the PKCE challenge travels in the JSON body.
  const auto signUp = m_api->post(QStringLiteral("/auth/v1/signup?redirect_to=") +
                                      QString::fromLatin1(QUrl::toPercentEncoding(kAppCallback)),
                                  body);
  ASSERT_EQ(signUp.status, 200) << signUp.body.toStdString();
  const QJsonObject user = signUp.json();
  EXPECT_FALSE(user.contains(QStringLiteral("access_token")));
  EXPECT_FALSE(user.contains(QStringLiteral("email_confirmed_at")));
  EXPECT_TRUE(user.contains(QStringLiteral("confirmation_sent_at")));
  // One identity here contrasts with the empty identities list of the repeated sign-up at the end.
  EXPECT_EQ(user.value(QStringLiteral("identities")).toArray().size(), 1);

  EXPECT_EQ(errorCode(m_api->signIn(QStringLiteral("hal@example.org"), QStringLiteral("secret-pass"))),
            QStringLiteral("email_not_confirmed"));
  // Asking again at once is refused; the stored account is left as it was.
  EXPECT_EQ(m_api->signUp(QStringLiteral("hal@example.org"), QStringLiteral("other-pass")).status, 429);

  // Still a single mail: the refused second sign-up sent none.
  const auto sent = mails(*m_backend);
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent.first().value(QStringLiteral("to")).toString(), QStringLiteral("hal@example.org"));
  EXPECT_EQ(sent.first().value(QStringLiteral("type")).toString(), QStringLiteral("signup"));
  const auto followed = m_api->browse(linkPath(sent.first()));
  // Following the mailed link answers 303, not the 302 of authorize, and carries the code to
  // exchange with the sign-up's verifier.
  ASSERT_EQ(followed.status, 303) << followed.body.toStdString();
  const QString code = Redirect(followed).q(QStringLiteral("code"));
  ASSERT_FALSE(code.isEmpty()) << followed.header("Location").toStdString();
  const auto session = m_api->exchange(code, pkce.verifier);
  ASSERT_EQ(session.status, 200) << session.body.toStdString();
  const QJsonObject confirmed = session.json().value(QStringLiteral("user")).toObject();
  EXPECT_TRUE(confirmed.contains(QStringLiteral("email_confirmed_at")));
  EXPECT_TRUE(confirmed.value(QStringLiteral("user_metadata")).toObject().value(QStringLiteral("email_verified")).toBool());
  // The password set at sign-up works once the address is confirmed.
  EXPECT_EQ(m_api->signIn(QStringLiteral("hal@example.org"), QStringLiteral("secret-pass")).status, 200);

  // The link works once.
  const Redirect reused(m_api->browse(linkPath(sent.first())));
  // The reused link reports otp_expired in both the fragment and the query.
  EXPECT_EQ(reused.f(QStringLiteral("error_code")), QStringLiteral("otp_expired"));
  EXPECT_EQ(reused.q(QStringLiteral("error_code")), QStringLiteral("otp_expired"));

  // Signing up again with a confirmed address: a stand-in user with no identities, no mail.
  const auto duplicate = m_api->signUp(QStringLiteral("hal@example.org"), QStringLiteral("secret-pass"));
  ASSERT_EQ(duplicate.status, 200);
  EXPECT_TRUE(duplicate.json().value(QStringLiteral("identities")).toArray().isEmpty());
  EXPECT_NE(duplicate.json().value(QStringLiteral("id")), confirmed.value(QStringLiteral("id")));
  EXPECT_EQ(mails(*m_backend).size(), 1);
}

// Metadata updates merge key by key: a null value removes the key, a new key is added and
// untouched keys stay.
TEST_F(AuthFlow, UpdatingTheUserMergesMetadataChangesPasswordsAndConfirmsNewAddresses) {
  start();
  const auto session = m_api->signUp(QStringLiteral("ida@example.org"), QStringLiteral("secret-pass"),
                                     {{QStringLiteral("full_name"), QStringLiteral("Ida")},
                                      {QStringLiteral("language"), QStringLiteral("it")}});
  ASSERT_EQ(session.status, 200);
  const QByteArray token = accessToken(session);
  // A second session opened before the password change, used below to check which sessions survive
  // it.
  const auto other = m_api->signIn(QStringLiteral("ida@example.org"), QStringLiteral("secret-pass"));

  const auto merged = m_api->putUser(token, {{QStringLiteral("data"), QJsonObject{{QStringLiteral("language"), QJsonValue()},
                                                                                {QStringLiteral("theme"), QStringLiteral("dark")}}}});
  ASSERT_EQ(merged.status, 200) << merged.body.toStdString();
  const QJsonObject meta = merged.json().value(QStringLiteral("user_metadata")).toObject();
  EXPECT_EQ(meta.value(QStringLiteral("full_name")).toString(), QStringLiteral("Ida"));
  EXPECT_FALSE(meta.contains(QStringLiteral("language")));
  EXPECT_EQ(meta.value(QStringLiteral("theme")).toString(), QStringLiteral("dark"));

  // The current password, a three-character password and any change to app_metadata are each
  // refused before a valid change is made.
  EXPECT_EQ(errorCode(m_api->putUser(token, {{QStringLiteral("password"), QStringLiteral("secret-pass")}})),
            QStringLiteral("same_password"));
  EXPECT_EQ(errorCode(m_api->putUser(token, {{QStringLiteral("password"), QStringLiteral("123")}})),
            QStringLiteral("weak_password"));
  EXPECT_EQ(m_api->putUser(token, {{QStringLiteral("app_metadata"), QJsonObject{{QStringLiteral("role"), QStringLiteral("admin")}}}}).status,
            403);
  ASSERT_EQ(m_api->putUser(token, {{QStringLiteral("password"), QStringLiteral("new-secret")}}).status, 200);
  EXPECT_EQ(errorCode(m_api->signIn(QStringLiteral("ida@example.org"), QStringLiteral("secret-pass"))),
            QStringLiteral("invalid_credentials"));
  EXPECT_EQ(m_api->signIn(QStringLiteral("ida@example.org"), QStringLiteral("new-secret")).status, 200);
  // The other device is signed out by the password change; this one stays.
  EXPECT_EQ(m_api->refresh(refreshToken(other)).status, 400);
  EXPECT_EQ(m_api->user(token).status, 200);

  ASSERT_EQ(m_api->signUp(QStringLiteral("taken@example.org"), QStringLiteral("secret-pass")).status, 200);
  // The address differs from the registered one only in letter case and still counts as taken.
  EXPECT_EQ(errorCode(m_api->putUser(token, {{QStringLiteral("email"), QStringLiteral("Taken@example.org")}})),
            QStringLiteral("email_exists"));

  const auto change = m_api->putUser(token, {{QStringLiteral("email"), QStringLiteral("ida.new@example.org")}});
  ASSERT_EQ(change.status, 200) << change.body.toStdString();
  // Until confirmed, email keeps the old address and new_email holds the requested one.
  EXPECT_EQ(change.json().value(QStringLiteral("email")).toString(), QStringLiteral("ida@example.org"));
  EXPECT_EQ(change.json().value(QStringLiteral("new_email")).toString(), QStringLiteral("ida.new@example.org"));
  EXPECT_TRUE(change.json().contains(QStringLiteral("email_change_sent_at")));

  QList<QJsonObject> changeMails;
  // Only mails whose type starts with email_change count; the sign-up mails are skipped.
  for (const QJsonObject& m : mails(*m_backend))
    if (m.value(QStringLiteral("type")).toString().startsWith(QStringLiteral("email_change"))) changeMails.append(m);
  // Both mails must be followed: after the first the address is unchanged and the fragment has
  // only a message, and the second completes the change with an access token in the fragment.
  ASSERT_EQ(changeMails.size(), 2);
  const auto firstHalf = Redirect(m_api->browse(linkPath(changeMails[0])));
  EXPECT_FALSE(firstHalf.f(QStringLiteral("message")).isEmpty());
  EXPECT_EQ(m_api->user(token).json().value(QStringLiteral("email")).toString(), QStringLiteral("ida@example.org"));
  const auto secondHalf = Redirect(m_api->browse(linkPath(changeMails[1])));
  EXPECT_FALSE(secondHalf.f(QStringLiteral("access_token")).isEmpty());
  const QJsonObject after = m_api->user(token).json();
  EXPECT_EQ(after.value(QStringLiteral("email")).toString(), QStringLiteral("ida.new@example.org"));
  EXPECT_FALSE(after.contains(QStringLiteral("new_email")));
  // The profile row in public.profiles must follow the new auth address too.
  auto db = database(*m_backend);
  EXPECT_EQ(db->exec(QStringLiteral("select email from public.profiles where id = $1"), {after.value(QStringLiteral("id")).toString()})
                .text(0, 0),
            QStringLiteral("ida.new@example.org"));
}

// Recovery gives the same reply for known and unknown addresses and limits repeats for both, but
// mails only the registered account.
TEST_F(AuthFlow, RecoveryAlwaysAnswersTheSameAndMailsOnlyKnownAccounts) {
  start();
  ASSERT_EQ(m_api->signUp(QStringLiteral("jo@example.org"), QStringLiteral("secret-pass")).status, 200);
  const Pkce pkce;
  // Sends a recovery request for the address; PKCE fields are added only when a pair is given, so
  // nullptr sends the address alone.
  const auto recover = [this](const QString& email, const Pkce* p) {
    QJsonObject body{{QStringLiteral("email"), email}};
    if (p) {
      body.insert(QStringLiteral("code_challenge"), p->challenge());
      body.insert(QStringLiteral("code_challenge_method"), QStringLiteral("s256"));
    }
    return m_api->post(QStringLiteral("/auth/v1/recover?redirect_to=") +
                           QString::fromLatin1(QUrl::toPercentEncoding(kAppCallback)),
                       body);
  };
  const auto unknown = recover(QStringLiteral("nobody@example.org"), nullptr);
  EXPECT_EQ(unknown.status, 200);
  // The reply is exactly an empty JSON object, and the known address below must get a
  // byte-identical body.
  EXPECT_EQ(unknown.json(), QJsonObject{});
  const auto known = recover(QStringLiteral("JO@example.org"), &pkce);
  EXPECT_EQ(known.status, 200);
  EXPECT_EQ(known.body, unknown.body);
  EXPECT_EQ(errorCode(recover(QStringLiteral("not an address"), nullptr)), QStringLiteral("validation_failed"));
  // Too soon again: refused for known and unknown addresses alike.
  EXPECT_EQ(recover(QStringLiteral("jo@example.org"), nullptr).status, 429);
  // The repeat is refused for the unknown address as well, so the 429 gives no hint of which
  // address exists.
  EXPECT_EQ(recover(QStringLiteral("nobody@example.org"), nullptr).status, 429);

  const auto sent = mails(*m_backend);
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent.first().value(QStringLiteral("type")).toString(), QStringLiteral("recovery"));
  const QString code = Redirect(m_api->browse(linkPath(sent.first()))).q(QStringLiteral("code"));
  ASSERT_FALSE(code.isEmpty());
  // The code from the recovery link is exchanged with the verifier sent in the recovery request.
  const auto session = m_api->exchange(code, pkce.verifier);
  ASSERT_EQ(session.status, 200);
  EXPECT_EQ(m_api->putUser(accessToken(session), {{QStringLiteral("password"), QStringLiteral("recovered-pass")}}).status, 200);
  EXPECT_EQ(m_api->signIn(QStringLiteral("jo@example.org"), QStringLiteral("recovered-pass")).status, 200);

  // After 61 more seconds a new request for the same address is accepted again.
  m_api->advanceClock(61);
  EXPECT_EQ(recover(QStringLiteral("jo@example.org"), nullptr).status, 200);
}
