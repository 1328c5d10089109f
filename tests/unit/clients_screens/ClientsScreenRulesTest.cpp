// The clients screen's decisions: search and status tabs with the count under the title,
// the body's first matching state, the adherence cell and its sort value, the reminder wait
// and the invite form's address rule.
#include <gtest/gtest.h>

#include "clients/clients_screen_rules.h"
#include "clients/invite_errors.h"

using namespace novaro::clients;

namespace {

// Builds a relation whose id is "rel-" plus the client id, and whose profile reuses that client
// id; passing std::nullopt as the name gives a client with only an e-mail, as "cy" has in
// sample().
ClientRelation relation(const char* clientId, const char* status, std::optional<QString> name, const char* email) {
  ClientRelation r;
  r.id = QStringLiteral("rel-") + QString::fromLatin1(clientId);
  r.clientId = QString::fromLatin1(clientId);
  r.status = QString::fromLatin1(status);
  r.profile = ClientProfile{r.clientId, QString::fromLatin1(email), std::move(name), QStringLiteral("client")};
  return r;
}

// Four relations: one per status plus a second active one, so every tab has something to show. Ana
// and Di share "Ruiz" in their names, Bo's e-mail mixes cases, and Cy has no name at all.
std::vector<ClientRelation> sample() {
  return {relation("ana", "active", QStringLiteral("Ana Ruiz"), "ana@example.org"),
          relation("bo", "pending", QStringLiteral("Bo Lind"), "BO@Mail.example"),
          relation("cy", "inactive", std::nullopt, "cy@example.org"),
          relation("di", "active", QStringLiteral("Di Ruiz-Lopez"), "di@other.example")};
}

// Reduces the filtered pointers to client ids in the order filterClients returned them, so the
// expectations also check that the order of sample() is kept.
QStringList ids(const std::vector<const ClientRelation*>& shown) {
  QStringList out;
  for (const auto* r : shown) out << r->clientId;
  return out;
}

TEST(ClientsFilter, SearchTabsAndTheCountUnderTheTitle) {
  struct Case {
    StatusFilter filter;
    const char* search;
    QStringList shown;
    int count;
  };
  // A search of blanks only behaves like no search, but any other search is used as typed: " ruiz"
  // with one blank still matches, because both names hold " Ruiz", while "  ruiz" with two blanks
  // matches nothing.
  const Case cases[] = {
      {StatusFilter::All, "", {"ana", "bo", "cy", "di"}, 4},
      {StatusFilter::Pending, "", {"bo"}, 1},               // a tab counts only what it shows
      {StatusFilter::Active, "", {"ana", "di"}, 2},
      {StatusFilter::Inactive, "", {"cy"}, 1},
      {StatusFilter::All, "   ", {"ana", "bo", "cy", "di"}, 4},  // blanks only: everything, the total
      {StatusFilter::Active, "  ", {"ana", "di"}, 2},
      {StatusFilter::All, "RUIZ", {"ana", "di"}, 2},           // name, either case
      {StatusFilter::All, "mail.EXAMPLE", {"bo"}, 1},          // e-mail, either case
      {StatusFilter::All, "cy@", {"cy"}, 1},                   // no name: the e-mail still matches
      {StatusFilter::All, "  ruiz", {}, 0},                    // as typed: the blanks count
      {StatusFilter::All, " ruiz", {"ana", "di"}, 2},
      {StatusFilter::Pending, "ruiz", {}, 0},
      {StatusFilter::All, "zzz", {}, 0},
  };
  const auto relations = sample();
  for (const Case& c : cases) {
    const QString search = QString::fromLatin1(c.search);
    const auto shown = filterClients(relations, c.filter, search);
    EXPECT_EQ(ids(shown), c.shown) << statusFilterName(c.filter).toStdString() << " '" << c.search << "'";
    // clientsCount gets the total of 4 and the number shown; in every case here the expected count
    // equals what the tab and the search leave on screen.
    EXPECT_EQ(clientsCount(4, static_cast<int>(shown.size()), c.filter, search), c.count) << c.search;
  }
}

TEST(ClientsBodyState, TheFirstMatchingCaseWins) {
  struct Case {
    bool loading;
    bool error;
    int total;
    int shown;
    ClientsBody body;
  };
  // The flags are checked in order. Loading beats an error. An error shows LoadFailed only while
  // there are no relations (total 0). An empty total means NoClients, and a total with nothing
  // shown means the tab or search hid them all (NoResults).
  const Case cases[] = {
      {true, true, 0, 0, ClientsBody::Loading},     {false, true, 0, 0, ClientsBody::LoadFailed},
      {false, true, 3, 3, ClientsBody::Table},      // a failed reload keeps the known relations
      {false, false, 0, 0, ClientsBody::NoClients}, {false, false, 3, 0, ClientsBody::NoResults},
      {false, false, 3, 1, ClientsBody::Table},
  };
  for (const Case& c : cases) EXPECT_EQ(clientsBody(c.loading, c.error, c.total, c.shown), c.body);
}

TEST(ClientsAdherenceCell, StateBadgeTextOrDashAndTheSortValue) {
  AdherenceMap map;
  map.insert(QStringLiteral("a"), {AdherenceState::Kind::Recent, 0});
  map.insert(QStringLiteral("b"), {AdherenceState::Kind::Recent, 3});
  map.insert(QStringLiteral("c"), {AdherenceState::Kind::Quiet, 9});
  map.insert(QStringLiteral("d"), {AdherenceState::Kind::NoLogs, 0});
  map.insert(QStringLiteral("p"), {AdherenceState::Kind::Recent, 1});
  using K = AdherenceCell::Kind;
  struct Case {
    const char* id;
    const char* status;
    AdherenceCell cell;
    std::optional<int> sort;
  };
  // A Recent state with 0 days shows as Today. The sort value is the day count, while NoLogs, a
  // relation that is not active and a client missing from the map all sort with no value.
  const Case cases[] = {
      {"a", "active", {K::Today, 0}, 0},  {"b", "active", {K::Recent, 3}, 3}, {"c", "active", {K::Quiet, 9}, 9},
      {"d", "active", {K::NoLogs, 0}, std::nullopt},
      {"p", "pending", {K::Dash, 0}, std::nullopt},  // not active: a dash, whatever the figures
      {"x", "active", {K::Dash, 0}, std::nullopt},   // not computed (yet)
  };
  for (const Case& c : cases) {
    const auto r = relation(c.id, c.status, QStringLiteral("N"), "n@example.org");
    EXPECT_EQ(adherenceCell(r, map), c.cell) << c.id;
    EXPECT_EQ(adherenceSortDays(r, map), c.sort) << c.id;
  }
}

TEST(ReminderWait, TheLaterOfTwentyFourHoursAndTheStoredCooldown) {
  // A fixed millisecond instant, so isoFromMs gives the same invite times on every run.
  const qint64 now = 1'800'000'000'000;
  const QString invited23hAgo = isoFromMs(now - 23 * 3600 * 1000);
  // Invited 23 hours ago with no stored cooldown: 24 h minus 23 h leaves 3600 seconds.
  EXPECT_EQ(reminderSecondsLeft(invited23hAgo, std::nullopt, now), 3600);
  EXPECT_EQ(formatWait(3600), QStringLiteral("1 h"));
  // The result is the later of the two deadlines, so a cooldown 7200 seconds ahead outlasts the
  // invite's remaining 3600.
  EXPECT_EQ(reminderSecondsLeft(invited23hAgo, now + 7200 * 1000, now), 7200);  // the cooldown is later
  EXPECT_EQ(reminderSecondsLeft(invited23hAgo, now - 1000, now), 3600);         // an old cooldown is not
  // Invited 25 hours ago, the 24 hours are over and nothing is left to wait.
  EXPECT_EQ(reminderSecondsLeft(isoFromMs(now - 25 * 3600 * 1000), std::nullopt, now), 0);
  EXPECT_EQ(reminderSecondsLeft(QStringLiteral("not a time"), std::nullopt, now), 0);
  // An unreadable invite time adds no wait of its own, so only the cooldown counts, and its 1500
  // ms round up to 2 seconds.
  EXPECT_EQ(reminderSecondsLeft(QStringLiteral("not a time"), now + 1500, now), 2);
}

TEST(InviteAddress, ShapedLikeAnAddress) {
  const std::pair<const char*, bool> cases[] = {
      {"ana@example.org", true},   {"a@b.c", true},           {"a.b+c@d-e.fg", true},    {"", false},
      {"ana@example", false},      {"@example.org", false},   {"ana@.org", false},       {"ana@example.", false},
      {"ana @example.org", false}, {"ana@exa mple.org", false}, {"ana@@example.org", false},
  };
  for (const auto& [text, shaped] : cases) EXPECT_EQ(isEmailShaped(QString::fromLatin1(text)), shaped) << text;
}

TEST(InviteExpiry, AMediumDateInTheInterfaceLanguage) {
  // The day is built in local time. English output is compared in full, while Spanish and Italian
  // are only checked for the month abbreviation.
  const qint64 noon = QDateTime(QDate(2026, 12, 30), QTime(12, 0)).toMSecsSinceEpoch();
  EXPECT_EQ(mediumDate(noon, QStringLiteral("en")), QStringLiteral("Dec 30, 2026"));
  EXPECT_TRUE(mediumDate(noon, QStringLiteral("es")).contains(QStringLiteral("dic"))) << mediumDate(noon, QStringLiteral("es")).toStdString();
  EXPECT_TRUE(mediumDate(noon, QStringLiteral("it")).contains(QStringLiteral("dic"))) << mediumDate(noon, QStringLiteral("it")).toStdString();
}

}  // namespace
