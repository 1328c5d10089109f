// Route matching and the per-window history: parameters, query strings, push versus replace
// and the catch-all redirects of both tables.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "shell/Router.h"
#include "shell/route_table.h"

using namespace novaro::shell;

namespace {

// One row per location: the table to match in, the text given, the expected pattern, the path
// without query or fragment, the query without its '?', and the decoded parameters.
struct MatchCase {
  RouteTable table;
  const char* location;
  const char* pattern;  // "" for the catch-all
  const char* path;
  const char* query;
  std::vector<std::pair<const char*, const char*>> params;
};

class RouteMatchTest : public ::testing::TestWithParam<MatchCase> {};

// Beyond the listed fields, a match carries a redirect exactly when it is the catch-all.
TEST_P(RouteMatchTest, MatchesTheTable) {
  const MatchCase& c = GetParam();
  const RouteMatch match = matchRoute(c.table, QString::fromUtf8(c.location));
  EXPECT_EQ(match.pattern, QString::fromUtf8(c.pattern)) << c.location;
  EXPECT_EQ(match.path, QString::fromUtf8(c.path)) << c.location;
  EXPECT_EQ(match.query, QString::fromUtf8(c.query)) << c.location;
  ASSERT_EQ(match.params.size(), static_cast<qsizetype>(c.params.size())) << c.location;
  for (const auto& [name, value] : c.params)
    EXPECT_EQ(match.params.value(QString::fromUtf8(name)), QString::fromUtf8(value)) << c.location;
  EXPECT_EQ(match.redirect.has_value(), match.isCatchAll());
}

// An empty location or one without a leading slash is rooted, and a trailing slash is dropped.
// Matching ignores case, but the path keeps the case it was given. A parameter is percent-decoded
// while the path stays encoded, and the fragment is dropped. The fixed /routines/new wins over
// :routineId. An extra segment or a path from the other table falls to the catch-all, with its
// path still filled in.
INSTANTIATE_TEST_SUITE_P(
    Tables, RouteMatchTest,
    ::testing::Values(
        MatchCase{RouteTable::SignedIn, "/", "/", "/", "", {}},
        MatchCase{RouteTable::SignedIn, "", "/", "/", "", {}},
        MatchCase{RouteTable::SignedIn, "/clients", "/clients", "/clients", "", {}},
        MatchCase{RouteTable::SignedIn, "/clients/", "/clients", "/clients", "", {}},
        MatchCase{RouteTable::SignedIn, "/Clients", "/clients", "/Clients", "", {}},
        MatchCase{RouteTable::SignedIn, "/clients/c-42", "/clients/:clientId", "/clients/c-42", "", {{"clientId", "c-42"}}},
        MatchCase{RouteTable::SignedIn, "/clients/a%20b?tab=logs#x", "/clients/:clientId", "/clients/a%20b", "tab=logs", {{"clientId", "a b"}}},
        MatchCase{RouteTable::SignedIn, "/clients/a/b", "", "/clients/a/b", "", {}},
        MatchCase{RouteTable::SignedIn, "/routines/new", "/routines/new", "/routines/new", "", {}},
        MatchCase{RouteTable::SignedIn, "/routines/r1?day=2", "/routines/:routineId", "/routines/r1", "day=2", {{"routineId", "r1"}}},
        MatchCase{RouteTable::SignedIn, "/settings", "/settings", "/settings", "", {}},
        MatchCase{RouteTable::SignedIn, "/login", "", "/login", "", {}},
        MatchCase{RouteTable::SignedIn, "clients", "/clients", "/clients", "", {}},
        MatchCase{RouteTable::SignedOut, "/login", "/login", "/login", "", {}},
        MatchCase{RouteTable::SignedOut, "/register?ref=x", "/register", "/register", "ref=x", {}},
        MatchCase{RouteTable::SignedOut, "/", "", "/", "", {}},
        MatchCase{RouteTable::SignedOut, "/clients", "", "/clients", "", {}}));

// The signed-in catch-all redirects to "/", the signed-out one to "/login".
TEST(RouteMatch, CatchAllTargetsPerTable) {
  EXPECT_EQ(matchRoute(RouteTable::SignedIn, QStringLiteral("/nowhere")).redirect, QStringLiteral("/"));
  EXPECT_EQ(matchRoute(RouteTable::SignedOut, QStringLiteral("/nowhere")).redirect, QStringLiteral("/login"));
}

// A new Router starts with "/" as its only entry. back moves the index without dropping entries,
// which is what makes forward possible, until a push cuts everything after the current index.
TEST(Router, PushAddsEntriesAndDropsForwardHistory) {
  Router router(RouteTable::SignedIn);
  router.navigate(QStringLiteral("/clients"));
  router.navigate(QStringLiteral("/clients/c1"));
  EXPECT_EQ(router.history(), (QStringList{"/", "/clients", "/clients/c1"}));
  EXPECT_EQ(router.current().params.value(QStringLiteral("clientId")), QStringLiteral("c1"));
  router.back();
  router.back();
  EXPECT_EQ(router.location(), QStringLiteral("/"));
  EXPECT_TRUE(router.canGoForward());
  router.navigate(QStringLiteral("/routines"));
  EXPECT_EQ(router.history(), (QStringList{"/", "/routines"}));
  EXPECT_FALSE(router.canGoForward());
}

// true as the second argument replaces the current entry, giving length 2 and index 1 instead of 3
// and 2.
TEST(Router, ReplaceKeepsTheHistoryLength) {
  Router router(RouteTable::SignedIn);
  router.navigate(QStringLiteral("/routines/new"));
  router.navigate(QStringLiteral("/routines/r9"), true);
  EXPECT_EQ(router.history(), (QStringList{"/", "/routines/r9"}));
  EXPECT_EQ(router.index(), 1);
}

TEST(Router, UnknownPathRedirectsReplacingTheEntry) {
  Router router(RouteTable::SignedIn);
  router.navigate(QStringLiteral("/clients"));
  QSignalSpy spy(&router, &Router::changed);
  // The unknown path is pushed and then replaced by the catch-all's redirect, yet changed fires
  // only once for the whole move.
  router.navigate(QStringLiteral("/no/such/place?x=1"));
  EXPECT_EQ(spy.count(), 1);
  // The push happened, but the unknown path never stays in the history.
  EXPECT_EQ(router.history(), (QStringList{"/", "/clients", "/"}));
  EXPECT_EQ(router.current().pattern, QStringLiteral("/"));
}

TEST(Router, InitialUnknownLocationIsReplaced) {
  // The opening location is matched at construction; "/" is unknown to SignedOut, so the single
  // entry becomes "/login".
  Router router(RouteTable::SignedOut, QStringLiteral("/"));
  EXPECT_EQ(router.history(), (QStringList{"/login"}));
}

TEST(Router, SwitchingTablesFallsThroughTheCatchAll) {
  struct Case {
    RouteTable from;
    const char* at;
    RouteTable to;
    const char* lands;
  };
  const Case cases[] = {
      {RouteTable::SignedOut, "/login", RouteTable::SignedIn, "/"},
      {RouteTable::SignedOut, "/register", RouteTable::SignedIn, "/"},
      {RouteTable::SignedIn, "/clients/c1", RouteTable::SignedOut, "/login"},
      {RouteTable::SignedIn, "/", RouteTable::SignedOut, "/login"},
  };
  for (const Case& c : cases) {
    // setTable rematches the current location against the new table. A path unknown there takes
    // that table's redirect by replacement, so the history length is unchanged.
    Router router(c.from);
    router.navigate(QString::fromUtf8(c.at));
    const auto length = router.history().size();
    router.setTable(c.to);
    EXPECT_EQ(router.location(), QString::fromUtf8(c.lands)) << c.at;
    EXPECT_EQ(router.history().size(), length) << c.at;
  }
}

TEST(Router, AKnownPathSurvivesTheSwitch) {
  // A signed-out window holding "/clients" would have been redirected; but a signed-in
  // table switch from a state that already shows a valid signed-in path keeps it.
  Router router(RouteTable::SignedIn);
  router.navigate(QStringLiteral("/routines/new"));
  // Rematching a path the table knows leaves both the location and the history as they were.
  router.setTable(RouteTable::SignedIn);
  EXPECT_EQ(router.location(), QStringLiteral("/routines/new"));
}

TEST(Router, TheOpeningLocationWaitsForATableThatKnowsIt) {
  // A window opened on a signed-in address is built while the session is restored.
  Router router(RouteTable::SignedOut, QStringLiteral("/routines/r1?tab=days"));
  // The opening location is held back while the table redirects it. When setTable later brings a
  // table that knows it, the single entry becomes the full original location, query included, with
  // its parameters. After navigate has moved the window, setTable only redirects the current
  // location.
  EXPECT_EQ(router.location(), QStringLiteral("/login"));
  router.setTable(RouteTable::SignedIn);
  EXPECT_EQ(router.location(), QStringLiteral("/routines/r1?tab=days"));
  EXPECT_EQ(router.current().params.value(QStringLiteral("routineId")), QStringLiteral("r1"));
  EXPECT_EQ(router.history().size(), 1);

  // Once the user moved, a table switch no longer brings it back.
  Router moved(RouteTable::SignedOut, QStringLiteral("/clients/c1"));
  moved.navigate(QStringLiteral("/register"));
  moved.setTable(RouteTable::SignedIn);
  EXPECT_EQ(moved.location(), QStringLiteral("/"));
}

TEST(Router, ALeaveCheckHoldsEveryMoveUntilItLetsGo) {
  Router router(RouteTable::SignedIn);
  router.navigate(QStringLiteral("/clients"));
  std::function<void()> pending;
  int asked = 0;
  // Each move away from the current location calls the check with a callback, and nothing changes
  // or emits until a callback runs.
  router.setLeaveCheck([&](std::function<void()> proceed) {
    ++asked;
    pending = std::move(proceed);
  });
  QSignalSpy spy(&router, &Router::changed);

  router.navigate(QStringLiteral("/routines"));
  router.back();
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(spy.count(), 0);
  EXPECT_EQ(router.location(), QStringLiteral("/clients"));
  // Only the callback from back is run, so the push to /routines never enters the history.
  pending();  // the last question answered "leave"
  EXPECT_EQ(router.location(), QStringLiteral("/"));
  EXPECT_EQ(router.history(), (QStringList{"/", "/clients"}));

  // Staying where it is, or switching tables, asks nothing.
  router.navigate(QStringLiteral("/"));
  // Navigating to the current location and switching tables both bypass the check, so asked stays
  // 2 while the switch still redirects.
  router.setTable(RouteTable::SignedOut);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(router.location(), QStringLiteral("/login"));
}

}  // namespace
