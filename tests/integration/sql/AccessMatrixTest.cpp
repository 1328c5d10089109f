// Who may select, insert, update and delete which rows, table by table, checked by
// running each statement as that user through the same role-and-claims switch the
// table API uses.
#include "SqlFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

using novaro::local::PgConnection;
using novaro::local::PgError;
using novaro::testing::Actor;
using novaro::testing::PgTestDatabase;
using novaro::testing::SqlFixture;

namespace {

// Trainer A with an active client C (training) and a pending invitee D; nutritionist N with
// an active nutrition relation to C; trainer B unrelated to anyone. One row of every table.
struct World {
  QString a, b, c, d, n;
  std::map<QString, QString> row;  // table -> id of the probed row
};

World seed(SqlFixture& f) {
  World w;
  w.a = f.createUser(QStringLiteral("a@example.test"), QStringLiteral("Ann Trainer"), QStringLiteral("trainer"));
  w.b = f.createUser(QStringLiteral("b@example.test"), QStringLiteral("Bob Trainer"), QStringLiteral("trainer"));
  w.c = f.createUser(QStringLiteral("c@example.test"), QStringLiteral("Cleo Client"), QStringLiteral("client"));
  w.d = f.createUser(QStringLiteral("d@example.test"), QStringLiteral("Dan Client"), QStringLiteral("client"));
  w.n = f.createUser(QStringLiteral("n@example.test"), QStringLiteral("Nina Nutri"), QStringLiteral("client"),
                     QStringLiteral("nutritionist"));
  f.relate(w.a, w.c, QStringLiteral("active"));
  w.row[QStringLiteral("professional_clients")] = f.relate(w.a, w.d, QStringLiteral("pending"));
  f.relate(w.n, w.c, QStringLiteral("active"), QStringLiteral("nutrition"));
  w.row[QStringLiteral("profiles")] = w.a;

  auto one = [&](const QString& sql, const QVariantList& params) { return f.scalar(sql, params); };
  const QString routine = one(QStringLiteral("insert into routines (trainer_id, client_id, name, is_active) "
                                             "values ($1, $2, 'Strength', true) returning id"),
                              {w.a, w.c});
  const QString day = one(QStringLiteral("insert into routine_days (routine_id, day_name, weekday, \"order\") "
                                         "values ($1, 'Push', 1, 0) returning id"),
                          {routine});
  const QString exercise = one(QStringLiteral("insert into exercises (routine_day_id, name, sets, reps, \"order\") "
                                              "values ($1, 'Bench', 3, '8', 0) returning id"),
                               {day});
  const QString set = one(QStringLiteral("insert into exercise_sets (exercise_id, set_number, reps, target_reps) "
                                         "values ($1, 1, '8', 8) returning id"),
                          {exercise});
  const QString log = one(QStringLiteral("insert into exercise_logs (client_id, exercise_id, difficulty_level, "
                                         "exercise_name_snapshot) values ($1, $2, 'easy', 'Bench') returning id"),
                          {w.c, exercise});
  const QString setLog = one(QStringLiteral("insert into exercise_set_logs (client_id, exercise_id, "
                                            "exercise_log_id, set_number, actual_reps) "
                                            "values ($1, $2, $3, 1, 8) returning id"),
                             {w.c, exercise, log});
  w.row[QStringLiteral("routines")] = routine;
  w.row[QStringLiteral("routine_days")] = day;
  w.row[QStringLiteral("exercises")] = exercise;
  w.row[QStringLiteral("exercise_sets")] = set;
  w.row[QStringLiteral("exercise_logs")] = log;
  w.row[QStringLiteral("exercise_set_logs")] = setLog;
  w.row[QStringLiteral("notifications")] =
      one(QStringLiteral("insert into notifications (profile_id, type, data) "
                         "values ($1, 'client_inactive', '{\"days\": 8}') returning id"),
          {w.a});
  w.row[QStringLiteral("professional_invites")] =
      one(QStringLiteral("insert into professional_invites (professional_id, email, token) "
                         "values ($1, 'new@example.test', repeat('t', 40)) returning id"),
          {w.a});
  w.row[QStringLiteral("meal_plans")] =
      one(QStringLiteral("insert into meal_plans (client_id, professional_id, name, is_active, target_calories) "
                         "values ($1, $2, 'Cut', true, 2000) returning id"),
          {w.c, w.n});
  const QString gym = one(QStringLiteral("insert into gyms (name, created_by) values ('Iron', $1) returning id"), {w.a});
  w.row[QStringLiteral("gyms")] = gym;
  w.row[QStringLiteral("gym_memberships")] =
      one(QStringLiteral("select id from gym_memberships where gym_id = $1 and profile_id = $2"), {gym, w.a});
  return w;
}

// How each table is probed: an update that changes nothing of substance on the probed row,
// and an insert of a new row in the same owner's context. $1 is the probed row's id; an
// insert names the World's users (:a ...) and probed rows (:routines ...) literally.
struct Probe {
  QString update;
  QString insert;  // empty: inserts are not probed for this table
};

std::map<QString, Probe> probes() {
  return {
      {QStringLiteral("profiles"), {QStringLiteral("update profiles set full_name = full_name where id = $1"), {}}},
      {QStringLiteral("professional_clients"),
       {QStringLiteral("update professional_clients set share_cross_data = not share_cross_data where id = $1"),
        QStringLiteral("insert into professional_clients (professional_id, client_id, service_type) "
                       "values (:a, :c, 'nutrition')")}},
      {QStringLiteral("routines"),
       {QStringLiteral("update routines set name = name || '' where id = $1"),
        QStringLiteral("insert into routines (trainer_id, name) values (:a, 'New')")}},
      {QStringLiteral("routine_days"),
       {QStringLiteral("update routine_days set \"order\" = \"order\" where id = $1"),
        QStringLiteral("insert into routine_days (routine_id, day_name, \"order\") values (:routines, 'Pull', 1)")}},
      {QStringLiteral("exercises"),
       {QStringLiteral("update exercises set notes = 'ok' where id = $1"),
        QStringLiteral("insert into exercises (routine_day_id, name, sets, reps) values (:routine_days, 'Row', 3, '10')")}},
      {QStringLiteral("exercise_sets"),
       {QStringLiteral("update exercise_sets set notes = 'ok' where id = $1"),
        QStringLiteral("insert into exercise_sets (exercise_id, set_number, reps) values (:exercises, 2, '8')")}},
      {QStringLiteral("exercise_logs"),
       {QStringLiteral("update exercise_logs set notes = 'ok' where id = $1"),
        QStringLiteral("insert into exercise_logs (client_id, difficulty_level) values (:c, 'medium')")}},
      {QStringLiteral("exercise_set_logs"),
       {QStringLiteral("update exercise_set_logs set notes = 'ok' where id = $1"),
        QStringLiteral("insert into exercise_set_logs (client_id, set_number, actual_reps) values (:c, 2, 5)")}},
      {QStringLiteral("notifications"),
       {QStringLiteral("update notifications set read_at = now() where id = $1"),
        QStringLiteral("insert into notifications (profile_id, type) values (:a, 'client_inactive')")}},
      {QStringLiteral("professional_invites"),
       {QStringLiteral("update professional_invites set send_count = 0 where id = $1"),
        QStringLiteral("insert into professional_invites (professional_id, email, token) "
                       "values (:a, 'x@example.test', repeat('x', 40))")}},
      {QStringLiteral("meal_plans"),
       {QStringLiteral("update meal_plans set name = name where id = $1"),
        QStringLiteral("insert into meal_plans (client_id, professional_id, name) values (:c, :n, 'Bulk')")}},
      {QStringLiteral("gyms"),
       {QStringLiteral("update gyms set name = name where id = $1"),
        QStringLiteral("insert into gyms (name, created_by) values ('Second', :a)")}},
      {QStringLiteral("gym_memberships"),
       {QStringLiteral("update gym_memberships set status = status where id = $1"),
        QStringLiteral("insert into gym_memberships (gym_id, profile_id, role) values (:gyms, :d, 'member')")}},
  };
}

// Expected rights: S select, I insert, U update, D delete; '-' denied.
struct Case {
  const char* table;
  const char* actor;  // a, b, c, d, n or anon
  const char* rights;
};

const Case kMatrix[] = {
    // A trainer's own profile: its clients and professionals see it, nobody else does.
    {"profiles", "a", "S-U-"}, {"profiles", "b", "----"}, {"profiles", "c", "S---"},
    {"profiles", "d", "S---"},  // pending invitee sees who invited them
    {"profiles", "n", "----"}, {"profiles", "anon", "----"},
    // A pending relation A -> D: A may invite (a new row starts pending) and withdraw it, but
    // not change it; D may answer it.
    {"professional_clients", "a", "SI-D"}, {"professional_clients", "b", "----"},
    {"professional_clients", "c", "----"}, {"professional_clients", "d", "S-UD"},
    {"professional_clients", "anon", "----"},
    // Routine tree of A, assigned to C.
    {"routines", "a", "SIUD"}, {"routines", "b", "----"}, {"routines", "c", "S---"},
    {"routines", "d", "----"}, {"routines", "n", "----"}, {"routines", "anon", "----"},
    {"routine_days", "a", "SIUD"}, {"routine_days", "b", "----"}, {"routine_days", "c", "S---"},
    {"routine_days", "d", "----"}, {"routine_days", "anon", "----"},
    {"exercises", "a", "SIUD"}, {"exercises", "b", "----"}, {"exercises", "c", "S---"},
    {"exercises", "d", "----"}, {"exercises", "anon", "----"},
    {"exercise_sets", "a", "SIUD"}, {"exercise_sets", "b", "----"}, {"exercise_sets", "c", "S---"},
    {"exercise_sets", "d", "----"}, {"exercise_sets", "anon", "----"},
    // C's workout logs: C owns them, its active trainer reads them.
    {"exercise_logs", "c", "SIUD"}, {"exercise_logs", "a", "S---"}, {"exercise_logs", "b", "----"},
    {"exercise_logs", "d", "----"}, {"exercise_logs", "n", "----"}, {"exercise_logs", "anon", "----"},
    {"exercise_set_logs", "c", "SIUD"}, {"exercise_set_logs", "a", "S---"}, {"exercise_set_logs", "b", "----"},
    {"exercise_set_logs", "d", "----"}, {"exercise_set_logs", "anon", "----"},
    // A's notification and invite: read-only for A, invisible to everyone else.
    {"notifications", "a", "S---"}, {"notifications", "b", "----"}, {"notifications", "c", "----"},
    {"notifications", "anon", "----"},
    {"professional_invites", "a", "S---"}, {"professional_invites", "b", "----"},
    {"professional_invites", "c", "----"}, {"professional_invites", "anon", "----"},
    // N's meal plan for C: C reads it, A reads it while C shares data with both.
    {"meal_plans", "n", "SIUD"}, {"meal_plans", "c", "S---"}, {"meal_plans", "a", "S---"},
    {"meal_plans", "b", "----"}, {"meal_plans", "d", "----"}, {"meal_plans", "anon", "----"},
    // A's gym and A's owner membership.
    {"gyms", "a", "SIUD"}, {"gyms", "b", "----"}, {"gyms", "c", "----"}, {"gyms", "anon", "----"},
    {"gym_memberships", "a", "SIUD"}, {"gym_memberships", "b", "----"}, {"gym_memberships", "c", "----"},
    {"gym_memberships", "anon", "----"},
};

class AccessMatrixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PgTestDatabase::available()) GTEST_SKIP() << PgTestDatabase::skipReason().toStdString();
    f = std::make_unique<SqlFixture>();
    w = seed(*f);
  }

  Actor actor(const QString& key) const {
    if (key == QLatin1String("anon")) return SqlFixture::anon();
    const std::map<QString, QString> ids{{QStringLiteral("a"), w.a}, {QStringLiteral("b"), w.b},
                                         {QStringLiteral("c"), w.c}, {QStringLiteral("d"), w.d},
                                         {QStringLiteral("n"), w.n}};
    return {key, ids.at(key)};
  }

  QString bindNames(QString sql) const {
    std::map<QString, QString> names{{QStringLiteral("a"), w.a}, {QStringLiteral("b"), w.b},
                                     {QStringLiteral("c"), w.c}, {QStringLiteral("d"), w.d},
                                     {QStringLiteral("n"), w.n}};
    for (const auto& [table, id] : w.row) names[table] = id;
    // Longest names first so that :routine_days is not taken for :routines.
    std::vector<std::pair<QString, QString>> ordered(names.begin(), names.end());
    std::sort(ordered.begin(), ordered.end(), [](const auto& x, const auto& y) { return x.first.size() > y.first.size(); });
    for (const auto& [key, id] : ordered)
      sql.replace(QLatin1Char(':') + key, QLatin1Char('\'') + id + QStringLiteral("'::uuid"));
    return sql;
  }

  // Allowed: the statement touched the probed row (or inserted). Denied: it touched nothing
  // or was refused for lack of rights. Anything else is a broken probe and fails the test.
  bool allowed(const Actor& who, char op, const QString& table, const Probe& probe) {
    const QString id = w.row.at(table);
    bool result = false;
    try {
      f->asActor(who, [&](PgConnection& c) {
        switch (op) {
          case 'S':
            result = c.exec(QStringLiteral("select count(*) from public.%1 where id = $1").arg(table), {id})
                         .text(0, 0) == QLatin1String("1");
            break;
          case 'I':
            result = c.exec(bindNames(probe.insert)).affected() == 1;
            break;
          case 'U':
            result = c.exec(probe.update, {id}).affected() == 1;
            break;
          case 'D':
            result = c.exec(QStringLiteral("delete from public.%1 where id = $1").arg(table), {id}).affected() == 1;
            break;
        }
      });
    } catch (const PgError& e) {
      if (e.sqlState != QLatin1String("42501")) {
        ADD_FAILURE() << table.toStdString() << " " << op << " as " << who.label.toStdString()
                      << ": unexpected error " << e.what();
      }
      return false;
    }
    return result;
  }

  std::unique_ptr<SqlFixture> f;
  World w;
};

TEST_F(AccessMatrixTest, EachUserGetsExactlyTheRightsOfItsRelation) {
  const auto tableProbes = probes();
  for (const Case& c : kMatrix) {
    const QString table = QString::fromLatin1(c.table);
    const Probe& probe = tableProbes.at(table);
    const QString ops = QStringLiteral("SIUD");
    for (int i = 0; i < 4; ++i) {
      const char expected = c.rights[i];
      const char op = ops.at(i).toLatin1();
      if (op == 'I' && probe.insert.isEmpty()) continue;
      if (expected == '-' || expected == op) {
        const bool wanted = expected == op;
        EXPECT_EQ(allowed(actor(QString::fromLatin1(c.actor)), op, table, probe), wanted)
            << c.table << " " << op << " as " << c.actor << (wanted ? " should be allowed" : " should be denied");
      }
    }
  }
}

TEST_F(AccessMatrixTest, EveryTableIsCoveredByTheMatrix) {
  const auto r = f->admin().exec(QStringLiteral("select tablename from pg_tables where schemaname = 'public'"));
  const auto tableProbes = probes();
  for (int i = 0; i < r.rows(); ++i) {
    const QString table = r.text(i, 0);
    EXPECT_TRUE(tableProbes.count(table)) << table.toStdString() << " has no access probe";
    bool owner = false;
    for (const Case& c : kMatrix)
      if (table == QLatin1String(c.table) && QByteArray(c.rights).startsWith('S')) owner = true;
    EXPECT_TRUE(owner) << table.toStdString() << " has no case for its owner";
  }
}

}  // namespace

namespace {

bool seesProfile(SqlFixture& f, const Actor& who, const QString& profile) {
  return f.execAs(who, QStringLiteral("select count(*) from profiles where id = $1"), {profile}).text(0, 0) ==
         QLatin1String("1");
}

// Declining makes a relation inactive just like ending it does; only the relation that once
// was active lets the professional go on reading the profile.
TEST_F(AccessMatrixTest, AnInviteeWhoDeclinedShowsNothingAFormerClientStaysVisible) {
  const QString e = f->createUser(QStringLiteral("e@example.test"), QStringLiteral("Eve Client"), QStringLiteral("client"));
  const QString declined = f->relate(w.a, e, QStringLiteral("pending"));
  const Actor eve{QStringLiteral("e"), e};
  f->execAs(eve, QStringLiteral("update professional_clients set status = 'inactive' where id = $1"), {declined});
  EXPECT_FALSE(seesProfile(*f, actor(QStringLiteral("a")), e));

  f->execAs(actor(QStringLiteral("c")),
            QStringLiteral("update professional_clients set status = 'inactive' where professional_id = $1 "
                           "and client_id = $2 and service_type = 'training'"),
            {w.a, w.c});
  EXPECT_TRUE(seesProfile(*f, actor(QStringLiteral("a")), w.c));
  // The one who declined still sees who invited them.
  EXPECT_TRUE(seesProfile(*f, eve, w.a));
}

// A gym's creator becomes its owner and owners count as professionals, so only a
// professional may create one.
TEST_F(AccessMatrixTest, OnlyProfessionalsCreateGyms) {
  const QString insert = QStringLiteral("insert into gyms (name, created_by) values ('Mine', $1)");
  const auto refused = f->errorAs(actor(QStringLiteral("c")), insert, {w.c});
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->sqlState, QStringLiteral("42501"));
  EXPECT_EQ(f->scalar(QStringLiteral("select count(*) from gym_memberships where profile_id = $1"), {w.c}),
            QStringLiteral("0"));
  EXPECT_FALSE(f->errorAs(actor(QStringLiteral("b")), insert, {w.b}).has_value());
  EXPECT_FALSE(f->errorAs(actor(QStringLiteral("n")), insert, {w.n}).has_value());
}

// Pictures are served by URL; the table API must not list who has one.
TEST_F(AccessMatrixTest, AvatarListingShowsOnlyTheCallersOwnFolder) {
  for (const QString& owner : {w.a, w.b, w.c})
    f->admin().exec(QStringLiteral("insert into storage.objects (bucket_id, name, owner) values ('avatars', $1, $2)"),
                    {QString(owner + QStringLiteral("/avatar.png")), owner});
  const QString list = QStringLiteral("select string_agg(name, ',') from storage.objects where bucket_id = 'avatars'");
  EXPECT_EQ(f->execAs(actor(QStringLiteral("a")), list).text(0, 0), w.a + QStringLiteral("/avatar.png"));
  EXPECT_EQ(f->execAs(actor(QStringLiteral("d")), list).text(0, 0), QString());
}

}  // namespace

namespace {

// One read over many clients' logs shows the trainer exactly the clients whose training
// relation with it is active, whatever the others' relations are.
TEST_F(AccessMatrixTest, ATrainersLogReadShowsOnlyItsActiveTrainingClients) {
  struct Other {
    const char* email;
    const char* professional;  // "a" or "b"
    const char* status;
    const char* service;
    bool visibleToA;
  };
  const Other others[] = {
      {"active2@example.test", "a", "active", "training", true},
      {"pending@example.test", "a", "pending", "training", false},
      {"ended@example.test", "a", "inactive", "training", false},
      {"nutrition@example.test", "a", "active", "nutrition", false},
      {"bs@example.test", "b", "active", "training", false},
  };
  QStringList expected{w.c};
  for (const Other& o : others) {
    const QString id =
        f->createUser(QString::fromLatin1(o.email), QStringLiteral("Other Client"), QStringLiteral("client"));
    f->relate(actor(QString::fromLatin1(o.professional)).id, id, QString::fromLatin1(o.status),
              QString::fromLatin1(o.service));
    f->admin().exec(QStringLiteral("insert into exercise_logs (client_id, difficulty_level) values ($1, 'easy')"), {id});
    f->admin().exec(QStringLiteral("insert into exercise_set_logs (client_id, set_number) values ($1, 1)"), {id});
    if (o.visibleToA) expected.append(id);
  }
  expected.sort();
  for (const char* table : {"exercise_logs", "exercise_set_logs"}) {
    const QString seen =
        f->execAs(actor(QStringLiteral("a")),
                  QStringLiteral("select string_agg(distinct client_id::text, ',' order by client_id::text) from %1")
                      .arg(QLatin1String(table)))
            .text(0, 0);
    EXPECT_EQ(seen, expected.join(QLatin1Char(','))) << table;
  }
}

}  // namespace
