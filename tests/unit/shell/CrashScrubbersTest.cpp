// What crash reports may carry: the four redaction patterns, deep redaction's depth and
// cycle rules, and the event and breadcrumb reductions.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QObject>

#include "shell/crash_scrubbers.h"

using namespace novaro::shell;

namespace {

const QString kJwt = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NSJ9.c2lnbmF0dXJlLXBhcnQ");

TEST(RedactText, EachPatternEveryOccurrence) {
  struct Case {
    QString in;
    QString out;
  };
  const Case cases[] = {
      {QStringLiteral("token ") + kJwt + QStringLiteral(" and ") + kJwt, QStringLiteral("token [redacted] and [redacted]")},
      {QStringLiteral("key=sb_publishable_AbCdEf12_34"), QStringLiteral("key=[redacted]")},
      {QStringLiteral("sb_secret_0123456789abcdef"), QStringLiteral("[redacted]")},
      {QStringLiteral("sb_secret_short"), QStringLiteral("sb_secret_short")},
      {QStringLiteral("Authorization: Bearer abc.def-123"), QStringLiteral("Authorization: [redacted]")},
      {QStringLiteral("authorization: basic dXNlcjpwYXNz"), QStringLiteral("authorization: [redacted]")},
      {QStringLiteral("Bearer abc"), QStringLiteral("Bearer abc")},
      {QStringLiteral("mail ana.ruiz+gym@mail.example.org now"), QStringLiteral("mail [redacted] now")},
      {QStringLiteral("user@localhost"), QStringLiteral("user@localhost")},
      {QStringLiteral("nothing secret here"), QStringLiteral("nothing secret here")},
      // The token inside a header value goes first, so the header rule sees no value left.
      {QStringLiteral("Bearer ") + kJwt, QStringLiteral("Bearer [redacted]")},
      // Refresh tokens and one-time codes are not JWTs but sign in just as well.
      {QStringLiteral(R"({"refresh_token":"v1.Qm9vZ2llX3R","expires_in":3600})"),
       QStringLiteral(R"({"refresh_token":"[redacted]","expires_in":3600})")},
      {QStringLiteral("grant_type=refresh_token&refresh_token=abc123XYZ&x=1"),
       QStringLiteral("grant_type=refresh_token&refresh_token=[redacted]&x=1")},
      {QStringLiteral("refreshToken: 9f8e7d6c5b4a"), QStringLiteral("refreshToken: [redacted]")},
      {QStringLiteral("novaro://auth/callback?code=4b1d-77aa&state=s1"),
       QStringLiteral("novaro://auth/callback?code=[redacted]&state=s1")},
      {QStringLiteral("opened ?auth_code=QWERTY#x"), QStringLiteral("opened ?auth_code=[redacted]#x")},
      {QStringLiteral("exit code 3, zip code"), QStringLiteral("exit code 3, zip code")},
  };
  for (const Case& c : cases) EXPECT_EQ(redactText(c.in), c.out) << c.in.toStdString();
}

QJsonObject nest(int levels) {
  QJsonObject leaf{{QStringLiteral("email"), QStringLiteral("a@b.co")}};
  for (int i = 0; i < levels; ++i) leaf = QJsonObject{{QStringLiteral("n"), leaf}};
  return leaf;
}

TEST(DeepRedact, ObjectsFromDepthSixBecomeRedacted) {
  // extra -> n(1) -> n(2) ... the object at depth 6 is replaced whole.
  const QJsonValue out = deepRedact(QJsonValue(nest(7)));
  QJsonValue cursor = out;
  for (int depth = 0; depth < 6; ++depth) {
    ASSERT_TRUE(cursor.isObject()) << depth;
    cursor = cursor.toObject().value(QStringLiteral("n"));
  }
  EXPECT_EQ(cursor, QJsonValue(kRedacted));

  // Shallow enough: kept, with its texts redacted.
  const QJsonValue shallow = deepRedact(QJsonValue(nest(3)));
  EXPECT_EQ(shallow[QStringLiteral("n")][QStringLiteral("n")][QStringLiteral("n")][QStringLiteral("email")],
            QJsonValue(kRedacted));
}

TEST(DeepRedact, ScalarsStayAndArraysCountAsContainers) {
  const QJsonArray input{1, true, QJsonValue(), QStringLiteral("x@y.io"), QJsonArray{QJsonArray{2}}};
  const QJsonArray out = deepRedact(QJsonValue(input)).toArray();
  EXPECT_EQ(out.at(0), QJsonValue(1));
  EXPECT_EQ(out.at(1), QJsonValue(true));
  EXPECT_TRUE(out.at(2).isNull());
  EXPECT_EQ(out.at(3), QJsonValue(kRedacted));
  EXPECT_EQ(out.at(4), QJsonValue(QJsonArray{QJsonArray{2}}));
}

TEST(DeepRedact, AnObjectThatRefersToItselfEndsWithoutLooping) {
  QObject node;
  node.setProperty("self", QVariant::fromValue(&node));
  node.setProperty("token", QStringLiteral("Bearer abcdefgh"));
  QObject other;
  other.setProperty("back", QVariant::fromValue(&node));
  node.setProperty("other", QVariant::fromValue(&other));

  const QVariantMap out = deepRedact(QVariant::fromValue(&node)).toMap();
  EXPECT_EQ(out.value(QStringLiteral("self")).toString(), kRedacted);
  EXPECT_EQ(out.value(QStringLiteral("token")).toString(), kRedacted);
  EXPECT_EQ(out.value(QStringLiteral("other")).toMap().value(QStringLiteral("back")).toString(), kRedacted);
}

TEST(DeepRedact, VariantContainersFollowTheDepthRule) {
  QVariant value = QVariantMap{{QStringLiteral("mail"), QStringLiteral("z@z.de")}};
  for (int i = 0; i < 6; ++i) value = QVariantList{value};
  QVariant cursor = deepRedact(value);
  for (int depth = 0; depth < 6; ++depth) cursor = cursor.toList().value(0);
  EXPECT_EQ(cursor.toString(), kRedacted);
}

TEST(ScrubEvent, ReducesRequestUserAndRedactsEverywhere) {
  const QJsonObject event = QJsonDocument::fromJson(QStringLiteral(R"({
    "message": "failed for ana@example.org",
    "user": {"id": "u1", "email": "ana@example.org", "ip_address": "1.2.3.4"},
    "request": {"url": "https://api.example.org/rest/v1/x?access_token=%1&a=1#frag",
                "method": "GET", "headers": {"Authorization": "Bearer abcdefgh"},
                "cookies": "c=1", "data": "{}", "query_string": "a=1"},
    "exception": {"values": [{"type": "Error", "value": "JWT %1 expired"}]},
    "extra": {"k": "sb_secret_0123456789"},
    "contexts": {"app": {"note": "Basic dXNlcjpwYXNz"}},
    "breadcrumbs": {"values": [{"category": "fetch", "data": {"url": "https://h/p?q=1", "body": "x"}}]}
  })").arg(kJwt).toUtf8()).object();

  const QJsonObject out = scrubEvent(event);
  EXPECT_EQ(out.value(QStringLiteral("message")).toString(), QStringLiteral("failed for [redacted]"));
  EXPECT_EQ(out.value(QStringLiteral("user")).toObject(), (QJsonObject{{QStringLiteral("id"), QStringLiteral("u1")}}));
  EXPECT_EQ(out.value(QStringLiteral("request")).toObject(),
            (QJsonObject{{QStringLiteral("url"), QStringLiteral("https://api.example.org/rest/v1/x")},
                         {QStringLiteral("method"), QStringLiteral("GET")}}));
  EXPECT_EQ(out[QStringLiteral("exception")][QStringLiteral("values")][0][QStringLiteral("value")],
            QJsonValue(QStringLiteral("JWT [redacted] expired")));
  EXPECT_EQ(out[QStringLiteral("extra")][QStringLiteral("k")], QJsonValue(kRedacted));
  EXPECT_EQ(out[QStringLiteral("contexts")][QStringLiteral("app")][QStringLiteral("note")], QJsonValue(kRedacted));
  const QJsonObject crumbData = out[QStringLiteral("breadcrumbs")][QStringLiteral("values")][0][QStringLiteral("data")].toObject();
  EXPECT_EQ(crumbData, (QJsonObject{{QStringLiteral("url"), QStringLiteral("https://h/p")}}));
}

TEST(ScrubEvent, MissingPartsStayMissingAndAUserWithoutIdIsEmpty) {
  const QJsonObject out = scrubEvent(QJsonObject{
      {QStringLiteral("user"), QJsonObject{{QStringLiteral("email"), QStringLiteral("a@b.co")}}},
      {QStringLiteral("request"), QJsonObject{{QStringLiteral("headers"), QJsonObject()}}}});
  EXPECT_EQ(out.value(QStringLiteral("user")).toObject(), QJsonObject());
  EXPECT_EQ(out.value(QStringLiteral("request")).toObject(), QJsonObject());
  EXPECT_FALSE(out.contains(QStringLiteral("extra")));
  EXPECT_FALSE(out.contains(QStringLiteral("message")));
}

TEST(ScrubUrl, TokenInTheQueryIsRedactedAndTheQueryDropped) {
  EXPECT_EQ(scrubUrl(QStringLiteral("https://h/a?token=") + kJwt), QStringLiteral("https://h/a"));
  // A token in the path survives the cut only as "[redacted]".
  EXPECT_EQ(scrubUrl(QStringLiteral("https://h/") + kJwt + QStringLiteral("/x#y")), QStringLiteral("https://h/[redacted]/x"));
}

TEST(ScrubBreadcrumb, HttpKindsLoseBodiesOthersKeepTheirData) {
  struct Case {
    const char* category;
    const char* type;
    bool http;
  };
  const Case cases[] = {{"fetch", "", true}, {"xhr", "", true}, {"http", "", true},
                        {"navigation", "http", true}, {"ui.click", "default", false}};
  for (const Case& c : cases) {
    const QJsonObject crumb{
        {QStringLiteral("category"), QString::fromLatin1(c.category)},
        {QStringLiteral("type"), QString::fromLatin1(c.type)},
        {QStringLiteral("message"), QStringLiteral("to ana@example.org")},
        {QStringLiteral("data"), QJsonObject{{QStringLiteral("url"), QStringLiteral("https://h/p?x=1")},
                                             {QStringLiteral("body"), QStringLiteral("b")},
                                             {QStringLiteral("request_body"), QStringLiteral("b")},
                                             {QStringLiteral("response_body"), QStringLiteral("b")},
                                             {QStringLiteral("requestBody"), QStringLiteral("b")},
                                             {QStringLiteral("responseBody"), QStringLiteral("b")},
                                             {QStringLiteral("status_code"), 200}}}};
    const QJsonObject out = scrubBreadcrumb(crumb);
    EXPECT_EQ(out.value(QStringLiteral("message")).toString(), QStringLiteral("to [redacted]")) << c.category;
    const QJsonObject data = out.value(QStringLiteral("data")).toObject();
    EXPECT_EQ(data.size(), c.http ? 2 : 7) << c.category;
    EXPECT_EQ(data.value(QStringLiteral("url")).toString(),
              c.http ? QStringLiteral("https://h/p") : QStringLiteral("https://h/p?x=1"))
        << c.category;
  }
}

}  // namespace

#include <cstdio>
#include <unistd.h>

#include "lib/util/Logging.h"

namespace {

// What the console shows for one log line, with the application's handler installed.
QString consoleLine(const char* message) {
  std::fflush(stderr);
  const int saved = ::dup(2);
  std::FILE* capture = std::tmpfile();
  ::dup2(::fileno(capture), 2);
  qCInfo(novaro::log::auth).noquote() << message;
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  std::rewind(capture);
  char buffer[512] = {};
  const size_t n = std::fread(buffer, 1, sizeof buffer - 1, capture);
  std::fclose(capture);
  return QString::fromUtf8(buffer, static_cast<qsizetype>(n));
}

TEST(ConsoleLog, RedactsTheSameSecretsAsCrashReports) {
  novaro::log::installLogHandler(&redactText);
  const QString line = consoleLine("refresh failed: refresh_token=abc123XYZ for ana@mail.example.org");
  qInstallMessageHandler(nullptr);
  EXPECT_EQ(line, QStringLiteral("[auth] refresh failed: refresh_token=[redacted] for [redacted]\n"));
}

}  // namespace
