/*
 * Tests weekday handling for routine days. It covers weekday values of several types, the "day-N"
 * codes and weekday keys kept in day names, reading a stored name and weekday back, display
 * labels, and what gets stored and shown for editing. Weekdays run from 0 for Sunday to 6 for
 * Saturday, while codes count from Monday. So "day-0" is Monday and "day-6" is Sunday. The English
 * and Spanish label functions below stand in for translated labels.
 */
#include <gtest/gtest.h>

#include <QString>
#include <QVariant>
#include <optional>

#include "lib/routines/programming.h"

using namespace novaro::routines;

namespace {

using OptInt = std::optional<int>;

// Indexes the array directly, so callers must pass 0 to 6.
QString englishLabel(int weekday) {
  static const char* names[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  return QString::fromLatin1(names[weekday]);
}

QString spanishLabel(int weekday) {
  static const char* names[] = {"Domingo", "Lunes", "Martes", "Miércoles", "Jueves", "Viernes", "Sábado"};
  return QString::fromUtf8(names[weekday]);
}

}  // namespace

// A double counts only when it is whole: 3.0 passes, 2.5 does not. A QVariant must hold a number,
// so strings and booleans are refused. validWeekday gives the integer or nothing.
TEST(WeekdayRules, IsWeekdayAcceptsOnlyIntegersZeroToSix) {
  EXPECT_TRUE(isWeekday(0));
  EXPECT_TRUE(isWeekday(6));
  EXPECT_FALSE(isWeekday(7));
  EXPECT_FALSE(isWeekday(-1));
  EXPECT_FALSE(isWeekday(2.5));
  EXPECT_TRUE(isWeekday(3.0));
  EXPECT_FALSE(isWeekday(OptInt()));
  EXPECT_TRUE(isWeekday(OptInt(1)));
  EXPECT_FALSE(isWeekday(QVariant()));
  EXPECT_FALSE(isWeekday(QVariant(QStringLiteral("3"))));
  EXPECT_FALSE(isWeekday(QVariant(true)));
  EXPECT_FALSE(isWeekday(QVariant(2.5)));
  EXPECT_TRUE(isWeekday(QVariant(qint64(4))));
  EXPECT_EQ(validWeekday(QVariant(5.0)), OptInt(5));
  EXPECT_EQ(validWeekday(QVariant(9)), OptInt());
}

// Strict reading accepts only exact codes and lower-case English keys, and isDayCode counts those
// keys as codes too. Loose reading also trims and ignores case and accents, and knows Spanish and
// Italian names. A code needs one digit from 0 to 6 and no spaces around it.
TEST(WeekdayRules, DayCodesAndWeekdayKeys) {
  struct Case {
    const char* text;
    bool dayCode;
    OptInt strict;
    OptInt loose;
  };
  const Case cases[] = {
      {"day-0", true, 1, 1},
      {"day-5", true, 6, 6},
      {"day-6", true, 0, 0},
      {"day-7", false, {}, {}},
      {" day-1", false, {}, {}},
      {"day-1 ", false, {}, {}},
      {"Day-1", false, {}, {}},
      {"day-01", false, {}, {}},
      {"monday", true, 1, 1},
      {"Monday", false, {}, 1},
      {"saturday", true, 6, 6},
      {"Lunes", false, {}, 1},
      {" GIOVEDÌ ", false, {}, 4},
      {"MIÉRCOLES", false, {}, 3},
      {"miercoles", false, {}, 3},
      {"sábado", false, {}, 6},
      {"Legs", false, {}, {}},
      {"", false, {}, {}},
      {"mon", false, {}, {}},
  };
  for (const auto& c : cases) {
    const QString text = QString::fromUtf8(c.text);
    EXPECT_EQ(isDayCode(text), c.dayCode) << c.text;
    EXPECT_EQ(weekdayFromDayName(text), c.strict) << c.text;
    EXPECT_EQ(weekdayFromDayName(text, true), c.loose) << c.text;
  }
}

// Weekday w maps to day-((w+6)%7): 1 gives day-0 and 0 gives day-6. A weekday outside 0 to 6 gives
// an empty string.
TEST(WeekdayRules, DayCodeOfEveryWeekdayReadsBackToIt) {
  for (int weekday = 0; weekday <= 6; ++weekday) {
    const QString code = dayCodeForWeekday(weekday);
    EXPECT_TRUE(isDayCode(code)) << weekday;
    EXPECT_EQ(weekdayFromDayName(code), weekday);
  }
  EXPECT_EQ(dayCodeForWeekday(1), QStringLiteral("day-0"));
  EXPECT_EQ(dayCodeForWeekday(0), QStringLiteral("day-6"));
  EXPECT_TRUE(dayCodeForWeekday(7).isEmpty());
}

// The weekday comes from a strict reading of the untrimmed name only when none is stored. The
// trimmed name is kept only when it is neither a code nor a key, and a blank name gives none.
TEST(WeekdayRules, ParseRoutineDay) {
  struct Case {
    const char* dayName;
    OptInt weekday;
    std::optional<QString> name;
    OptInt parsedWeekday;
  };
  const Case cases[] = {
      {"day-2", {}, {}, 3},
      {"Legs", 1, QStringLiteral("Legs"), 1},
      {"  Legs  ", {}, QStringLiteral("Legs"), {}},
      {"monday", 9, {}, {}},           // a stored weekday decides alone, even when invalid
      {"day-2", 5, {}, 5},
      {"Lunes", {}, QStringLiteral("Lunes"), {}},
      {"Monday", {}, QStringLiteral("Monday"), {}},
      {" monday ", {}, {}, {}},        // trimmed it is a key, so no name; untrimmed it is no code
      {"", {}, {}, {}},
      {"   ", 0, {}, 0},
  };
  for (const auto& c : cases) {
    const ParsedRoutineDay parsed = parseRoutineDay(QString::fromUtf8(c.dayName), c.weekday);
    EXPECT_EQ(parsed.name, c.name) << c.dayName;
    EXPECT_EQ(parsed.weekday, c.parsedWeekday) << c.dayName;
  }
  // Raw stored values: present but not a weekday means none, without asking the name.
  EXPECT_EQ(parseRoutineDay(QStringLiteral("day-0"), QVariant(2.5)).weekday, OptInt());
  EXPECT_EQ(parseRoutineDay(QStringLiteral("day-0"), QVariant(QStringLiteral("x"))).weekday, OptInt());
  EXPECT_EQ(parseRoutineDay(QStringLiteral("day-0"), QVariant()).weekday, OptInt(1));
  EXPECT_EQ(parseRoutineDay(QStringLiteral("day-0"), QVariant(4)).weekday, OptInt(4));
}

// A name that loosely reads as the day's own weekday is replaced by its label, so "lunedi" with 1
// prints "Monday". A name for another weekday stays in front, as in "Martes · Monday". With no
// stored weekday a code supplies one ("day-2" prints "Wednesday"), but an invalid stored weekday
// blocks that. Other names print trimmed, and an empty name uses the fallback.
TEST(WeekdayRules, FormatDayLabel) {
  struct Case {
    const char* dayName;
    OptInt weekday;
    const char* fallback;
    const char* english;
    const char* spanish;
  };
  const Case cases[] = {
      {"Legs", 1, "", "Legs · Monday", "Legs · Lunes"},
      {"lunedi", 1, "", "Monday", "Lunes"},
      {"Lunes", 1, "", "Monday", "Lunes"},
      {"Martes", 1, "", "Martes · Monday", "Martes · Lunes"},
      {"day-2", {}, "", "Wednesday", "Miércoles"},
      {"monday", 9, "", "", ""},            // no weekday and the name is a code: nothing left
      {"Push", 9, "", "Push", "Push"},
      {"", {}, "Day 3", "Day 3", "Day 3"},
      {"", {}, "", "", ""},
      {"  Pull  ", {}, "Day 1", "Pull", "Pull"},
      {"", 0, "Day 1", "Sunday", "Domingo"},
      {" MIÉRCOLES ", 3, "", "Wednesday", "Miércoles"},
  };
  for (const auto& c : cases) {
    const QString name = QString::fromUtf8(c.dayName);
    const QString fallback = QString::fromUtf8(c.fallback);
    EXPECT_EQ(formatDayLabel(name, c.weekday, englishLabel, fallback), QString::fromUtf8(c.english)) << c.dayName;
    EXPECT_EQ(formatDayLabel(name, c.weekday, spanishLabel, fallback), QString::fromUtf8(c.spanish)) << c.dayName;
  }
  RoutineDay day;
  day.dayName = QStringLiteral("Legs");
  day.weekday = 6;
  EXPECT_EQ(formatDayLabel(day, englishLabel), QStringLiteral("Legs · Saturday"));
  EXPECT_EQ(weekdayLabelKey(3), QStringLiteral("days.wednesday"));

  // weekdayLabelsFrom turns a key lookup into a label function by asking for weekdayLabelKey of
  // the weekday, here days.tuesday for 2.
  const WeekdayLabelFn fromCatalogue = weekdayLabelsFrom([](const QString& key) {
    return key == QLatin1String("days.tuesday") ? QStringLiteral("Martedì") : key;
  });
  EXPECT_EQ(formatDayLabel(QStringLiteral("Upper"), 2, fromCatalogue), QStringLiteral("Upper · Martedì"));
}

// storedDayName keeps a trimmed user name. If there is none, it uses the code of a valid weekday.
// Otherwise it gives an empty but non-null string.
TEST(WeekdayRules, StoredAndEditableNames) {
  struct Case {
    const char* name;
    OptInt weekday;
    const char* stored;
  };
  const Case cases[] = {
      {"", 0, "day-6"},
      {"", 1, "day-0"},
      {"  Push ", 3, "Push"},
      {"", {}, ""},
      {"   ", 7, ""},
      {"Legs", {}, "Legs"},
  };
  for (const auto& c : cases) {
    const QString stored = storedDayName(QString::fromUtf8(c.name), c.weekday);
    EXPECT_EQ(stored, QString::fromUtf8(c.stored)) << c.name;
    EXPECT_FALSE(stored.isNull()) << "day_name is never null";
  }
  // Codes never reach the name field; anything else is shown as stored.
  EXPECT_EQ(editableDayName(QStringLiteral("day-6")), QString());
  EXPECT_EQ(editableDayName(QStringLiteral(" day-3 ")), QString());
  EXPECT_EQ(editableDayName(QStringLiteral("friday")), QString());
  EXPECT_EQ(editableDayName(QStringLiteral("Friday")), QStringLiteral("Friday"));
  EXPECT_EQ(editableDayName(QStringLiteral(" Legs ")), QStringLiteral(" Legs "));
}

// A day needs a non-blank name or a valid weekday. nextWeekday wraps 6 to 0 and returns Monday (1)
// when there is no valid weekday.
TEST(WeekdayRules, IdentityAndNextWeekday) {
  EXPECT_TRUE(dayHasIdentity(QStringLiteral("Legs"), OptInt()));
  EXPECT_TRUE(dayHasIdentity(QString(), OptInt(0)));
  EXPECT_FALSE(dayHasIdentity(QStringLiteral("   "), OptInt()));
  EXPECT_FALSE(dayHasIdentity(QString(), OptInt(7)));

  EXPECT_EQ(nextWeekday(6), 0);
  EXPECT_EQ(nextWeekday(1), 2);
  EXPECT_EQ(nextWeekday(OptInt()), 1);
  EXPECT_EQ(nextWeekday(9), 1);
}
