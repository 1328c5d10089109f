// Dashboard rules: attention reasons and their order, the overview figures and the
// latest clients and routines.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "TimeZone.h"
#include "clients/NameCollator.h"
#include "clients/ClientStore.h"
#include "clients/dashboard_rules.h"
#include "clients/dashboard_summary.h"
#include "lib/db/Database.h"
#include "lib/db/LocalDatabase.h"
#include "lib/util/Clock.h"
#include "support/LocalRows.h"
#include "support/RunTask.h"

using namespace novaro;
using namespace novaro::clients;
using Kind = AttentionReason::Kind;

namespace {

// Reads the text as wall-clock time in the process's local zone, so every instant in this file
// follows that zone's offsets.
QDateTime local(const char* text) {
  return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm"));
}

DashboardRelation relation(const char* id, const char* name, const char* status = "active",
                           const char* invitedAt = "2026-01-01T00:00:00Z", const char* acceptedAt = nullptr) {
  DashboardRelation r;
  r.clientId = QString::fromLatin1(id);
  r.status = QString::fromLatin1(status);
  if (name) r.fullName = QString::fromUtf8(name);
  r.email = QString::fromLatin1(id) + QStringLiteral("@example.org");
  r.invitedAt = QString::fromLatin1(invitedAt);
  if (acceptedAt) r.acceptedAt = QString::fromLatin1(acceptedAt);
  return r;
}

// Builds a routine of trainer "t" named after its id; a null client leaves clientId unset.
routines::Routine routine(const char* id, const char* client, bool active) {
  routines::Routine r;
  r.id = QString::fromLatin1(id);
  r.trainerId = QStringLiteral("t");
  if (client) r.clientId = QString::fromLatin1(client);
  r.name = r.id;
  r.isActive = active;
  return r;
}

// The completion time is held in epoch milliseconds of the local reading; difficulty is medium
// unless given.
AdherenceLog logAt(const char* id, const char* when, Difficulty difficulty = Difficulty::Medium) {
  return AdherenceLog{QString::fromLatin1(id), local(when).toMSecsSinceEpoch(), difficulty};
}

// Every attention test evaluates at Thursday 2026-12-17 12:00 local time, so seven days ago is
// 2026-12-10.
const AdherenceClock kNow(local("2026-12-17 12:00"));

// Each case runs for one active client c1 named "Ana". The second value of a reason is the day
// count for Quiet, the hard-rating count for Hard and 0 otherwise: a log on 2026-12-10 20:00 gives
// {Quiet, 7}, one on 2026-12-01 gives {Quiet, 16}.
TEST(AttentionRowsTest, ReasonsPerClient) {
  struct Case {
    const char* name;
    bool activeRoutine;
    std::vector<AdherenceLog> logs;
    QStringList seen;
    std::vector<AttentionReason> reasons;
  };
  const Difficulty H = Difficulty::Hard;
  // A missing active routine is reported even when there are recent logs, and Hard follows it.
  // Hard ratings already seen, or older than the seven-day window, add nothing.
  const std::vector<Case> cases{
      {"noRoutineEvenWithRecentLogs", false, {logAt("a", "2026-12-16 10:00")}, {}, {{Kind::NoRoutine, 0}}},
      {"noRoutinePlusHard", false, {logAt("a", "2026-12-16 10:00", H)}, {}, {{Kind::NoRoutine, 0}, {Kind::Hard, 1}}},
      {"neverLogged", true, {}, {}, {{Kind::NeverLogged, 0}}},
      {"quietAtSevenDays", true, {logAt("a", "2026-12-10 20:00")}, {}, {{Kind::Quiet, 7}}},
      {"sixDaysIsFine", true, {logAt("a", "2026-12-11 08:00")}, {}, {}},
      {"twoHardOnOneDay", true, {logAt("a", "2026-12-16 10:00", H), logAt("b", "2026-12-16 10:05", H)}, {},
       {{Kind::Hard, 2}}},
      {"seenHardDoesNotCount", true, {logAt("a", "2026-12-16 10:00", H), logAt("b", "2026-12-16 10:05", H)},
       {QStringLiteral("a"), QStringLiteral("b")}, {}},
      {"onlyTheUnseenOne", true, {logAt("a", "2026-12-16 10:00", H), logAt("c", "2026-12-17 09:00", H)},
       {QStringLiteral("a")}, {{Kind::Hard, 1}}},
      {"quietAndOldHardIsNotRecent", true, {logAt("a", "2026-12-01 10:00", H)}, {}, {{Kind::Quiet, 16}}},
  };
  const NameCollator collator(QStringLiteral("en"));
  for (const Case& c : cases) {
    const std::vector<DashboardRelation> relations{relation("c1", "Ana")};
    // c1 always has an inactive routine and another client owns an active one, so neither of these
    // can prevent NoRoutine; only r1 can.
    std::vector<routines::Routine> routines{routine("r0", "c1", false), routine("other", "c2", true)};
    if (c.activeRoutine) routines.push_back(routine("r1", "c1", true));
    LogsByClient logs;
    // With no logs the client gets no map entry at all, and that is how NeverLogged is reached.
    if (!c.logs.empty()) logs.insert(QStringLiteral("c1"), c.logs);
    // Seen hard ratings are log ids per client; a hard log whose id is listed here is not counted.
    const SeenHardRatings seen{{QStringLiteral("c1"), c.seen}};

    const auto rows = attentionRows(relations, routines, logs, seen, kNow, collator);
    // No expected reasons means the client must be absent from the rows, not present with an empty
    // list.
    if (c.reasons.empty()) {
      EXPECT_TRUE(rows.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(rows.size(), 1u) << c.name;
    EXPECT_EQ(rows[0].clientId, QStringLiteral("c1"));
    EXPECT_EQ(rows[0].name, QStringLiteral("Ana"));
    EXPECT_EQ(rows[0].reasons, c.reasons) << c.name;
  }
}

// Rows with more reasons come first: Émile and eva each have NoRoutine and Hard. Rows with equal
// counts follow the Spanish collator, which ignores accents and case at first ("Émile" before
// "eva", "mail" before "Zoe") and compares digits as numbers ("Client 2" before "Client 10").
TEST(AttentionRowsTest, MoreReasonsFirstThenNamesInTheLocalesOrder) {
  const Difficulty H = Difficulty::Hard;
  const std::vector<DashboardRelation> relations{
      relation("one", "Zoe"),                         // neverLogged
      relation("two-b", "Émile"),                     // noRoutine + hard
      relation("two-a", "eva"),                       // noRoutine + hard
      relation("client10", "Client 10"),              // noRoutine
      relation("client2", "Client 2"),                // noRoutine
      relation("pending", "Aaron", "pending"),        // never listed
      relation("inactive", "Abel", "inactive"),       // never listed
      relation("mail", nullptr),                      // named by e-mail; noRoutine
  };
  // Only "one" has an active routine, so it gets NeverLogged instead of NoRoutine. The pending and
  // inactive relations are never listed.
  const std::vector<routines::Routine> routines{routine("r", "one", true)};
  LogsByClient logs;
  logs.insert(QStringLiteral("two-a"), {logAt("h1", "2026-12-17 08:00", H)});
  logs.insert(QStringLiteral("two-b"), {logAt("h2", "2026-12-17 08:00", H)});

  // No seen ratings are passed, so both hard logs from this morning count.
  const auto rows = attentionRows(relations, routines, logs, {}, kNow, NameCollator(QStringLiteral("es")));
  QStringList names;
  for (const auto& row : rows) names.append(row.name);
  // The relation without a name is sorted and shown under its e-mail.
  EXPECT_EQ(names, (QStringList{QStringLiteral("Émile"), QStringLiteral("eva"), QStringLiteral("Client 2"),
                                QStringLiteral("Client 10"), QStringLiteral("mail@example.org"), QStringLiteral("Zoe")}));
}

// An empty full name counts as no name, so the e-mail is used. With no e-mail either, the result
// is an empty string.
TEST(AttentionRowsTest, DisplayNameFallsBackToEmailThenEmpty) {
  DashboardRelation r = relation("c1", "");
  EXPECT_EQ(displayName(r), QStringLiteral("c1@example.org"));
  r.email.reset();
  EXPECT_EQ(displayName(r), QString());
}

// computeAttention reads the logs from the database itself. There completion times are stored in
// seconds, unlike the milliseconds of the in-memory logs.
TEST(ComputeAttentionTest, StatesFromTheLocalDatabase) {
  QTemporaryDir folder;
  ManualClock clock{0};
  db::LocalDatabase database(folder.path() + QStringLiteral("/corvia.db"), clock);
  ASSERT_TRUE(database.initializeDatabase());
  const NameCollator collator(QStringLiteral("en"));
  const std::vector<DashboardRelation> relations{relation("c1", "Ana")};
  const std::vector<routines::Routine> routines{routine("r1", "c1", true)};

  test::insert(database.getDb(), test::ExerciseLogRow{.id = QStringLiteral("l1"),
                                                      .clientId = QStringLiteral("c1"),
                                                      .completedAt = local("2026-12-16 10:00").toSecsSinceEpoch(),
                                                      .difficultyLevel = QStringLiteral("easy")});
  // An easy log yesterday plus an active routine leaves nothing to report, so the result is
  // AllGood rather than an empty list.
  EXPECT_EQ(computeAttention(database.getDb(), relations, routines, {}, kNow, collator).kind,
            AttentionResult::Kind::AllGood);

  test::insert(database.getDb(), test::ExerciseLogRow{.id = QStringLiteral("l2"),
                                                      .clientId = QStringLiteral("c1"),
                                                      .completedAt = local("2026-12-17 10:00").toSecsSinceEpoch(),
                                                      .difficultyLevel = QStringLiteral("hard")});
  // A hard log at 10:00 today turns the result into a list naming that one hard rating.
  const AttentionResult list = computeAttention(database.getDb(), relations, routines, {}, kNow, collator);
  EXPECT_EQ(list.name(), QStringLiteral("list"));
  ASSERT_EQ(list.rows.size(), 1u);
  EXPECT_EQ(list.rows[0].reasons, (std::vector<AttentionReason>{{Kind::Hard, 1}}));

  // Without the logs table the read fails, and the result reports "error" instead of throwing.
  database.getDb().execute(QStringLiteral("DROP TABLE exercise_logs"));
  EXPECT_EQ(computeAttention(database.getDb(), relations, routines, {}, kNow, collator).name(), QStringLiteral("error"));
}

// Three relations of any status, three routines including one with no client, and two of them
// active (r1 and r3).
TEST(OverviewTest, FiguresCountEveryRelationAndTheRoutines) {
  const std::vector<DashboardRelation> relations{relation("a", "A"), relation("p", "P", "pending"),
                                                 relation("i", "I", "inactive")};
  const std::vector<routines::Routine> routines{routine("r1", "a", true), routine("r2", nullptr, false),
                                                routine("r3", "i", true)};
  EXPECT_EQ(overviewFigures(relations, routines), (OverviewFigures{3, 3, 2}));
  // With nothing loaded, every figure is zero.
  EXPECT_EQ(overviewFigures({}, {}), (OverviewFigures{0, 0, 0}));
}

// Only active relations are listed, at most five, newest first by acceptedAt or else invitedAt.
// That gives c (June), b (May, invited), a (March), e (2 February) and d (1 February); f is sixth
// and dropped, and p is pending.
TEST(OverviewTest, LatestClientsAreActiveByAcceptanceElseInvitation) {
  const std::vector<DashboardRelation> relations{
      relation("a", "A", "active", "2026-01-01T00:00:00Z", "2026-03-01T00:00:00Z"),
      relation("b", "B", "active", "2026-05-01T00:00:00Z"),
      relation("p", "P", "pending", "2026-12-01T00:00:00Z"),
      relation("c", "C", "active", "2026-01-01T00:00:00Z", "2026-06-01T00:00:00Z"),
      relation("d", "D", "active", "2026-02-01T00:00:00Z"),
      relation("e", "E", "active", "2026-02-02T00:00:00Z"),
      relation("f", "F", "active", "2026-01-15T00:00:00Z"),
  };
  QStringList ids;
  for (const auto& r : latestClients(relations)) ids.append(r.clientId);
  EXPECT_EQ(ids, (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("e"),
                              QStringLiteral("d")}));
}

// latestRoutines does no sorting. It takes the first five in the order given, r6 to r2, and gives
// nothing for an empty list.
TEST(OverviewTest, LatestRoutinesKeepTheStoreOrder) {
  std::vector<routines::Routine> routines;
  for (const char* id : {"r6", "r5", "r4", "r3", "r2", "r1"}) routines.push_back(routine(id, nullptr, false));
  const auto latest = latestRoutines(routines);
  ASSERT_EQ(latest.size(), 5u);
  EXPECT_EQ(latest.front().id, QStringLiteral("r6"));
  EXPECT_EQ(latest.back().id, QStringLiteral("r2"));
  EXPECT_TRUE(latestRoutines({}).empty());
}

// The first frame's bounded reads show what the full loads show: the same counts and the same
// latest lines in the same order, ties included, with everything the stores leave out left out.
TEST(DashboardSummaryTest, CountsAndLatestLinesMatchTheFullLoads) {
  QTemporaryDir folder;
  ManualClock clock{0};
  db::LocalDatabase database(folder.path() + QStringLiteral("/corvia.db"), clock);
  ASSERT_TRUE(database.initializeDatabase());
  db::Database& db = database.getDb();
  const QString trainer = QStringLiteral("t");

  // An empty database gives zero figures and no latest lines.
  EXPECT_EQ(readDashboardSummary(db, trainer).figures, (OverviewFigures{0, 0, 0}));
  EXPECT_TRUE(readDashboardSummary(db, trainer).latestClients.empty());

  struct Relation {
    const char* client;
    const char* status;
    qint64 invitedAt;
    std::optional<qint64> acceptedAt;
    const char* trainer = "t";
    const char* service = "training";
  };
  const std::vector<Relation> relations{
      {"ana", "active", 100, 900},     // joined last
      {"bo", "active", 800, {}},       // joined by invitation
      {"cy", "active", 300, 800},      // the same moment as bo, invited earlier
      {"dee", "active", 800, {}},      // the same as bo in every time: the id decides
      {"eve", "active", 50, 60},
      {"fay", "active", 10, 20},       // sixth: beyond the preview
      {"gus", "pending", 5000, {}},    // counted, never a latest line
      {"hal", "inactive", 4000, 4500},
      {"ivy", "active", 9000, 9000, "other"},               // another trainer's
      {"jo", "active", 9000, 9000, "t", "nutrition"},       // another service
  };
  for (const Relation& r : relations) {
    // The row id joins client and service, as in "rel-anatraining", so each client and service
    // pair gets its own row.
    test::insert(db, test::RelationRow{.id = QStringLiteral("rel-") + QString::fromLatin1(r.client) +
                                             QString::fromLatin1(r.service),
                                       .professionalId = QString::fromLatin1(r.trainer),
                                       .clientId = QString::fromLatin1(r.client),
                                       .status = QString::fromLatin1(r.status),
                                       .serviceType = QString::fromLatin1(r.service),
                                       .invitedAt = r.invitedAt,
                                       .acceptedAt = r.acceptedAt});
  }
  // Profiles: a full one, one without a name, and "bo" with none at all.
  test::insert(db, test::ProfileRow{.id = QStringLiteral("ana"), .fullName = QStringLiteral("Ana Ruiz")});
  // cy has an e-mail but no name, and bo has no profile row at all; both must still match the full
  // load field for field.
  test::insert(db, test::ProfileRow{.id = QStringLiteral("cy"), .email = QStringLiteral("cy@example.org")});
  test::insert(db, test::ProfileRow{.id = QStringLiteral("dee"), .fullName = QStringLiteral("Dee")});

  struct Routine {
    const char* id;
    qint64 createdAt;
    bool active = false;
    const char* trainer = "t";
    std::optional<qint64> deletedAt = {};
  };
  // r3, r4b and r4a share createdAt 300 and are expected as r3, r4a, r4b, so ties go by id. "gone"
  // is deleted and "theirs" belongs to another trainer, so neither is counted.
  const std::vector<Routine> routineRows{
      {"r1", 100, true}, {"r2", 200},       {"r3", 300, true}, {"r4b", 300},
      {"r4a", 300},      {"r5", 50, true},  {"r6", 10},        {"gone", 999, true, "t", 1000},
      {"theirs", 999, true, "other"},
  };
  for (const Routine& r : routineRows) {
    test::insert(db, test::RoutineRow{.id = QString::fromLatin1(r.id),
                                      .trainerId = QString::fromLatin1(r.trainer),
                                      .name = QStringLiteral("Routine ") + QString::fromLatin1(r.id),
                                      .isActive = r.active,
                                      .createdAt = r.createdAt,
                                      .deletedAt = r.deletedAt});
  }

  const DashboardSummary summary = readDashboardSummary(db, trainer);
  // 8 training relations of trainer "t", pending and inactive included; 7 routines not deleted; 3
  // of them active (r1, r3, r5).
  EXPECT_EQ(summary.figures, (OverviewFigures{8, 7, 3}));
  QStringList clientIds;
  for (const DashboardRelation& relation : summary.latestClients) clientIds.append(relation.clientId);
  // ana joined at 900, then bo, cy and dee at 800. bo and dee share every time and rank by id, and
  // cy, invited earlier at 300, comes after them. fay falls beyond the five.
  EXPECT_EQ(clientIds, (QStringList{QStringLiteral("ana"), QStringLiteral("bo"), QStringLiteral("dee"),
                                    QStringLiteral("cy"), QStringLiteral("eve")}));
  QStringList routineIds;
  for (const routines::Routine& routine : summary.latestRoutines) routineIds.append(routine.id);
  // These are the newest five by createdAt, so r5 (50) and r6 (10) stay outside the preview.
  EXPECT_EQ(routineIds, (QStringList{QStringLiteral("r3"), QStringLiteral("r4a"), QStringLiteral("r4b"),
                                     QStringLiteral("r2"), QStringLiteral("r1")}));
  EXPECT_EQ(summary.latestRoutines.front().name, QStringLiteral("Routine r3"));
  EXPECT_TRUE(summary.latestRoutines.front().isActive);

  // The same lines, field for field, as the client store's whole list gives.
  ClientStore store(database);
  test::runTask(store.loadClients(trainer));
  std::vector<DashboardRelation> loaded;
  for (const ClientRelation& relation : store.state().clients) {
    // The full store list is converted to the dashboard shape: client, status, empty name and
    // e-mail filled from the profile when there is one, then the two times.
    DashboardRelation r{relation.clientId, relation.status, {}, {}, relation.invitedAt, relation.acceptedAt};
    if (relation.profile) {
      r.fullName = relation.profile->fullName;
      r.email = relation.profile->email;
    }
    loaded.push_back(std::move(r));
  }
  // Equality with latestClients over the converted list checks order, ties and profile fields at
  // once.
  EXPECT_EQ(summary.latestClients, latestClients(loaded));
  // Only the client count is compared, since no routines are passed here.
  EXPECT_EQ(summary.figures.clients, overviewFigures(loaded, {}).clients);

  // A preview never reads past its limit.
  EXPECT_EQ(readDashboardSummary(db, trainer, 2).latestClients.size(), 2u);
  EXPECT_EQ(readDashboardSummary(db, trainer, 2).latestRoutines.size(), 2u);
}

}  // namespace
