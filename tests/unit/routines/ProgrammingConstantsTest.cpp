/*
 * Tests the shape of two constant tables. DAY_NAME_WEEKDAYS maps unique lower-case day names in
 * several languages to weekdays 0 to 6. WEEKDAY_PICKER_ORDER must hold all seven weekdays, Monday
 * first and Sunday last.
 */
#include <gtest/gtest.h>

#include <QSet>
#include <QString>

#include "lib/routines/programming.h"

using namespace novaro::routines;

TEST(ProgrammingConstants, DayNameTableIsWeekdayOrderedAndConsistentWithKeys) {
  // Entries run weekday by weekday, each weekday starting with its English key.
  int previous = 0;
  int englishSeen = 0;
  QSet<QString> names;
  for (const auto& entry : DAY_NAME_WEEKDAYS) {
    ASSERT_GE(entry.weekday, previous);
    ASSERT_LE(entry.weekday, 6);
    // The front check is needed because previous starts at 0, the same weekday as the first block.
    // Counting block starts up to 7 proves no weekday is missing.
    if (entry.weekday != previous || &entry == &DAY_NAME_WEEKDAYS.front()) {
      EXPECT_EQ(entry.name, WEEKDAY_KEYS[static_cast<size_t>(entry.weekday)]);
      ++englishSeen;
    }
    previous = entry.weekday;
    const QString name = QString::fromUtf8(entry.name.data(), static_cast<qsizetype>(entry.name.size()));
    EXPECT_EQ(name, name.toLower()) << entry.name;
    EXPECT_FALSE(names.contains(name)) << entry.name;
    names.insert(name);
  }
  EXPECT_EQ(englishSeen, 7);
  EXPECT_TRUE(names.contains(QStringLiteral("miércoles")));
  EXPECT_TRUE(names.contains(QStringLiteral("sábado")));
  // These indexes fix where the accented and plain forms of the second Monday name sit.
  EXPECT_EQ(DAY_NAME_WEEKDAYS[5].name, "lunedì");
  EXPECT_EQ(DAY_NAME_WEEKDAYS[6].name, "lunedi");
  EXPECT_EQ(DAY_NAME_WEEKDAYS.back().name, "sabato");
}

TEST(ProgrammingConstants, PickerOrderIsMondayFirstSundayLast) {
  EXPECT_EQ(WEEKDAY_PICKER_ORDER.front(), 1);
  EXPECT_EQ(WEEKDAY_PICKER_ORDER.back(), 0);
  QSet<int> seen(WEEKDAY_PICKER_ORDER.begin(), WEEKDAY_PICKER_ORDER.end());
  EXPECT_EQ(seen.size(), 7);
}
