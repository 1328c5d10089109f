// Which shortcut record a key press picks, and where text fields keep the key.
#include <gtest/gtest.h>

#include "shell/shortcut_rules.h"

using namespace novaro::shell;

TEST(ShortcutRules, FirstMatchingRecordWinsOnKeyPrimaryAndShift) {
  const QList<ShortcutRecord> records{
      {QStringLiteral("n"), true, std::nullopt, {}, {}},
      {QStringLiteral("k"), true, std::nullopt, {}, {}},
      {QStringLiteral("z"), true, true, {}, {}},
      {QStringLiteral("k"), true, std::nullopt, {}, {}},
  };
  struct Case {
    KeyPress press;
    std::optional<qsizetype> expected;
  };
  const QList<Case> cases{
      {{"n", true, false}, 0},
      {{"N", true, true}, std::nullopt},  // Shift reports the capital, which is not "n"
      {{"n", false, false}, std::nullopt},
      {{"k", true, false}, 1},
      {{"z", true, false}, std::nullopt},
      {{"z", true, true}, 2},
      {{"k", true, true}, 1},  // a record without shift does not care about it
  };
  for (const auto& c : cases)
    EXPECT_EQ(matchShortcut(records, c.press), c.expected) << c.press.key.toStdString() << c.press.primaryHeld;
}

TEST(ShortcutRules, OnlySaveAndSearchRunInTextFields) {
  EXPECT_TRUE(shortcutRunsInTextField(QStringLiteral("s")));
  EXPECT_TRUE(shortcutRunsInTextField(QStringLiteral("k")));
  EXPECT_FALSE(shortcutRunsInTextField(QStringLiteral("n")));
  EXPECT_FALSE(shortcutRunsInTextField(QStringLiteral("S")));
}
