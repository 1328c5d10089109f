/*
 * Checks how failed HTTP responses from the REST, auth and storage services become error objects
 * carrying a status, code, message, hint and details, and which auth statuses are worth retrying.
 * Each service reports errors in its own JSON shape, so each has its own mapper in error_mapping.
 * When the REST body is not JSON, or no reply arrived at all, the error is built from the status
 * or the network error text alone.
 */
#include <gtest/gtest.h>

#include "lib/backend/ErrorMapping.h"

using namespace novaro::backend;

namespace {

// Builds a response with only status, body and headers set, leaving networkError empty as for a
// reply the server did send.
HttpResponse answer(int status, const char* body, HeaderList headers = {}) {
  HttpResponse response;
  response.status = status;
  response.body = QByteArray(body);
  response.headers = std::move(headers);
  return response;
}

}  // namespace

TEST(ErrorMapping, RestErrorsKeepCodeMessageHintDetails) {
  const auto error = error_mapping::fromRest(answer(
      400, R"({"code":"P0001","message":"Plan limit reached","details":"max 5 per week","hint":"upgrade"})"));
  EXPECT_EQ(error.status(), 400);
  EXPECT_EQ(error.code(), QStringLiteral("P0001"));
  EXPECT_EQ(error.message(), QStringLiteral("Plan limit reached"));
  EXPECT_EQ(error.hint(), QStringLiteral("upgrade"));
  // details is kept as a JSON value, so a string comes back through toString and a JSON null stays
  // null, as the next case shows.
  EXPECT_EQ(error.details().toString(), QStringLiteral("max 5 per week"));

  // A JSON null hint becomes an empty string, while a null details value is kept as null.
  const auto nulls = error_mapping::fromRest(answer(406, R"({"code":"PGRST116","details":null,"hint":null,"message":"Cannot coerce"})"));
  EXPECT_EQ(nulls.code(), QStringLiteral("PGRST116"));
  EXPECT_TRUE(nulls.hint().isEmpty());
  EXPECT_TRUE(nulls.details().isNull());

  // An HTML body from a proxy has no code, so the message is built from the status alone.
  const auto gateway = error_mapping::fromRest(answer(502, "<html>Bad gateway</html>"));
  EXPECT_EQ(gateway.status(), 502);
  EXPECT_TRUE(gateway.code().isEmpty());
  EXPECT_EQ(gateway.message(), QStringLiteral("Request failed with status 502"));

  // A transport failure has no HTTP status; status 0 and the "NetworkError: " prefix mark errors
  // where no reply arrived.
  HttpResponse offline;
  offline.networkError = QStringLiteral("Connection refused");
  const auto network = error_mapping::fromRest(offline);
  EXPECT_EQ(network.status(), 0);
  EXPECT_EQ(network.message(), QStringLiteral("NetworkError: Connection refused"));
}

TEST(ErrorMapping, AuthErrorsInEveryShape) {
  struct Case {
    const char* name;
    HttpResponse response;
    QString code;
    QString message;
  };
  // The auth service answers in several shapes: code and message with a dated API version header,
  // a numeric code with the name in error_code and the text in msg, OAuth error and
  // error_description, and a code given only in the x-sb-error-code header; all must yield the
  // same code and message fields.
  const QList<Case> cases = {
      {"dated API version", answer(400, R"({"code":"invalid_credentials","message":"Invalid login credentials"})",
                                   {{"X-Supabase-Api-Version", "2024-01-01"}}),
       QStringLiteral("invalid_credentials"), QStringLiteral("Invalid login credentials")},
      {"legacy numeric code", answer(400, R"({"code":400,"error_code":"email_not_confirmed","msg":"Email not confirmed"})"),
       QStringLiteral("email_not_confirmed"), QStringLiteral("Email not confirmed")},
      {"OAuth shape", answer(400, R"({"error":"invalid_request","error_description":"refresh_token required"})"),
       QStringLiteral("invalid_request"), QStringLiteral("refresh_token required")},
      {"code only in the header", answer(429, R"({"message":"Request rate limit reached"})", {{"x-sb-error-code", "over_request_rate_limit"}}),
       QStringLiteral("over_request_rate_limit"), QStringLiteral("Request rate limit reached")},
      {"weak password", answer(422, R"({"code":"weak_password","message":"Password should be at least 6 characters.","weak_password":{"reasons":["length"]}})",
                               {{"X-Supabase-Api-Version", "2024-01-01"}}),
       QStringLiteral("weak_password"), QStringLiteral("Password should be at least 6 characters.")},
  };
  // The HTTP status is passed through unchanged in every shape, including 429 and 422.
  for (const Case& c : cases) {
    const auto error = error_mapping::fromAuth(c.response);
    EXPECT_EQ(error.status(), c.response.status) << c.name;
    EXPECT_EQ(error.code(), c.code) << c.name;
    EXPECT_EQ(error.message(), c.message) << c.name;
  }
}

TEST(ErrorMapping, StorageNamesTheRealStatusInTheBody) {
  const auto error = error_mapping::fromStorage(
      answer(400, R"({"statusCode":"409","code":"KeyAlreadyExists","error":"Duplicate","message":"The resource already exists"})"));
  // Storage bodies carry their own statusCode as a string; when it parses as a number it replaces
  // the HTTP status, so 400 becomes 409.
  EXPECT_EQ(error.status(), 409);
  EXPECT_EQ(error.code(), QStringLiteral("KeyAlreadyExists"));
  EXPECT_EQ(error.message(), QStringLiteral("The resource already exists"));
  // When statusCode does not parse, the HTTP status 500 is kept, and with no code field the error
  // field supplies the code.
  const auto bare = error_mapping::fromStorage(answer(500, R"({"statusCode":"abc","error":"internal","message":"boom"})"));
  EXPECT_EQ(bare.status(), 500);
  EXPECT_EQ(bare.code(), QStringLiteral("internal"));
}

TEST(ErrorMapping, RetryableAuthStatuses) {
  // Status 0 for no reply, 500, 502 to 504 and 520 to 530 are retried; 505, 519 and 531 are
  // checked as just outside those ranges, and client errors including 429 are not retried.
  for (int status : {0, 500, 502, 503, 504, 520, 530}) EXPECT_TRUE(error_mapping::isRetryableAuthStatus(status)) << status;
  for (int status : {400, 401, 403, 404, 422, 429, 505, 519, 531}) EXPECT_FALSE(error_mapping::isRetryableAuthStatus(status)) << status;
}
