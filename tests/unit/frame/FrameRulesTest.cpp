// The bell's badge text and which navigation entry is active.
#include <gtest/gtest.h>

#include <QList>

#include "shell/frame_rules.h"

using namespace novaro::shell;

// The cases cover an absent count, zero and a negative count, which all give no badge text, plus
// the 99 boundary and counts past it, which are capped as "99+". The streamed value_or(-999)
// labels a failing case, and -999 marks the absent count.
TEST(FrameRules, BellBadgeText) {
  const QList<std::pair<std::optional<int>, QString>> cases{
      {std::nullopt, ""}, {0, ""}, {-3, ""}, {1, "1"}, {99, "99"}, {100, "99+"}, {120, "99+"}};
  for (const auto& [count, text] : cases) EXPECT_EQ(bellBadgeText(count), text) << count.value_or(-999);
}

// An entry is active on its own path and on sub-paths below it, but only at a segment boundary:
// "/clients/42" is active for "/clients" and "/clientsx" is not. "/" is active only on the root
// path itself.
TEST(FrameRules, NavigationEntryActiveRules) {
  struct Case {
    const char* destination;
    const char* path;
    bool active;
  };
  const QList<Case> cases{
      {"/", "/", true},           {"/", "/clients", false},        {"/clients", "/clients", true},
      {"/clients", "/clients/42", true}, {"/clients", "/clientsx", false}, {"/routines", "/routines/new", true},
      {"/routines", "/", false},  {"/settings", "/settings", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(navEntryActive(QString::fromUtf8(c.destination), QString::fromUtf8(c.path)), c.active)
        << c.destination << " " << c.path;
}
