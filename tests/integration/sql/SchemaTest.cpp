// The shape of the server schema as a whole: migrations replay identically, and the
// security rules every table and function must follow hold for all of them, including
// ones added later.
#include "SqlFixture.h"

#include <gtest/gtest.h>

using novaro::testing::PgTestDatabase;
using novaro::testing::SqlFixture;

namespace {

// Collects column c of every row as text, in row order; an empty result gives an empty list, which
// is what the rule tests below expect from their offender queries.
QStringList column(const novaro::local::PgResult& r, int c = 0) {
  QStringList out;
  for (int i = 0; i < r.rows(); ++i) out << r.text(i, c);
  return out;
}

// Everything the migrations define, by name and definition (no oids, no database names).
const char* kCatalogSnapshot = R"SQL(
with schemas(n) as (values ('public'), ('private'), ('auth'), ('realtime'), ('storage'))
select line from (
  select format('column %s.%s.%s %s %s null=%s', table_schema, table_name, column_name, data_type,
                coalesce(column_default, ''), is_nullable) as line
    from information_schema.columns where table_schema in (select n from schemas)
  union all
  select format('constraint %s.%s %s %s', n.nspname, cl.relname, c.conname, pg_get_constraintdef(c.oid))
    from pg_constraint c join pg_class cl on cl.oid = c.conrelid
    join pg_namespace n on n.oid = cl.relnamespace where n.nspname in (select n from schemas)
  union all
  select format('index %s', indexdef) from pg_indexes where schemaname in (select n from schemas)
  union all
  select format('policy %s.%s %s %s %s using(%s) check(%s)', schemaname, tablename, policyname, cmd,
                roles::text, coalesce(qual, ''), coalesce(with_check, ''))
    from pg_policies where schemaname in (select n from schemas)
  union all
  select format('function %s.%s(%s) %s definer=%s config=%s acl=%s', n.nspname, p.proname,
                pg_get_function_identity_arguments(p.oid), md5(pg_get_functiondef(p.oid)), p.prosecdef,
                coalesce(p.proconfig::text, ''), coalesce(p.proacl::text, ''))
    from pg_proc p join pg_namespace n on n.oid = p.pronamespace
    where n.nspname in (select n from schemas) and p.prokind = 'f'
  union all
  select format('trigger %s', pg_get_triggerdef(t.oid)) from pg_trigger t
    join pg_class c on c.oid = t.tgrelid join pg_namespace n on n.oid = c.relnamespace
    where not t.tgisinternal and n.nspname in (select n from schemas)
  union all
  select format('relation %s.%s kind=%s rls=%s acl=%s options=%s', n.nspname, c.relname, c.relkind,
                c.relrowsecurity, coalesce(c.relacl::text, ''), coalesce(c.reloptions::text, ''))
    from pg_class c join pg_namespace n on n.oid = c.relnamespace
    where n.nspname in (select n from schemas) and c.relkind in ('r', 'p', 'v', 'm', 'S')
  union all
  select format('setting %s=%s', key, value) from private.settings
  union all
  select format('bucket %s public=%s limit=%s types=%s', id, public, file_size_limit, allowed_mime_types)
    from storage.buckets
) lines order by line
)SQL";

class SchemaTest : public ::testing::Test {
 protected:
  // Skips rather than fails when no test database server can be reached; every test here and in
  // SchemaRulesTest depends on this check.
  void SetUp() override {
    if (!PgTestDatabase::available()) GTEST_SKIP() << PgTestDatabase::skipReason().toStdString();
  }
};

// The snapshot leaves out oids and database names and sorts its lines, so two databases built by
// the same migrations should produce equal lists even though they differ in name and internal ids.
TEST_F(SchemaTest, MigrationsApplyTwiceFromScratchIdentically) {
  PgTestDatabase first;
  PgTestDatabase second;
  const QStringList a = column(first.connect()->exec(QString::fromUtf8(kCatalogSnapshot)));
  const QStringList b = column(second.connect()->exec(QString::fromUtf8(kCatalogSnapshot)));
  // Two empty lists would compare equal, so this stops the test when the catalog query finds
  // almost nothing.
  ASSERT_GT(a.size(), 200) << "the snapshot query found too little to compare";
  EXPECT_EQ(a, b);
  // Guards against both objects pointing at one database, which would make the comparison above
  // pass trivially.
  EXPECT_NE(first.name(), second.name());
}

TEST_F(SchemaTest, RoleShimRunsAgainOnAClusterThatHasTheRoles) {
  // Starts with no migrations applied, so the role script can be run by hand.
  PgTestDatabase db(PgTestDatabase::Schema::Empty);
  const QString roles = PgTestDatabase::migrationFiles().first();
  // Relies on migrationFiles() listing the role script first; the assertion stops the test if that
  // ordering changes.
  ASSERT_TRUE(roles.endsWith(QStringLiteral("local/0001_roles.sql"))) << roles.toStdString();
  db.applyFile(roles);
  // The second run meets the roles the first run created, so the script must cope with roles that
  // already exist.
  db.applyFile(roles);
  auto conn = db.connect();
  // rolbypassrls is cast to text so the boolean compares as the string "true".
  EXPECT_EQ(conn->exec(QStringLiteral("select rolbypassrls::text from pg_roles where rolname = 'service_role'"))
                .text(0, 0),
            QStringLiteral("true"));
  // Role names in pg_roles are unique, so a count of 4 means all four roles exist.
  EXPECT_EQ(conn->exec(QStringLiteral("select count(*) from pg_roles where rolname in "
                                      "('anon', 'authenticated', 'service_role', 'authenticator')"))
                .text(0, 0),
            QStringLiteral("4"));
}

// Gives each rule test one fully migrated database and a connection to it.
class SchemaRulesTest : public SchemaTest {
 protected:
  void SetUp() override {
    SchemaTest::SetUp();
    // GTEST_SKIP inside the base SetUp returns only from that function, so the skip has to be
    // checked again here before touching the database.
    if (IsSkipped()) return;
    m_db = std::make_unique<PgTestDatabase>();
    m_conn = m_db->connect();
  }
  // Each rule query lists the objects that break the rule, and tests expect an empty list so a
  // failure prints the offenders by name.
  QStringList offenders(const char* sql) { return column(m_conn->exec(QString::fromUtf8(sql))); }

  std::unique_ptr<PgTestDatabase> m_db;
  // Declared after m_db, so it is destroyed first and the connection closes before its database
  // goes away.
  std::unique_ptr<novaro::local::PgConnection> m_conn;
};

// relkind 'r' and 'p' cover ordinary and partitioned tables.
TEST_F(SchemaRulesTest, EveryPublicTableHasRowLevelSecurity) {
  EXPECT_EQ(offenders(R"SQL(
      select c.relname from pg_class c join pg_namespace n on n.oid = c.relnamespace
      where n.nspname = 'public' and c.relkind in ('r', 'p') and not c.relrowsecurity order by 1)SQL"),
            QStringList{});
  // The check must actually see the tables.
  EXPECT_GE(column(m_conn->exec(QStringLiteral(
                       "select count(*) from pg_tables where schemaname = 'public' and rowsecurity")))
                .first()
                .toInt(),
            13);
}

TEST_F(SchemaRulesTest, AnonymousRoleHasNoPrivilegeOnAnyPublicTable) {
  // has_table_privilege also counts rights reached through PUBLIC or role membership, so a grant
  // to everyone is caught as well as one made directly to anon.
  EXPECT_EQ(offenders(R"SQL(
      select c.relname from pg_class c join pg_namespace n on n.oid = c.relnamespace
      where n.nspname = 'public' and c.relkind in ('r', 'p', 'v', 'm')
        and (has_table_privilege('anon', c.oid, 'select') or has_table_privilege('anon', c.oid, 'insert')
             or has_table_privilege('anon', c.oid, 'update') or has_table_privilege('anon', c.oid, 'delete'))
      order by 1)SQL"),
            QStringList{});
}

TEST_F(SchemaRulesTest, PoliciesAreForSignedInUsersAndUpdatesCheckBothRows) {
  // A policy created without a TO clause has roles {public}, so the overlap test catches policies
  // open to every role as well as ones naming anon.
  EXPECT_EQ(offenders(R"SQL(
      select schemaname || '.' || tablename || ' ' || policyname from pg_policies
      where schemaname in ('public', 'storage', 'realtime')
        and (roles && array['public', 'anon']::name[])
      order by 1)SQL"),
            QStringList{});
  // An UPDATE or ALL policy must state both USING for the old row and WITH CHECK for the new one
  // explicitly.
  EXPECT_EQ(offenders(R"SQL(
      select schemaname || '.' || tablename || ' ' || policyname from pg_policies
      where schemaname in ('public', 'storage', 'realtime') and cmd in ('UPDATE', 'ALL')
        and (qual is null or with_check is null)
      order by 1)SQL"),
            QStringList{});
  // Deny by default: no policy is permissive for everyone.
  EXPECT_EQ(offenders(R"SQL(
      select schemaname || '.' || tablename || ' ' || policyname from pg_policies
      where schemaname = 'public' and (qual = 'true' or with_check = 'true') order by 1)SQL"),
            QStringList{});
}

TEST_F(SchemaRulesTest, PoliciesNeverReadUserEditableMetadata) {
  // The regex is case-insensitive and, unlike the other rules, applies to policies in every
  // schema.
  EXPECT_EQ(offenders(R"SQL(
      select schemaname || '.' || tablename || ' ' || policyname from pg_policies
      where coalesce(qual, '') || coalesce(with_check, '') ~* '(user_metadata|raw_user_meta_data)'
      order by 1)SQL"),
            QStringList{});
}

TEST_F(SchemaRulesTest, DefinerFunctionsPinSearchPathAndAreNotOpenToEveryone) {
  // coalesce turns a null proconfig into an empty array, so a definer function with no settings at
  // all is listed as missing search_path.
  EXPECT_EQ(offenders(R"SQL(
      select n.nspname || '.' || p.proname from pg_proc p join pg_namespace n on n.oid = p.pronamespace
      where n.nspname in ('public', 'private') and p.prosecdef
        and not exists (select 1 from unnest(coalesce(p.proconfig, '{}')) c where c like 'search_path=%')
      order by 1)SQL"),
            QStringList{});
  // Functions get EXECUTE for PUBLIC by default, so a definer function passes only if that grant
  // was revoked.
  EXPECT_EQ(offenders(R"SQL(
      select n.nspname || '.' || p.proname from pg_proc p join pg_namespace n on n.oid = p.pronamespace
      where n.nspname in ('public', 'private') and p.prosecdef
        and has_function_privilege('anon', p.oid, 'execute')
      order by 1)SQL"),
            QStringList{});
}

// Procedures in the API schema: signed-in users call them; the scheduled jobs are the
// service's alone; the anonymous key calls none.
TEST_F(SchemaRulesTest, ProceduresAreCallableByExactlyTheirAudience) {
  // concat_ws skips nulls, so the second column lists only roles that can execute, for example
  // "authenticated" or "anon,authenticated,service_role".
  const auto r = m_conn->exec(QStringLiteral(R"SQL(
      select p.proname,
             concat_ws(',', case when has_function_privilege('anon', p.oid, 'execute') then 'anon' end,
                            case when has_function_privilege('authenticated', p.oid, 'execute') then 'authenticated' end,
                            case when has_function_privilege('service_role', p.oid, 'execute') then 'service_role' end)
      from pg_proc p join pg_namespace n on n.oid = p.pronamespace
      where n.nspname = 'public' order by 1)SQL"));
  // Guards the loop below from passing vacuously when few or no functions are found.
  ASSERT_GT(r.rows(), 10);
  // Only these two names must be service-role only; every other entry in public, with no filter on
  // function kind, must be callable by authenticated alone.
  const QStringList scheduled{QStringLiteral("notify_inactive_clients"), QStringLiteral("send_weekly_training_reports")};
  for (int i = 0; i < r.rows(); ++i) {
    const QString expected = scheduled.contains(r.text(i, 0)) ? QStringLiteral("service_role") : QStringLiteral("authenticated");
    EXPECT_EQ(r.text(i, 1), expected) << r.text(i, 0).toStdString();
  }
}

TEST_F(SchemaRulesTest, ViewsRunWithTheCallersRights) {
  // coalesce treats views with no options as lacking the flag, and containment needs the exact
  // text 'security_invoker=true'.
  EXPECT_EQ(offenders(R"SQL(
      select c.relname from pg_class c join pg_namespace n on n.oid = c.relnamespace
      where n.nspname = 'public' and c.relkind = 'v'
        and not coalesce(c.reloptions, '{}') @> array['security_invoker=true']
      order by 1)SQL"),
            QStringList{});
}

}  // namespace
