// The palette's entries, their order, the untrimmed filter and the selection bounds.
#include <gtest/gtest.h>

#include <QList>
#include <QMap>

#include "shell/search_palette.h"

using namespace novaro::shell;

namespace {

// Acts as the translator for these tests: returns English text for the six keys the palette asks
// for and echoes any other key unchanged. A key the palette asks for outside this set would
// therefore show up as its raw key in a label.
QString english(const QString& key) {
  static const QMap<QString, QString> texts{{QStringLiteral("trainer.newRoutine"), QStringLiteral("New Routine")},
                                            {QStringLiteral("trainer.clients"), QStringLiteral("Clients")},
                                            {QStringLiteral("trainer.routines"), QStringLiteral("Routines")},
                                            {QStringLiteral("settings.title"), QStringLiteral("Settings")},
                                            {QStringLiteral("status.active"), QStringLiteral("Active")},
                                            {QStringLiteral("status.inactive"), QStringLiteral("Inactive")}};
  return texts.value(key, key);
}

// Reduces entries to their ids so order and membership can be compared as one string list.
QStringList ids(const QList<PaletteEntry>& entries) {
  QStringList out;
  for (const auto& e : entries) out << e.id;
  return out;
}

// Builds a full palette (the four actions, one active routine and two clients) and passes it
// through orderedPaletteEntries. The result is in display order even though the actions were added
// first. "Mary Ann" and "Ana" are picked so that a query with a leading blank can tell them apart.
QList<PaletteEntry> sample() {
  QList<PaletteEntry> entries = paletteActions(english);
  entries << routinePaletteEntry(QStringLiteral("r1"), QStringLiteral("Push Pull Legs"), true, english)
          << clientPaletteEntry(QStringLiteral("rel1"), QStringLiteral("Mary Ann"), QStringLiteral("mary@example.org"),
                                QStringLiteral("p1"))
          << clientPaletteEntry(QStringLiteral("rel2"), QStringLiteral("Ana"), QStringLiteral("ana@example.org"),
                                QStringLiteral("p2"));
  return orderedPaletteEntries(entries);
}

}  // namespace

// Ids are prefixed by kind, such as "client-" plus the relation id. Clients keep the order they
// were added in, then the routine follows, then the actions in their own fixed order.
TEST(SearchPalette, EntriesAreClientsThenRoutinesThenTheFourActions) {
  EXPECT_EQ(ids(sample()), (QStringList{"client-rel1", "client-rel2", "routine-r1", "action-new-routine",
                                        "action-clients", "action-routines", "action-settings"}));
  const auto actions = paletteActions(english);
  ASSERT_EQ(actions.size(), 4);
  EXPECT_EQ(actions[0].label, QStringLiteral("New Routine"));
  EXPECT_EQ(actions[0].path, QStringLiteral("/routines/new"));
  EXPECT_EQ(actions[3].path, QStringLiteral("/settings"));
}

TEST(SearchPalette, GeneratedEntriesCarryTheirLabelDescriptionAndPath) {
  // The label falls back from the name to the email, then to an empty string. The path is built
  // from the profile id ("prof"), not the relation id ("rel").
  const auto named = clientPaletteEntry("rel", "Mary Ann", "m@x.org", "prof");
  EXPECT_EQ(named.label, QStringLiteral("Mary Ann"));
  EXPECT_EQ(named.description, QStringLiteral("m@x.org"));
  EXPECT_EQ(named.path, QStringLiteral("/clients/prof"));
  EXPECT_EQ(clientPaletteEntry("rel", "", "m@x.org", "prof").label, QStringLiteral("m@x.org"));
  EXPECT_EQ(clientPaletteEntry("rel", "", "", "prof").label, QString());

  const auto inactive = routinePaletteEntry("r9", "Block A", false, english);
  EXPECT_EQ(inactive.description, QStringLiteral("Inactive"));
  EXPECT_EQ(inactive.path, QStringLiteral("/routines/r9"));
  EXPECT_EQ(inactive.category, PaletteCategory::Routines);
}

// Matching looks at both label and description and ignores case. "ACTIVE" finds only the routine,
// through its "Active" description. "example.org" finds both clients through their emails.
TEST(SearchPalette, FilterMatchesLabelOrDescriptionWithTheQueryUntrimmed) {
  struct Case {
    const char* query;
    QStringList expected;
  };
  const QList<Case> cases{
      {" an", {"client-rel1"}},  // the blank before "Ann"; "Ana" starts the label
      {"an", {"client-rel1", "client-rel2"}},
      {"ACTIVE", {"routine-r1"}},
      {"example.org", {"client-rel1", "client-rel2"}},
      {"zzz", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ids(filterPaletteEntries(sample(), QString::fromUtf8(c.query))), c.expected) << c.query;
  // A query made only of blanks acts like an empty one and keeps all seven entries, even though a
  // query with letters in it is compared untrimmed.
  EXPECT_EQ(filterPaletteEntries(sample(), QStringLiteral("   ")).size(), 7) << "a blank query keeps everything";
  EXPECT_EQ(filterPaletteEntries(sample(), QString()).size(), 7);
}

// Selection is clamped, not wrapped. From 2 of 3, down stays at 2; from 0, up stays at 0; from 1
// of 3, down gives 2 and up gives 0. With no results both directions give no selection.
TEST(SearchPalette, SelectionStaysWithinTheResults) {
  struct Case {
    std::optional<int> from;
    int count;
    std::optional<int> down, up;
  };
  const QList<Case> cases{{0, 3, 1, 0}, {2, 3, 2, 1}, {1, 3, 2, 0}, {std::nullopt, 0, std::nullopt, std::nullopt},
                          {0, 1, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(paletteSelectionAfterDown(c.from, c.count), c.down) << c.count;
    EXPECT_EQ(paletteSelectionAfterUp(c.from, c.count), c.up) << c.count;
  }
}
