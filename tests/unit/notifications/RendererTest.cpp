/*
 * Checks the title and body renderNotification gives per type and language, and the client route
 * notificationTarget builds from a payload. Cases are tables of raw JSON payload text. Translators
 * share one catalogue set. Unknown or empty types yield no rendering and no route.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <memory>

#include "i18n/Catalogues.h"
#include "i18n/FixedTranslator.h"
#include "notifications/notification_renderer.h"

using namespace novaro::notifications;
using novaro::i18n::Catalogues;
using novaro::i18n::FixedTranslator;

namespace {

// Text that does not parse to a JSON object yields an empty object, which is how an empty payload
// is expressed.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

FixedTranslator translator(const char* language) {
  // The static shared pointer loads the catalogues once, and every translator built in any test
  // reuses them.
  static auto catalogues = std::make_shared<Catalogues>();
  return FixedTranslator(catalogues, QString::fromLatin1(language));
}

struct RenderCase {
  const char* name;
  const char* language;
  const char* type;
  const char* data;
  const char* title;  // nullptr: not rendered
  const char* body;
};

class RenderNotification : public ::testing::TestWithParam<RenderCase> {};

// A null title means the type must not render, so the test only checks for an empty result and
// stops.
TEST_P(RenderNotification, GivesTitleAndBody) {
  const RenderCase& c = GetParam();
  const auto rendered = renderNotification(QString::fromLatin1(c.type), json(c.data), translator(c.language));
  if (!c.title) {
    EXPECT_FALSE(rendered.has_value());
    return;
  }
  ASSERT_TRUE(rendered.has_value());
  EXPECT_EQ(rendered->title.toStdString(), c.title);
  EXPECT_EQ(rendered->body.toStdString(), c.body);
}

// A whitespace-only name falls back to "A client", and a number 42 is printed as text. Weekday 1
// with a dayName renders as "Push · Monday", and weekday "3" given as text still means Wednesday.
// Weekday 7 or no day becomes "a day". A fractional weekday is ignored in favour of dayName. A
// dayName that is itself a weekday name is dropped for the weekday. Fractions and booleans in the
// weekly report print as 2.5 and true.
INSTANTIATE_TEST_SUITE_P(
    Types, RenderNotification,
    ::testing::Values(
        RenderCase{"AcceptedInvite", "en", "client_accepted_invite", R"({"clientName":"Ana"})", "New client",
                   "Ana accepted your invitation"},
        RenderCase{"BlankClientNameFallsBack", "en", "client_accepted_invite", R"({"clientName":"   "})",
                   "New client", "A client accepted your invitation"},
        RenderCase{"NonTextClientNameIsText", "en", "client_accepted_invite", R"({"clientName":42})", "New client",
                   "42 accepted your invitation"},
        RenderCase{"WorkoutNameAndWeekday", "en", "client_completed_workout",
                   R"({"clientName":"Ana","routineName":"Base","dayName":"Push","weekday":1})", "Workout completed",
                   "Ana completed Base - Push · Monday"},
        RenderCase{"WorkoutWeekdayOnly", "en", "client_completed_workout",
                   R"({"clientName":"Ana","routineName":"Base","weekday":3})", "Workout completed",
                   "Ana completed Base - Wednesday"},
        RenderCase{"WorkoutWeekdayAsText", "en", "client_completed_workout",
                   R"({"clientName":"Ana","routineName":"Base","weekday":"3"})", "Workout completed",
                   "Ana completed Base - Wednesday"},
        RenderCase{"WorkoutNeitherDay", "en", "client_completed_workout", R"({})", "Workout completed",
                   "A client completed a routine - a day"},
        RenderCase{"WorkoutWeekdayOutOfRange", "en", "client_completed_workout",
                   R"({"clientName":"Ana","routineName":"Base","weekday":7})", "Workout completed",
                   "Ana completed Base - a day"},
        RenderCase{"WorkoutFractionalWeekday", "en", "client_completed_workout",
                   R"({"clientName":"Ana","routineName":"Base","dayName":"Legs","weekday":1.5})",
                   "Workout completed", "Ana completed Base - Legs"},
        RenderCase{"WorkoutDayNameIsWeekdayName", "en", "client_completed_workout",
                   R"({"clientName":"Ana","routineName":"Base","dayName":"lunes","weekday":1})",
                   "Workout completed", "Ana completed Base - Monday"},
        RenderCase{"HardRatingFallback", "en", "client_hard_rating", R"({"clientName":"Ana","exerciseName":""})",
                   "Hard exercise", "Ana rated an exercise as hard"},
        RenderCase{"InactiveDays", "en", "client_inactive", R"({"clientName":"Ana","days":9})", "Check in needed",
                   "Ana hasn't trained in 9 days"},
        RenderCase{"WeeklyReport", "en", "weekly_training_report", R"({"completedWorkouts":12,"activeClients":4})",
                   "Weekly report", "Last week - workouts completed: 12, active clients: 4"},
        RenderCase{"FractionalNumber", "en", "weekly_training_report",
                   R"({"completedWorkouts":2.5,"activeClients":true})", "Weekly report",
                   "Last week - workouts completed: 2.5, active clients: true"},
        RenderCase{"UnknownType", "en", "client_birthday", R"({"clientName":"Ana"})", nullptr, nullptr},
        RenderCase{"EmptyType", "en", "", R"({})", nullptr, nullptr}),
    [](const ::testing::TestParamInfo<RenderCase>& param) { return std::string(param.param.name); });

// The body is compared with the catalogue's days.monday text rather than a literal, so the check
// holds whatever the Spanish wording is.
TEST(RenderNotificationLanguage, SpanishTextsAndWeekdayNames) {
  const auto rendered = renderNotification(QStringLiteral("client_completed_workout"),
                                           json(R"({"clientName":"Ana","routineName":"Base","weekday":1})"),
                                           translator("es"));
  ASSERT_TRUE(rendered.has_value());
  EXPECT_NE(rendered->title, QStringLiteral("Workout completed"));
  EXPECT_TRUE(rendered->body.contains(translator("es").t(QStringLiteral("days.monday")))) << rendered->body.toStdString();
  EXPECT_FALSE(rendered->body.contains(QStringLiteral("Monday")));
}

struct TargetCase {
  const char* name;
  const char* type;
  const char* data;
  const char* target;  // nullptr: none
};

class NotificationTarget : public ::testing::TestWithParam<TargetCase> {};

// A string clientId gives /clients/ plus the percent-encoded id, so "a/b?c" becomes a%2Fb%3Fc.
// Empty or numeric ids, the weekly report and unknown types give no route.
TEST_P(NotificationTarget, LeadsToTheClient) {
  const TargetCase& c = GetParam();
  const auto target = notificationTarget(QString::fromLatin1(c.type), json(c.data));
  if (!c.target) {
    EXPECT_FALSE(target.has_value()) << target->toStdString();
  } else {
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->toStdString(), c.target);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Types, NotificationTarget,
    ::testing::Values(TargetCase{"Accepted", "client_accepted_invite", R"({"clientId":"c-1"})", "/clients/c-1"},
                      TargetCase{"Hard", "client_hard_rating", R"({"clientId":"c-1"})", "/clients/c-1"},
                      TargetCase{"EncodedId", "client_inactive", R"({"clientId":"a/b?c"})", "/clients/a%2Fb%3Fc"},
                      TargetCase{"EmptyId", "client_completed_workout", R"({"clientId":""})", nullptr},
                      TargetCase{"NumericId", "client_completed_workout", R"({"clientId":7})", nullptr},
                      TargetCase{"WeeklyReport", "weekly_training_report", R"({"clientId":"c-1"})", nullptr},
                      TargetCase{"UnknownType", "client_birthday", R"({"clientId":"c-1"})", nullptr}),
    [](const ::testing::TestParamInfo<TargetCase>& param) { return std::string(param.param.name); });

}  // namespace
