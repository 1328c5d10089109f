// The invitation error model: which failure becomes which code, the message each code shows,
// the send function's statuses, wait texts and the cooldowns failures leave behind.
#include <gtest/gtest.h>

#include <QDateTime>
#include <cmath>
#include <limits>

#include "clients/invite_errors.h"
#include "lib/backend/FunctionResponse.h"
#include "lib/util/Errors.h"

using namespace novaro;
using namespace novaro::clients;
using Code = InviteErrorCode;

namespace {

// One table row: the message, backend code and hint as UTF-8 literals, the code
// classifyInviteError must pick, and the wait it must put in retryAfterSeconds. Empty braces mean
// no wait is expected.
struct ClassifyCase {
  const char* message;
  const char* code;
  const char* hint;
  Code expected;
  std::optional<qint64> wait;
};

class ClassifyTest : public ::testing::TestWithParam<ClassifyCase> {};

// The three literals become QStrings before the call. Both the code and the wait are checked. The
// streamed code name makes a failing row readable in the output.
TEST_P(ClassifyTest, MessageCodeAndHintGiveTheCode) {
  const auto& c = GetParam();
  const InviteError error =
      classifyInviteError(QString::fromUtf8(c.message), QString::fromUtf8(c.code), QString::fromUtf8(c.hint));
  EXPECT_EQ(error.code, c.expected) << inviteErrorCodeName(error.code).toStdString();
  EXPECT_EQ(error.retryAfterSeconds, c.wait);
}

// The rows pin down the precedence. A known name found in the message decides first. In the row
// with two names, ACCOUNT_EXISTS comes after INVITE_EXPIRED in the text and still wins, so the
// order of checking decides, not the position in the text. The "retry after N seconds" hint is
// read without regard to case; a zero, a missing number or an empty hint give no wait. After the
// names come PT429, then PT401 and 42501, then network texts in several spellings. A bare 23505
// with no name stays Unknown.
INSTANTIATE_TEST_SUITE_P(
    Table, ClassifyTest,
    ::testing::Values(
        ClassifyCase{"ACCOUNT_EXISTS: use a direct invitation", "23505", "", Code::AccountExists, {}},
        ClassifyCase{"INVALID_EMAIL", "22023", "", Code::InvalidEmail, {}},
        ClassifyCase{"INVALID_SERVICE_TYPE", "22023", "", Code::InvalidServiceType, {}},
        ClassifyCase{"INVITATION_NOT_FOUND: no longer pending", "PT404", "", Code::InvitationNotFound, {}},
        ClassifyCase{"INVITE_NOT_FOUND: gone", "PT404", "", Code::InviteNotFound, {}},
        ClassifyCase{"INVITE_ALREADY_EXISTS", "23505", "", Code::InviteAlreadyExists, {}},
        ClassifyCase{"INVITE_EXPIRED", "PT410", "", Code::InviteExpired, {}},
        ClassifyCase{"INVITE_ALREADY_USED", "PT409", "", Code::InviteAlreadyUsed, {}},
        // A name in the message wins over the code and over later names in the list.
        ClassifyCase{"INVITE_EXPIRED and ACCOUNT_EXISTS", "PT429", "", Code::AccountExists, {}},
        ClassifyCase{"INVITE_NOT_FOUND", "42501", "", Code::InviteNotFound, {}},
        // Names are matched as written.
        ClassifyCase{"invite_not_found", "", "", Code::Unknown, {}},
        // RESEND_TOO_SOON reads its wait from the hint.
        ClassifyCase{"RESEND_TOO_SOON: wait", "PT429", "retry after 7200 seconds", Code::ResendTooSoon, 7200},
        ClassifyCase{"RESEND_TOO_SOON", "", "Retry After 5 Seconds", Code::ResendTooSoon, 5},
        ClassifyCase{"RESEND_TOO_SOON", "", "try later", Code::ResendTooSoon, {}},
        ClassifyCase{"RESEND_TOO_SOON", "", "retry after 0 seconds", Code::ResendTooSoon, {}},
        ClassifyCase{"RESEND_TOO_SOON", "", "", Code::ResendTooSoon, {}},
        // Too many address lookups: its own code, with the wait.
        ClassifyCase{"LOOKUP_LIMIT: too many address lookups", "PT429", "retry after 120 seconds", Code::LookupLimit, 120},
        // Any PT429 without a known name is a resend refusal.
        ClassifyCase{"slow down", "PT429", "please retry after 30 seconds", Code::ResendTooSoon, 30},
        ClassifyCase{"slow down", "PT429", "", Code::ResendTooSoon, {}},
        ClassifyCase{"caller must be authenticated", "PT401", "", Code::NotAuthenticated, {}},
        ClassifyCase{"Only professionals can invite clients", "42501", "", Code::Forbidden, {}},
        ClassifyCase{"Failed to fetch", "", "", Code::Network, {}},
        ClassifyCase{"Network request failed", "", "", Code::Network, {}},
        ClassifyCase{"NetworkError: connection refused", "", "", Code::Network, {}},
        ClassifyCase{"fetch failed", "", "", Code::Network, {}},
        ClassifyCase{"Request timeout", "", "", Code::Network, {}},
        ClassifyCase{"the call timed out", "", "", Code::Network, {}},
        ClassifyCase{"TIME OUT", "", "", Code::Network, {}},
        ClassifyCase{"timedout", "", "", Code::Network, {}},
        ClassifyCase{"duplicate key value", "23505", "", Code::Unknown, {}},
        ClassifyCase{"", "", "", Code::Unknown, {}}));

// classifyInviteException is fed both exception objects and exception_ptr values. A BackendError
// contributes its code and hint to the same rules as the table: PT429 with RESEND_TOO_SOON and a
// 7200-second hint gives ResendTooSoon with 7200. The 42501 case carries only "permission denied",
// so the code alone gives Forbidden. A std::runtime_error contributes only its message. A thrown
// int and a null exception_ptr both end as Unknown.
TEST(ClassifyExceptionTest, BackendFailuresContributeCodeAndHint) {
  const BackendError throttled(429, QStringLiteral("PT429"), QStringLiteral("RESEND_TOO_SOON: later"),
                               QStringLiteral("retry after 7200 seconds"));
  // InviteError is compared whole here, so the code and the wait must both match.
  EXPECT_EQ(classifyInviteException(throttled), (InviteError{Code::ResendTooSoon, 7200}));
  const BackendError forbidden(403, QStringLiteral("42501"), QStringLiteral("permission denied"));
  EXPECT_EQ(classifyInviteException(forbidden).code, Code::Forbidden);
  const std::runtime_error plain("Network request failed");
  EXPECT_EQ(classifyInviteException(plain).code, Code::Network);
  EXPECT_EQ(classifyInviteException(std::make_exception_ptr(42)).code, Code::Unknown);
  EXPECT_EQ(classifyInviteException(std::exception_ptr()).code, Code::Unknown);
}

// The name becomes the gtest parameter name. Body and retryAfter are raw bytes, as they would
// arrive in the HTTP answer and its Retry-After header.
struct SendCase {
  const char* name;
  int status;
  const char* body;
  const char* retryAfter;
  Code expected;
  std::optional<qint64> wait;
};

class SendStatusTest : public ::testing::TestWithParam<SendCase> {};

// The fallback is what classifySendStatus returns for statuses it does not map. Network is chosen
// here so that the last row can tell the fallback apart from a mapped code.
TEST_P(SendStatusTest, StatusAndBodyGiveTheCode) {
  const auto& c = GetParam();
  const InviteError fallback{Code::Network, std::nullopt};
  const InviteError error = classifySendStatus(c.status, QByteArray(c.body), QByteArray(c.retryAfter), fallback);
  EXPECT_EQ(error.code, c.expected) << inviteErrorCodeName(error.code).toStdString();
  EXPECT_EQ(error.retryAfterSeconds, c.wait);
}

// For 429, a body reason of INVITE_SEND_LIMIT gives InviteSendLimit with no wait, even though the
// body and header both say 30. Otherwise the result is SendThrottled. The wait comes from the
// body's retryAfterSeconds first, then from the header, and each is rounded up: 12.2 becomes 13
// and 1.5 becomes 2. Zero, a negative number, a date-form header, a non-JSON body or an empty
// object give no wait. Statuses 401, 404, 409 and 410 map to fixed codes whatever the body holds.
// A 500 returns the fallback even when the body names a reason.
INSTANTIATE_TEST_SUITE_P(
    Table, SendStatusTest,
    ::testing::Values(
        SendCase{"limit", 429, R"({"reason":"INVITE_SEND_LIMIT","retryAfterSeconds":30})", "30", Code::InviteSendLimit, {}},
        SendCase{"bodyWait", 429, R"({"retryAfterSeconds":125})", "", Code::SendThrottled, 125},
        SendCase{"bodyWaitRoundedUp", 429, R"({"retryAfterSeconds":12.2})", "", Code::SendThrottled, 13},
        SendCase{"bodyWinsOverHeader", 429, R"({"retryAfterSeconds":125})", "60", Code::SendThrottled, 125},
        SendCase{"headerWait", 429, R"({"error":"slow"})", "61", Code::SendThrottled, 61},
        SendCase{"headerRoundedUp", 429, "", "1.5", Code::SendThrottled, 2},
        SendCase{"headerNotANumber", 429, "", "Wed, 21 Oct 2026 07:28:00 GMT", Code::SendThrottled, {}},
        SendCase{"zeroIsNoWait", 429, R"({"retryAfterSeconds":0})", "", Code::SendThrottled, {}},
        SendCase{"negativeIsNoWait", 429, "", "-5", Code::SendThrottled, {}},
        SendCase{"bodyNotJson", 429, "<html>busy</html>", "", Code::SendThrottled, {}},
        SendCase{"neither", 429, "{}", "", Code::SendThrottled, {}},
        SendCase{"unauthenticated", 401, "{}", "", Code::NotAuthenticated, {}},
        SendCase{"notFound", 404, "{}", "", Code::InviteNotFound, {}},
        SendCase{"used", 409, "{}", "", Code::InviteAlreadyUsed, {}},
        SendCase{"expired", 410, "{}", "", Code::InviteExpired, {}},
        SendCase{"otherStatusFallsBack", 500, R"({"reason":"INVITE_SEND_LIMIT"})", "", Code::Network, {}}),
    [](const auto& param) { return std::string(param.param.name); });

// One row gives the code and wait passed to inviteErrorMessage, the translation key it must
// return, and the text expected under the "time" parameter.
struct MessageCase {
  Code code;
  std::optional<qint64> wait;
  const char* key;
  const char* time;  // expected "time" parameter, or null for none
};

class MessageTest : public ::testing::TestWithParam<MessageCase> {};

// A message without a time must carry no parameters at all, not merely no "time" entry.
TEST_P(MessageTest, EachCodeHasItsMessage) {
  const auto& c = GetParam();
  const MessageRef message = inviteErrorMessage({c.code, c.wait});
  EXPECT_EQ(message.key, QString::fromLatin1(c.key));
  if (c.time) {
    EXPECT_EQ(message.params.value(QStringLiteral("time")).toString(), QString::fromLatin1(c.time));
  } else {
    EXPECT_TRUE(message.params.isEmpty());
  }
}

// A usable wait switches ResendTooSoon, SendThrottled and LookupLimit to their "...In" key, with
// the time written by formatWait: 7200 gives "2 h", 125 gives "3 min" and 120 gives "2 min". A
// wait of 0 keeps the plain key. InvalidServiceType, Forbidden and Unknown share the generic key,
// and NotAuthenticated shows the session-expired text.
INSTANTIATE_TEST_SUITE_P(
    Table, MessageTest,
    ::testing::Values(MessageCase{Code::AccountExists, {}, "invites.errors.accountExists", nullptr},
                      MessageCase{Code::InvalidEmail, {}, "invites.errors.invalidEmail", nullptr},
                      MessageCase{Code::InvalidServiceType, {}, "invites.errors.generic", nullptr},
                      MessageCase{Code::ResendTooSoon, {}, "invites.errors.resendTooSoon", nullptr},
                      MessageCase{Code::ResendTooSoon, 7200, "invites.errors.resendTooSoonIn", "2 h"},
                      MessageCase{Code::ResendTooSoon, 0, "invites.errors.resendTooSoon", nullptr},
                      MessageCase{Code::InvitationNotFound, {}, "invites.errors.invitationNotFound", nullptr},
                      MessageCase{Code::InviteNotFound, {}, "invites.errors.inviteNotFound", nullptr},
                      MessageCase{Code::InviteAlreadyExists, {}, "invites.errors.inviteAlreadyExists", nullptr},
                      MessageCase{Code::InviteExpired, {}, "invites.errors.expired", nullptr},
                      MessageCase{Code::InviteAlreadyUsed, {}, "invites.errors.alreadyUsed", nullptr},
                      MessageCase{Code::Forbidden, {}, "invites.errors.generic", nullptr},
                      MessageCase{Code::NotAuthenticated, {}, "invites.errors.sessionExpired", nullptr},
                      MessageCase{Code::SendThrottled, {}, "invites.errors.sendCooldown", nullptr},
                      MessageCase{Code::SendThrottled, 125, "invites.errors.sendCooldownIn", "3 min"},
                      MessageCase{Code::InviteSendLimit, {}, "invites.errors.sendLimit", nullptr},
                      MessageCase{Code::LookupLimit, {}, "invites.errors.lookupLimit", nullptr},
                      MessageCase{Code::LookupLimit, 120, "invites.errors.lookupLimitIn", "2 min"},
                      MessageCase{Code::Network, {}, "invites.errors.network", nullptr},
                      MessageCase{Code::Unknown, {}, "invites.errors.generic", nullptr}));

// One row gives a wait in seconds, possibly fractional or non-finite, and the exact text
// formatWait must produce.
struct WaitCase {
  double seconds;
  const char* text;
};

class FormatWaitTest : public ::testing::TestWithParam<WaitCase> {};

// The unit is picked from the raw value: below 60 it is seconds, below 3600 minutes, otherwise
// hours. The value is then rounded up in that unit. So 59.2 gives "60 s" rather than "1 min",
// 125/60 = 2.08 gives "3 min", and 3599 gives "60 min". Zero, negative, NaN and infinite inputs
// all give "1 s", so the text never shows a zero wait.
TEST_P(FormatWaitTest, RoundsUpToTheUnit) {
  EXPECT_EQ(formatWait(GetParam().seconds), QString::fromLatin1(GetParam().text)) << GetParam().seconds;
}

INSTANTIATE_TEST_SUITE_P(
    Boundaries, FormatWaitTest,
    ::testing::Values(WaitCase{0, "1 s"}, WaitCase{-3, "1 s"}, WaitCase{std::numeric_limits<double>::quiet_NaN(), "1 s"},
                      WaitCase{std::numeric_limits<double>::infinity(), "1 s"}, WaitCase{0.2, "1 s"},
                      WaitCase{1, "1 s"}, WaitCase{59, "59 s"}, WaitCase{59.2, "60 s"}, WaitCase{60, "1 min"},
                      WaitCase{61, "2 min"}, WaitCase{125, "3 min"}, WaitCase{3599, "60 min"}, WaitCase{3600, "1 h"},
                      WaitCase{3601, "2 h"}, WaitCase{7200, "2 h"}, WaitCase{86400, "24 h"}));

// The result is an absolute time in milliseconds: now plus the wait times 1000. Without a wait, or
// with a wait of 0, the default is 300 s for SendThrottled and 86'400 s for ResendTooSoon. The
// other codes listed give no cooldown even with a 60-second wait.
TEST(FailureCooldownTest, OnlyThrottlingCodesBlockTheId) {
  const qint64 now = 1'000'000;
  EXPECT_EQ(failureCooldownUntil({Code::SendThrottled, 125}, now), now + 125'000);
  EXPECT_EQ(failureCooldownUntil({Code::SendThrottled, std::nullopt}, now), now + 300'000);
  EXPECT_EQ(failureCooldownUntil({Code::ResendTooSoon, 7200}, now), now + 7'200'000);
  EXPECT_EQ(failureCooldownUntil({Code::ResendTooSoon, std::nullopt}, now), now + 86'400'000);
  EXPECT_EQ(failureCooldownUntil({Code::ResendTooSoon, 0}, now), now + 86'400'000);
  for (Code code : {Code::InviteSendLimit, Code::Network, Code::Unknown, Code::InviteExpired, Code::Forbidden})
    EXPECT_EQ(failureCooldownUntil({code, 60}, now), std::nullopt) << inviteErrorCodeName(code).toStdString();
}

// The deadline is in milliseconds and may be absent. The result is (until - now) / 1000, rounded
// up and clamped at 0: 12'001 gives 2.001, which becomes 3. Absent, NaN and infinite deadlines
// give 0.
TEST(SecondsUntilTest, RoundsUpAndNeverGoesBelowZero) {
  const qint64 now = 10'000;
  EXPECT_EQ(secondsUntil(std::nullopt, now), 0);
  EXPECT_EQ(secondsUntil(std::numeric_limits<double>::quiet_NaN(), now), 0);
  EXPECT_EQ(secondsUntil(std::numeric_limits<double>::infinity(), now), 0);
  EXPECT_EQ(secondsUntil(5'000.0, now), 0);
  EXPECT_EQ(secondsUntil(10'000.0, now), 0);
  EXPECT_EQ(secondsUntil(10'001.0, now), 1);
  EXPECT_EQ(secondsUntil(12'000.0, now), 2);
  EXPECT_EQ(secondsUntil(12'001.0, now), 3);
}

// The part before the first "-" or "_" is lower-cased and kept only when it is en, es or it; any
// other language gives an empty string. "-es" shows that an empty first part is rejected rather
// than the next one being read.
TEST(InviteLocaleTest, OnlyTheThreeInterfaceLanguagesAreSent) {
  const std::pair<const char*, const char*> cases[] = {
      {"en", "en"}, {"es-ES", "es"}, {"it_IT", "it"}, {"IT", "it"}, {"EN-gb", "en"},
      {"pt-BR", ""}, {"fr", ""},     {"", ""},        {"-es", ""},
  };
  for (const auto& [language, locale] : cases)
    EXPECT_EQ(inviteLocale(QString::fromLatin1(language)), QString::fromLatin1(locale)) << language;
}

// Fractions of any length are cut to milliseconds: .123456 adds 123 and .5 adds 500. An offset is
// applied, so 10:30 at +01:00 is the same instant as 09:30Z. isoFromMs always writes three
// fraction digits and a Z, and its output parses back to the same milliseconds. Unreadable and
// empty strings give nullopt.
TEST(IsoTimeTest, ServerTimesWithMicrosecondsAndZonesParse) {
  const qint64 expected = 1'767'605'400'000;  // 2026-01-05T09:30:00Z
  EXPECT_EQ(parseIsoMs(QStringLiteral("2026-01-05T09:30:00Z")), expected);
  EXPECT_EQ(parseIsoMs(QStringLiteral("2026-01-05T09:30:00.123456+00:00")), expected + 123);
  EXPECT_EQ(parseIsoMs(QStringLiteral("2026-01-05T10:30:00.5+01:00")), expected + 500);
  EXPECT_EQ(parseIsoMs(isoFromMs(expected + 7)), expected + 7);
  EXPECT_EQ(isoFromMs(expected), QStringLiteral("2026-01-05T09:30:00.000Z"));
  EXPECT_EQ(parseIsoMs(QStringLiteral("yesterday")), std::nullopt);
  EXPECT_EQ(parseIsoMs(QString()), std::nullopt);
}

// isoFromMs must match Qt's own UTC ISODateWithMs text exactly. This covers times before the epoch
// and before year 1, and the edge where the year gains a fifth digit, so any change to the
// formatter has to keep Qt's output in those ranges.
TEST(IsoTimeTest, WrittenLikeQtWritesThem) {
  const qint64 day = 86'400'000;
  const qint64 cases[] = {0,
                          1,
                          -1,  // a millisecond before the epoch
                          -day,
                          951'782'400'000,              // 2000-02-29
                          1'767'605'400'123,            // 2026-01-05T09:30:00.123
                          253'402'300'799'999,          // the last moment of 9999
                          253'402'300'800'000,          // year 10000: Qt's own writing
                          -62'135'596'800'000 - day};   // before year 1
  for (const qint64 ms : cases) {
    EXPECT_EQ(isoFromMs(ms), QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs)) << ms;
  }
}

}  // namespace
