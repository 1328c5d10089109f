/*
 * Integration tests that drive the local REST layer with HTTP-like requests and check statuses,
 * headers and JSON bodies against a seeded database. Each test goes through the RestFixture
 * helpers: send issues a request, and array, object, column, code and header pick the answer
 * apart. The helpers m_conn and exec read or change the database directly, either to prepare state
 * or to check the result of a write. Some tests change the rows and these later reads depend on
 * the earlier writes in the same test, so the order of statements inside each test matters.
 */
#include "RestFixture.h"

using namespace novaro::local;
using namespace novaro::local::rest;
using namespace novaro::local::rest::testing;

namespace {
// Accept header that asks for one JSON object instead of an array; any answer with a row count
// other than one is then refused with 406 and PGRST116.
const QList<QPair<QByteArray, QByteArray>> kSingle{{"Accept", "application/vnd.pgrst.object+json"}};
// Prefer header that makes a write return the affected rows; without it a write answers with an
// empty body.
const QList<QPair<QByteArray, QByteArray>> kRepresentation{{"Prefer", "return=representation"}};
// Prefer header that asks for an exact total, which fills the part of Content-Range after the
// slash.
const QList<QPair<QByteArray, QByteArray>> kCount{{"Prefer", "count=exact"}};
}  // namespace

using RestReads = RestFixture;
using RestEmbeds = RestFixture;
using RestWrites = RestFixture;
using RestAccess = RestFixture;
using RestErrors = RestFixture;
using RestProcedures = RestFixture;

// Each case names a filter, order or paging query and the labels of the rows it must return, so
// both the set of rows and their order are checked.
TEST_F(RestReads, FiltersOrderAndPagingSelectTheRightRows) {
  struct Case {
    const char* query;
    const char* labels;  // in answer order, '|'-separated
  };
  const Case cases[] = {
      {"label=eq.beta", "beta"},
      {"label=neq.beta&order=label", "A+B|Leg Day|alpha|gamma|x,y"},
      {"amount=gt.2&order=amount", "gamma|Leg Day|x,y"},
      {"amount=gte.2&amount=lt.4&order=amount.desc", "gamma|beta"},
      {"amount=lte.1.5", "alpha"},
      {"label=in.(alpha,\"x,y\",nothing)&order=label", "alpha|x,y"},
      {"label=not.in.(alpha,beta,gamma)&order=label", "A+B|Leg Day|x,y"},
      {"label=in.()", ""},
      {"at=is.null&order=label", "gamma|x,y"},
      {"amount=not.is.null&at=not.is.null&order=label", "Leg Day|alpha|beta"},
      {"or=(label.eq.alpha,amount.gte.4)&order=label", "Leg Day|alpha|x,y"},
      {"and=(amount.gte.1,amount.lte.2)&order=label", "alpha|beta"},
      {"not.or=(label.eq.alpha,label.eq.beta,amount.is.null)&order=label", "Leg Day|gamma|x,y"},
      {"label=eq.Leg+Day", "Leg Day"},
      {"label=eq.Leg%20Day", "Leg Day"},
      {"label=eq.A%2BB", "A+B"},
      {"label=like.*amm*", "gamma"},
      {"label=ilike.*ALP*", "alpha"},
      {"meta->>kind=eq.y", "beta"},
      {"tags=cs.{red}&order=label", "Leg Day|alpha"},
      {"at=gt.2024-05-02T12:00:00%2B00:00&order=at", "Leg Day|A+B"},
      {"order=amount.desc.nullslast&limit=2", "x,y|Leg Day"},
      {"order=amount.asc.nullsfirst&limit=1", "A+B"},
      {"order=label&limit=2&offset=1", "Leg Day|alpha"},
      {"select=label&big=gt.4&order=big.desc", "alpha|x,y|A+B"},
  };
  // ASSERT stops at the first failing status, so a broken query reports its body before the label
  // check runs.
  for (const Case& c : cases) {
    const ApiResponse r = send("GET", QByteArray("/rest/v1/t_values?") + c.query);
    ASSERT_EQ(r.status, 200) << c.query << " " << r.body.constData();
    const QString expected = QString::fromUtf8(c.labels);
    // An empty expected string must become an empty list, because QString::split on an empty
    // string gives one empty element; the label=in.() case relies on this.
    EXPECT_EQ(column(array(r), QStringLiteral("label")),
              expected.isEmpty() ? QStringList() : expected.split(u'|'))
        << c.query;
  }
}

// Checks that values keep their database text forms: numeric keeps its scale, timestamps keep
// their fractional digits and offset, and jsonb keeps its own spacing.
TEST_F(RestReads, ValuesKeepThePostgresJsonFormats) {
  // The select list mixes plain columns, a cast under an alias (n:amount::text) and a JSON path
  // under an alias (kind:meta->>kind).
  const ApiResponse r = send("GET", "/rest/v1/t_values?select=amount,big,at,meta,tags,n:amount::text,kind:meta->>kind&label=eq.alpha");
  ASSERT_EQ(r.status, 200) << r.body.constData();
  EXPECT_EQ(header(r, "Content-Type"), QByteArray("application/json; charset=utf-8"));
  // The numeric value is written as 1.50 and not 1.5, so the scale survives instead of being
  // converted to a double.
  EXPECT_TRUE(r.body.contains("\"amount\":1.50")) << r.body.constData();
  EXPECT_TRUE(r.body.contains("\"big\":12345678901234")) << r.body.constData();
  EXPECT_TRUE(r.body.contains("\"at\":\"2024-05-01T10:34:56.12+00:00\"")) << r.body.constData();
  // The jsonb value keeps the ", " and ": " spacing of its text form, while the row fields around
  // it are joined without spaces.
  EXPECT_TRUE(r.body.contains("\"meta\":{\"a\": [1, 2], \"b\": 1, \"kind\": \"x\"}")) << r.body.constData();
  EXPECT_TRUE(r.body.contains("\"tags\":[\"red\",\"blue\"]")) << r.body.constData();
  EXPECT_TRUE(r.body.contains("\"n\":\"1.50\"")) << r.body.constData();
  EXPECT_TRUE(r.body.contains("\"kind\":\"x\"")) << r.body.constData();

  // A known timezone preference moves the timestamp into that zone and changes its offset, here
  // from +00:00 to +02:00.
  const ApiResponse tz = send("GET", "/rest/v1/t_values?select=at&label=eq.alpha", {}, {{"Prefer", "timezone=Europe/Rome"}});
  EXPECT_TRUE(tz.body.contains("\"at\":\"2024-05-01T12:34:56.12+02:00\"")) << tz.body.constData();
  // An unknown zone name does not fail the request; the timestamp keeps the +00:00 form of the
  // default output.
  const ApiResponse unknownTz = send("GET", "/rest/v1/t_values?select=at&label=eq.alpha", {}, {{"Prefer", "timezone=Mars/Base"}});
  EXPECT_TRUE(unknownTz.body.contains("\"at\":\"2024-05-01T10:34:56.12+00:00\"")) << unknownTz.body.constData();
}

// Each case pairs a query and headers with the status, Content-Range and row count expected. For
// example, limit=2 with an exact count gives 206 and "0-1/6": rows 0 to 1 out of 6, and partial
// because 2 < 6.
TEST_F(RestReads, CountsAndContentRangeFollowTheRangeRules) {
  struct Case {
    const char* query;
    QList<QPair<QByteArray, QByteArray>> headers;
    int status;
    const char* range;
    int rows;
  };
  const Case cases[] = {
      {"order=label&limit=2", kCount, 206, "0-1/6", 2},
      {"order=label&limit=2", {}, 200, "0-1/*", 2},
      {"order=label", kCount, 200, "0-5/6", 6},
      {"order=label&offset=4", kCount, 206, "4-5/6", 2},
      {"order=label&offset=6", kCount, 206, "*/6", 0},
      {"label=eq.none", {}, 200, "*/*", 0},
      {"label=eq.none", kCount, 200, "*/0", 0},
      {"order=label", {{"Range-Unit", "items"}, {"Range", "1-2"}}, 200, "1-2/*", 2},
  };
  // EXPECT instead of ASSERT lets every case report, so one wrong status does not hide the range
  // and row-count results of the other cases.
  for (const Case& c : cases) {
    const ApiResponse r = send("GET", QByteArray("/rest/v1/t_values?") + c.query, {}, c.headers);
    EXPECT_EQ(r.status, c.status) << c.query << " " << r.body.constData();
    EXPECT_EQ(header(r, "Content-Range"), QByteArray(c.range)) << c.query;
    EXPECT_EQ(array(r).size(), c.rows) << c.query;
  }
  const ApiResponse past = send("GET", "/rest/v1/t_values?offset=7", {}, kCount);
  EXPECT_EQ(past.status, 416);
  EXPECT_EQ(code(past), QStringLiteral("PGRST103"));
  EXPECT_EQ(object(past).value(QStringLiteral("details")).toString(),
            QStringLiteral("An offset of 7 was requested, but there are only 6 rows."));

  // HEAD reports the same status and range as GET (limit=1 with count gives 206 and "0-0/6") but
  // sends no body.
  const ApiResponse head = send("HEAD", "/rest/v1/t_values?limit=1", {}, kCount);
  EXPECT_EQ(head.status, 206);
  EXPECT_TRUE(head.body.isEmpty());
  EXPECT_EQ(header(head, "Content-Range"), QByteArray("0-0/6"));
}

// One matching row comes back as a bare object with the object media type; both zero and six rows
// are refused.
TEST_F(RestReads, SingleObjectAcceptGivesAnObjectOrPgrst116) {
  const ApiResponse one = send("GET", "/rest/v1/t_values?select=label&label=eq.alpha", {}, kSingle);
  ASSERT_EQ(one.status, 200) << one.body.constData();
  EXPECT_EQ(header(one, "Content-Type"), QByteArray("application/vnd.pgrst.object+json; charset=utf-8"));
  EXPECT_EQ(object(one), (QJsonObject{{QStringLiteral("label"), QStringLiteral("alpha")}}));

  // The details line carries the actual row count, so the zero-row and six-row cases are told
  // apart only by that number.
  for (const auto& [query, rows] : {std::pair{"label=eq.none", 0}, std::pair{"order=label", 6}}) {
    const ApiResponse r = send("GET", QByteArray("/rest/v1/t_values?") + query, {}, kSingle);
    EXPECT_EQ(r.status, 406) << query;
    EXPECT_EQ(object(r), (QJsonObject{{QStringLiteral("code"), QStringLiteral("PGRST116")},
                                     {QStringLiteral("message"), QStringLiteral("Cannot coerce the result to a single JSON object")},
                                     {QStringLiteral("details"), QStringLiteral("The result contains %1 rows").arg(rows)},
                                     {QStringLiteral("hint"), QJsonValue::Null}}))
        << query;
  }
}

// Replaces the fixture's API with one built with Options{2}. The request asks for 50 rows but gets
// 2, while the exact count still reports all 6.
TEST_F(RestReads, MaxRowsCapsEveryRead) {
  m_api = std::make_unique<RestApi>(RestApi::Options{2});
  const ApiResponse r = send("GET", "/rest/v1/t_values?order=label&limit=50", {}, kCount);
  EXPECT_EQ(array(r).size(), 2);
  EXPECT_EQ(header(r, "Content-Range"), QByteArray("0-1/6"));
}

// Checks three levels of nested embeds, where each level carries its own order parameter keyed by
// its embed path, and a parent with no children gets an empty array.
TEST_F(RestEmbeds, RoutineTreeNestsDaysExercisesAndSetsWithTheirOwnOrder) {
  const ApiResponse r = send(
      "GET",
      "/rest/v1/routines?select=id,name,routine_days(day_name,order,exercises(name,exercise_sets(set_number,reps)))"
      "&trainer_id=eq.00000000-0000-4000-8000-00000000000a&order=name.desc&routine_days.order=order.asc"
      "&routine_days.exercises.order=order.asc&routine_days.exercises.exercise_sets.order=set_number.desc");
  ASSERT_EQ(r.status, 200) << r.body.constData();
  const QJsonArray routines = array(r);
  ASSERT_EQ(routines.size(), 2);
  // name.desc puts Strength before Cardio; Cardio has no days, so its embed is [] and not null.
  EXPECT_EQ(column(routines, QStringLiteral("name")), (QStringList{QStringLiteral("Strength"), QStringLiteral("Cardio")}));
  EXPECT_EQ(routines[1].toObject().value(QStringLiteral("routine_days")).toArray(), QJsonArray());
  const QJsonArray days = routines[0].toObject().value(QStringLiteral("routine_days")).toArray();
  EXPECT_EQ(column(days, QStringLiteral("day_name")), (QStringList{QStringLiteral("Push"), QStringLiteral("Legs")}));
  EXPECT_EQ(days[1].toObject().value(QStringLiteral("exercises")).toArray(), QJsonArray());
  const QJsonArray exercises = days[0].toObject().value(QStringLiteral("exercises")).toArray();
  // exercises.order=order.asc lists Press before Bench.
  EXPECT_EQ(column(exercises, QStringLiteral("name")), (QStringList{QStringLiteral("Press"), QStringLiteral("Bench")}));
  const QJsonArray benchSets = exercises[1].toObject().value(QStringLiteral("exercise_sets")).toArray();
  // set_number.desc reverses Bench's sets, so reps read 6 then 8. The values are compared through
  // column as strings.
  EXPECT_EQ(column(benchSets, QStringLiteral("reps")), (QStringList{QStringLiteral("6"), QStringLiteral("8")}));
}

// The first request checks that a to-one embed through an alias (routine:routines) gives an object
// and not an array.
TEST_F(RestEmbeds, ToOneEmbedsFiltersInnerJoinsAndHints) {
  const ApiResponse parent = send("GET", "/rest/v1/routine_days?select=day_name,routine:routines(name)&order=order");
  ASSERT_EQ(parent.status, 200) << parent.body.constData();
  EXPECT_EQ(array(parent)[0].toObject().value(QStringLiteral("routine")).toObject(),
            (QJsonObject{{QStringLiteral("name"), QStringLiteral("Strength")}}));

  struct Case {
    const char* query;
    const char* names;
  };
  // Each case gives an embed query on routines and the parent names that must remain. The cases
  // show which filters drop parents and which only trim the embedded arrays.
  const Case cases[] = {
      // An embed filter trims the embedded array, never the parents.
      {"select=name,routine_days(day_name)&routine_days.day_name=eq.Legs&order=name", "Cardio|Strength"},
      // !inner lets it drop parents too.
      {"select=name,routine_days!inner(day_name)&routine_days.day_name=eq.Legs", "Strength"},
      {"select=name,routine_days!inner(day_name)&routine_days.day_name=eq.Nothing", ""},
      {"select=name,routine_days(id)&routine_days=not.is.null", "Strength"},
      {"select=name,routine_days(id)&routine_days=is.null", "Cardio"},
      // The foreign key (or its column) picks one of two relations to the same table.
      {"select=name,trainer:profiles!routines_trainer_id_fkey(full_name)&order=name", "Cardio|Strength"},
      {"select=name,client:profiles!client_id(full_name)&client_id=not.is.null", "Strength"},
  };
  for (const Case& c : cases) {
    const ApiResponse r = send("GET", QByteArray("/rest/v1/routines?") + c.query);
    ASSERT_EQ(r.status, 200) << c.query << " " << r.body.constData();
    const QString expected = QString::fromUtf8(c.names);
    EXPECT_EQ(column(array(r), QStringLiteral("name")), expected.isEmpty() ? QStringList() : expected.split(u'|'))
        << c.query;
  }
  // A parent filter together with an embed filter keeps Strength and leaves only its Legs day in
  // the embedded array.
  const ApiResponse filtered =
      send("GET", "/rest/v1/routines?select=name,routine_days(day_name)&routine_days.day_name=eq.Legs&name=eq.Strength");
  EXPECT_EQ(array(filtered)[0].toObject().value(QStringLiteral("routine_days")).toArray().size(), 1);
  // Order and limit on the embed path apply inside each parent. order.desc followed by limit=1
  // keeps only Legs.
  const ApiResponse limited = send("GET", "/rest/v1/routines?select=name,routine_days(day_name)&name=eq.Strength"
                                          "&routine_days.order=order.desc&routine_days.limit=1");
  EXPECT_EQ(column(array(limited)[0].toObject().value(QStringLiteral("routine_days")).toArray(), QStringLiteral("day_name")),
            QStringList{QStringLiteral("Legs")});
  // A to-one embed picked by its column hint, together with the single-object Accept, gives a
  // nested object under the alias trainer.
  const ApiResponse owner = send("GET", "/rest/v1/routines?select=trainer:profiles!trainer_id(full_name)&name=eq.Cardio", {}, kSingle);
  EXPECT_EQ(object(owner).value(QStringLiteral("trainer")).toObject().value(QStringLiteral("full_name")).toString(),
            QStringLiteral("Ana Trainer"));
}

// Embed errors: two candidate relations give 300 with both listed in details, no relation gives
// 400, a filter on an embed that is not selected is refused, and eq on an embed name is refused.
TEST_F(RestEmbeds, RefusesAmbiguousMissingAndUnselectedEmbeds) {
  const ApiResponse ambiguous = send("GET", "/rest/v1/routines?select=*,profiles(*)");
  EXPECT_EQ(ambiguous.status, 300);
  EXPECT_EQ(code(ambiguous), QStringLiteral("PGRST201"));
  // The details array holds one entry per candidate relation between routines and profiles, so 2
  // here.
  EXPECT_EQ(object(ambiguous).value(QStringLiteral("details")).toArray().size(), 2);

  const ApiResponse none = send("GET", "/rest/v1/routines?select=*,t_values(*)");
  EXPECT_EQ(none.status, 400);
  EXPECT_EQ(code(none), QStringLiteral("PGRST200"));
  EXPECT_EQ(object(none).value(QStringLiteral("message")).toString(),
            QStringLiteral("Could not find a relationship between 'routines' and 't_values' in the schema cache"));

  const ApiResponse unselected = send("GET", "/rest/v1/routines?select=name&routine_days.day_name=eq.Push");
  EXPECT_EQ(unselected.status, 400);
  EXPECT_EQ(code(unselected), QStringLiteral("PGRST108"));

  // Only is.null and not.is.null are accepted on an embed name itself (see the earlier cases);
  // eq.1 gives PGRST120.
  const ApiResponse badOperator = send("GET", "/rest/v1/routines?select=name,routine_days(id)&routine_days=eq.1");
  EXPECT_EQ(badOperator.status, 400);
  EXPECT_EQ(code(badOperator), QStringLiteral("PGRST120"));
}

TEST_F(RestWrites, InsertUpsertAndConflictStatuses) {
  const ApiResponse inserted = send("POST", "/rest/v1/t_values", R"({"label":"new","amount":1})");
  EXPECT_EQ(inserted.status, 201);
  EXPECT_TRUE(inserted.body.isEmpty());
  EXPECT_EQ(header(inserted, "Content-Range"), QByteArray("*/*"));

  // A second row with label "new" breaks the unique label constraint, which gives the
  // unique-violation SQLSTATE and 409.
  const ApiResponse duplicate = send("POST", "/rest/v1/t_values", R"({"label":"new"})");
  EXPECT_EQ(duplicate.status, 409);
  EXPECT_EQ(code(duplicate), QStringLiteral("23505"));

  const QList<QPair<QByteArray, QByteArray>> merge{{"Prefer", "resolution=merge-duplicates,return=representation"}};
  const QByteArray two = R"([{"label":"new","amount":5},{"label":"newer","amount":6}])";
  // One row of the pair already exists and one is new. The answer is 201 because at least one row
  // was inserted, and the returned amounts show the numeric scale.
  const ApiResponse upserted = send("POST", "/rest/v1/t_values?on_conflict=label&select=label,amount", two, merge);
  EXPECT_EQ(upserted.status, 201) << upserted.body.constData();  // one row was new
  // The exact bytes are pinned, including the ", newline, space" separator between returned rows.
  EXPECT_EQ(upserted.body, QByteArray(R"([{"label":"new","amount":5.00}, )" "\n" R"( {"label":"newer","amount":6.00}])"));
  EXPECT_TRUE(header(upserted, "Preference-Applied").contains("resolution=merge-duplicates"));

  // Sending the same pair again matches two existing rows, so nothing is inserted and the status
  // drops to 200.
  const ApiResponse merged = send("POST", "/rest/v1/t_values?on_conflict=label&select=label", two, merge);
  EXPECT_EQ(merged.status, 200);  // nothing new

  // ignore-duplicates keeps the existing row: amount stays 5.00 from the merge and does not become
  // 9, yet the status is still 201.
  const ApiResponse ignored = send("POST", "/rest/v1/t_values?on_conflict=label", R"({"label":"new","amount":9})",
                                   {{"Prefer", "resolution=ignore-duplicates"}});
  EXPECT_EQ(ignored.status, 201);
  EXPECT_EQ(m_conn->exec(QStringLiteral("select amount::text from t_values where label = 'new'")).text(0, 0),
            QStringLiteral("5.00"));

  // Upsert by primary key (the default target) as the owning trainer.
  const ApiResponse renamed = send(
      "POST", "/rest/v1/routines",
      QStringLiteral(R"({"id":"%1","trainer_id":"%2","name":"Strength II"})").arg(kR1, kTrainerA).toUtf8(), merge);
  // Without on_conflict the primary key is the conflict target. The row for kR1 already exists, so
  // the merge updates its name and answers 200.
  EXPECT_EQ(renamed.status, 200) << renamed.body.constData();
  EXPECT_EQ(column(array(renamed), QStringLiteral("name")), QStringList{QStringLiteral("Strength II")});
}

// The row objects have different keys. The test checks the default refusal, the null filling that
// columns= causes, and the default filling that missing=default causes.
TEST_F(RestWrites, ColumnsAndMissingDefaultDecideWhatAbsentKeysBecome) {
  const QByteArray uneven = QStringLiteral(R"([{"routine_id":"%1","order":5},{"routine_id":"%1","day_name":"X","order":6}])")
                                .arg(kR2)
                                .toUtf8();
  const ApiResponse mismatch = send("POST", "/rest/v1/routine_days", uneven);
  EXPECT_EQ(mismatch.status, 400);
  EXPECT_EQ(object(mismatch).value(QStringLiteral("message")).toString(), QStringLiteral("All object keys must match"));

  // The columns list is percent-encoded with quoted names, and it fixes which keys are read from
  // every object.
  const QByteArray columns = "/rest/v1/routine_days?columns=%22routine_id%22,%22day_name%22,%22order%22";
  const ApiResponse nulls = send("POST", columns, uneven);
  EXPECT_EQ(nulls.status, 400);  // day_name is NOT NULL: absent keys are nulls by default
  EXPECT_EQ(code(nulls), QStringLiteral("23502"));

  // With missing=default, the first row's absent day_name takes the column default instead of
  // null, so the insert now succeeds with 201.
  const ApiResponse defaults = send("POST", columns + "&select=day_name", uneven,
                                    {{"Prefer", "missing=default,return=representation"}});
  ASSERT_EQ(defaults.status, 201) << defaults.body.constData();
  EXPECT_EQ(column(array(defaults), QStringLiteral("day_name")), (QStringList{QString(), QStringLiteral("X")}));

  // An identity key left out of one row is drawn from its sequence.
  const ApiResponse identity = send("POST", "/rest/v1/t_values?columns=%22id%22,%22label%22&select=id,label",
                                    R"([{"label":"p"},{"id":100,"label":"q"}])",
                                    {{"Prefer", "missing=default,return=representation"}});
  ASSERT_EQ(identity.status, 201) << identity.body.constData();
  EXPECT_EQ(column(array(identity), QStringLiteral("id")), (QStringList{QStringLiteral("7"), QStringLiteral("100")}));
}

// The status of an update or delete depends on the return preference: 204 with no body when
// minimal, 200 with rows when representation.
TEST_F(RestWrites, UpdateAndDeleteAnswerByReturnPreference) {
  const ApiResponse minimal = send("PATCH", "/rest/v1/t_values?label=eq.alpha", R"({"amount":9})");
  EXPECT_EQ(minimal.status, 204);
  EXPECT_TRUE(minimal.body.isEmpty());

  // Two rows match. count=exact with representation gives Content-Range "0-1/2" and status 200,
  // not 206.
  const ApiResponse rep = send("PATCH", "/rest/v1/t_values?label=in.(alpha,beta)&select=label,amount", R"({"amount":7.5})",
                               {{"Prefer", "return=representation,count=exact"}});
  EXPECT_EQ(rep.status, 200);
  EXPECT_EQ(array(rep).size(), 2);
  EXPECT_EQ(header(rep, "Content-Range"), QByteArray("0-1/2"));

  // A write that matches nothing but asks for representation gives 200 with an empty array, not
  // 204.
  const ApiResponse nothing = send("PATCH", "/rest/v1/t_values?label=eq.none", R"({"amount":1})", kRepresentation);
  EXPECT_EQ(nothing.status, 200);
  EXPECT_EQ(nothing.body, QByteArray("[]"));

  const ApiResponse deleted = send("DELETE", "/rest/v1/t_values?label=eq.gamma&select=label", {}, kRepresentation);
  EXPECT_EQ(deleted.status, 200);
  EXPECT_EQ(column(array(deleted), QStringLiteral("label")), QStringList{QStringLiteral("gamma")});
  EXPECT_EQ(header(deleted, "Preference-Applied"), QByteArray("return=representation"));

  // gamma and beta are now deleted, so 6 seeded rows minus 2 leaves 4.
  const ApiResponse gone = send("DELETE", "/rest/v1/t_values?label=eq.beta");
  EXPECT_EQ(gone.status, 204);
  EXPECT_EQ(m_conn->exec(QStringLiteral("select count(*) from t_values")).text(0, 0), QStringLiteral("4"));

  // Deleting a routine takes its tree with it (cascade), filtered by id as the client does.
  EXPECT_EQ(send("DELETE", QStringLiteral("/rest/v1/routines?id=eq.%1").arg(kR1).toUtf8()).status, 204);
  // The cascade reaches exercise_sets through routine_days and exercises; no set row survives the
  // routine delete.
  EXPECT_EQ(m_conn->exec(QStringLiteral("select count(*) from exercise_sets")).text(0, 0), QStringLiteral("0"));
}

// A singular Accept on a PATCH that matches several rows is refused with 406. The count query then
// proves that none of the rows were changed.
TEST_F(RestWrites, SingularWriteOfSeveralRowsIsRolledBack) {
  const ApiResponse r = send("PATCH", "/rest/v1/t_values?amount=gte.0", R"({"amount":0})",
                             {{"Accept", "application/vnd.pgrst.object+json"}, {"Prefer", "return=representation"}});
  EXPECT_EQ(r.status, 406);
  EXPECT_EQ(code(r), QStringLiteral("PGRST116"));
  EXPECT_EQ(m_conn->exec(QStringLiteral("select count(*) from t_values where amount = 0")).text(0, 0), QStringLiteral("0"));

  // With exactly one matching row, the same headers give 200 and a single object holding only the
  // selected label.
  const ApiResponse one = send("PATCH", "/rest/v1/t_values?label=eq.beta&select=label", R"({"amount":0})",
                               {{"Accept", "application/vnd.pgrst.object+json"}, {"Prefer", "return=representation"}});
  EXPECT_EQ(one.status, 200);
  EXPECT_EQ(object(one), (QJsonObject{{QStringLiteral("label"), QStringLiteral("beta")}}));
}

// The same paths are read by different callers to show that row-level policies decide visibility.
// Every caller gets 200, and only the row count differs.
TEST_F(RestAccess, RowLevelSecurityDecidesForEachCaller) {
  const QByteArray r1 = QStringLiteral("/rest/v1/routines?id=eq.%1").arg(kR1).toUtf8();
  EXPECT_EQ(array(send("GET", r1)).size(), 1);
  EXPECT_EQ(array(send("GET", r1, {}, {}, user(kClientC))).size(), 1);  // the assigned client reads it
  EXPECT_EQ(array(send("GET", r1, {}, {}, user(kTrainerB))).size(), 0);
  EXPECT_EQ(array(send("GET", QStringLiteral("/rest/v1/routine_days?routine_id=eq.%1").arg(kR1).toUtf8(), {}, {},
                       user(kTrainerB)))
                .size(),
            0);
  EXPECT_EQ(array(send("GET", r1, {}, {}, anon())).size(), 0);
  // The service caller sees all 3 routines, including those other callers cannot read.
  EXPECT_EQ(array(send("GET", "/rest/v1/routines", {}, {}, service())).size(), 3);

  // Another trainer's update and delete match nothing and change nothing.
  EXPECT_EQ(send("PATCH", r1, R"({"name":"hacked"})", {}, user(kTrainerB)).status, 204);
  EXPECT_EQ(send("DELETE", r1, {}, {}, user(kTrainerB)).status, 204);
  EXPECT_EQ(m_conn->exec(QStringLiteral("select name from routines where id = $1"), {kR1}).text(0, 0),
            QStringLiteral("Strength"));

  // Writing a row for someone else fails the policy: 403 signed in, 401 anonymous.
  const QByteArray forA = QStringLiteral(R"({"trainer_id":"%1","name":"x"})").arg(kTrainerA).toUtf8();
  // A signed-in caller inserting a row for another trainer gets 403 with SQLSTATE 42501 and the
  // policy message naming the table.
  const ApiResponse denied = send("POST", "/rest/v1/routines", forA, {}, user(kTrainerB));
  EXPECT_EQ(denied.status, 403);
  EXPECT_EQ(code(denied), QStringLiteral("42501"));
  EXPECT_EQ(object(denied).value(QStringLiteral("message")).toString(),
            QStringLiteral("new row violates row-level security policy for table \"routines\""));
  // The same policy failure for an anonymous caller becomes 401 with a Bearer challenge.
  const ApiResponse anonymous = send("POST", "/rest/v1/routines", forA, {}, anon());
  EXPECT_EQ(anonymous.status, 401);
  EXPECT_EQ(header(anonymous, "WWW-Authenticate"), QByteArray("Bearer"));

  // A minimal insert needs no SELECT visibility of the new row; representation does.
  const QByteArray own = QStringLiteral(R"({"trainer_id":"%1","name":"Mine"})").arg(kTrainerB).toUtf8();
  EXPECT_EQ(send("POST", "/rest/v1/routines", own, {}, user(kTrainerB)).status, 201);
}

// Builds ApiRequest by hand to set tokenError and tokenExpired, which send does not expose, and
// calls handle directly with the fixture connection.
TEST_F(RestErrors, ARefusedTokenIsAnsweredWith401AndNeverServedAsAnonymous) {
  struct Case {
    bool expired;
    const char* code;
    const char* message;
  };
  // An expired token and a bad signature map to different codes but both answer 401; the message
  // is the token error text passed through.
  for (const Case& c : {Case{true, "PGRST303", "JWT expired"},
                        Case{false, "PGRST301", "JWT cryptographic operation failed"}}) {
    ApiRequest r;
    r.method = "GET";
    r.path = QStringLiteral("/rest/v1/routines");
    r.tokenError = QString::fromLatin1(c.message);
    r.tokenExpired = c.expired;
    const ApiResponse refused = m_api->handle(r, *m_conn);
    EXPECT_EQ(refused.status, 401) << c.code;
    EXPECT_EQ(code(refused), QString::fromLatin1(c.code));
    EXPECT_EQ(object(refused).value(QStringLiteral("message")).toString(), QString::fromLatin1(c.message));
    EXPECT_TRUE(header(refused, "WWW-Authenticate").startsWith("Bearer error=\"invalid_token\""));
  }
}

// Each case lists a request, the status and code it must fail with, and optionally a caller. Every
// error body must also carry all four standard keys and a matching Proxy-Status header.
TEST_F(RestErrors, EveryFailureHasItsStatusAndCode) {
  struct Case {
    const char* method;
    const char* target;
    const char* body;
    QList<QPair<QByteArray, QByteArray>> headers;
    int status;
    const char* code;
    // The default caller for these cases is user(kTrainerA). The routines inserts override it with
    // service() so that they hit constraint errors instead of policy errors.
    Caller caller = user(kTrainerA);
  };
  // The raw "+" in the timestamp case is read as a space, as in the label=eq.Leg+Day read, so the
  // value is not a valid timestamp (22007). The %2B form in the read tests works.
  const Case cases[] = {
      {"GET", "/rest/v1/nope", "", {}, 404, "PGRST205"},
      {"GET", "/rest/v1/", "", {}, 404, "PGRST126"},
      {"GET", "/rest/v1/a/b", "", {}, 404, "PGRST125"},
      {"GET", "/rest/v1/t_values?nope=eq.1", "", {}, 400, "42703"},
      {"GET", "/rest/v1/t_values?select=nope", "", {}, 400, "42703"},
      {"GET", "/rest/v1/t_values?order=nope", "", {}, 400, "42703"},
      {"GET", "/rest/v1/t_values?label=zz.1", "", {}, 400, "PGRST100"},
      {"GET", "/rest/v1/t_values?select=label,", "", {}, 400, "PGRST100"},
      {"GET", "/rest/v1/t_values?select=label::text)x", "", {}, 400, "PGRST100"},
      {"GET", "/rest/v1/routines?id=eq.not-a-uuid", "", {}, 400, "22P02"},
      {"GET", "/rest/v1/t_values?at=gt.2024-05-01T10:00:00+00:00", "", {}, 400, "22007"},
      {"GET", "/rest/v1/t_values", "", {{"Accept", "text/csv"}}, 406, "PGRST107"},
      {"GET", "/rest/v1/t_values", "", {{"Accept-Profile", "private"}}, 406, "PGRST106"},
      {"GET", "/rest/v1/t_values", "", {{"Prefer", "handling=strict, frobnicate=yes"}}, 400, "PGRST122"},
      {"PUT", "/rest/v1/t_values", "{}", {}, 405, "PGRST117"},
      {"POST", "/rest/v1/t_values", R"({"nope":1})", {}, 400, "PGRST204"},
      {"POST", "/rest/v1/t_values", "not json", {}, 400, "PGRST102"},
      {"POST", "/rest/v1/t_values", "", {}, 400, "PGRST102"},
      {"POST", "/rest/v1/t_values", R"([1,2])", {}, 400, "PGRST102"},
      {"POST", "/rest/v1/t_values", R"({"label":"alpha"})", {}, 409, "23505"},
      {"POST", "/rest/v1/t_values", R"({"amount":"lots"})", {}, 400, "22P02"},
      {"POST", "/rest/v1/t_values", R"({"amount":123456})", {}, 400, "22003"},
      {"POST", "/rest/v1/routines", R"({"name":"x"})", {}, 400, "23502", service()},
      {"POST", "/rest/v1/routines", R"({"name":"x","trainer_id":"00000000-0000-4000-8000-0000000000ff"})", {}, 409,
       "23503", service()},
      {"POST", "/rest/v1/t_values?on_conflict=amount", R"({"label":"q"})", {{"Prefer", "resolution=merge-duplicates"}},
       400, "42P10"},
      {"PATCH", "/rest/v1/t_values?label=eq.alpha", R"([{"amount":1}])", {}, 400, "PGRST102"},
      {"DELETE", "/rest/v1/t_values?limit=1", "", {}, 400, "PGRST127"},
      {"POST", "/rest/v1/rpc/t_plain", "{}", {}, 400, "P0001"},
      {"POST", "/rest/v1/rpc/t_missing", "", {}, 500, "P0002"},
      {"POST", "/rest/v1/rpc/t_limit", R"({"p_seconds":30})", {}, 429, "PT429"},
      {"POST", "/rest/v1/rpc/nope", "{}", {}, 404, "PGRST202"},
      {"POST", "/rest/v1/rpc/t_add", R"({"zzz":1})", {}, 404, "PGRST202"},
      {"POST", "/rest/v1/rpc/t_add", R"({"b":1})", {}, 404, "PGRST202"},
      {"GET", "/rest/v1/rpc/t_write", "", {}, 405, "25006"},
      {"DELETE", "/rest/v1/rpc/t_add", "", {}, 405, "PGRST117"},
  };
  // The table is only read or refused here, so every case runs against the same seeded state.
  for (const Case& c : cases) {
    const ApiResponse r = send(c.method, c.target, c.body, c.headers, c.caller);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target << " " << r.body.constData();
    EXPECT_EQ(code(r), QString::fromLatin1(c.code)) << c.method << " " << c.target << " " << r.body.constData();
    const QJsonObject body = object(r);
    for (const char* key : {"code", "message", "details", "hint"})
      EXPECT_TRUE(body.contains(QLatin1String(key))) << c.target << " lacks " << key;
    // The Proxy-Status value ends with the same code as the body, so a case fails if the two
    // disagree.
    EXPECT_EQ(header(r, "Proxy-Status"), QByteArray("PostgREST; error=") + c.code) << c.target;
  }
  // After all the failing writes above, t_values still holds its 6 seeded rows, which shows that
  // no failed insert, patch or delete left a change behind.
  EXPECT_EQ(m_conn->exec(QStringLiteral("select count(*) from t_values")).text(0, 0), QStringLiteral("6"));
}

// Each case calls a procedure and compares the exact status and body bytes: scalars come back
// bare, sets as arrays, json as its raw text, and void as 204 with no body.
TEST_F(RestProcedures, ResultShapesFollowTheReturnType) {
  struct Case {
    const char* method;
    const char* target;
    const char* body;
    int status;
    const char* answer;
  };
  // t_add with only a=2 gives 3, so b has a default of 1. String arguments "2" and "5" are
  // accepted as numbers and give 7, and GET passes arguments in the query string.
  const Case cases[] = {
      {"POST", "/rest/v1/rpc/t_add", R"({"a":2})", 200, "3"},
      {"POST", "/rest/v1/rpc/t_add", R"({"a":2,"b":5})", 200, "7"},
      {"POST", "/rest/v1/rpc/t_add", R"({"a":"2","b":"5"})", 200, "7"},
      {"GET", "/rest/v1/rpc/t_add?a=4", "", 200, "5"},
      {"POST", "/rest/v1/rpc/t_whoami", "", 200, "\"00000000-0000-4000-8000-00000000000a\""},
      {"POST", "/rest/v1/rpc/t_pair", R"({"a":1,"b":"x"})", 200, R"([{"n":1,"label":"x"}, )" "\n" R"( {"n":2,"label":"x!"}])"},
      {"POST", "/rest/v1/rpc/t_pair?select=label&n=gt.1", R"({"a":1,"b":"x"})", 200, R"([{"label":"x!"}])"},
      {"POST", "/rest/v1/rpc/t_raw", R"({"x":[1,2]})", 200, R"({"x": [1, 2]})"},
      {"POST", "/rest/v1/rpc/t_noop", "{}", 204, ""},
      {"POST", "/rest/v1/rpc/t_accepted", "", 202, R"({"ok" : true})"},
  };
  for (const Case& c : cases) {
    const ApiResponse r = send(c.method, c.target, c.body);
    EXPECT_EQ(r.status, c.status) << c.target << " " << r.body.constData();
    EXPECT_EQ(r.body, QByteArray(c.answer)) << c.target;
  }
  // The header X-Thing comes from calling t_accepted; the test checks only its value.
  EXPECT_EQ(header(send("POST", "/rest/v1/rpc/t_accepted"), "X-Thing"), QByteArray("1"));

  // t_days returns table rows, so select, embeds and order apply to its result as to a table read.
  const QByteArray days = QStringLiteral(R"({"p_routine":"%1"})").arg(kR1).toUtf8();
  const ApiResponse set = send("POST", "/rest/v1/rpc/t_days?select=day_name,exercises(name)&order=order.desc", days);
  ASSERT_EQ(set.status, 200) << set.body.constData();
  // order.desc lists Legs then Push, and Push, now at index 1, embeds 2 exercises.
  EXPECT_EQ(column(array(set), QStringLiteral("day_name")), (QStringList{QStringLiteral("Legs"), QStringLiteral("Push")}));
  EXPECT_EQ(array(set)[1].toObject().value(QStringLiteral("exercises")).toArray().size(), 2);

  // order plus limit=1 reduces the set to one row, so the singular Accept succeeds. Without the
  // limit the two days give 406.
  const ApiResponse single = send("POST", "/rest/v1/rpc/t_days?select=day_name&order=order&limit=1", days, kSingle);
  EXPECT_EQ(object(single), (QJsonObject{{QStringLiteral("day_name"), QStringLiteral("Push")}}));
  EXPECT_EQ(send("POST", "/rest/v1/rpc/t_days", days, kSingle).status, 406);

  // The same call by kTrainerB returns an empty array, which shows that the procedure's reads obey
  // the caller's policies.
  const ApiResponse other = send("POST", "/rest/v1/rpc/t_days", days, {}, user(kTrainerB));
  EXPECT_EQ(other.body, QByteArray("[]"));  // the function body runs under the caller's policies
}

// Errors raised inside procedures keep their code, message, details and hint in the body. Only
// t_full, which answers 429 with null details and hint, also sets Retry-After.
TEST_F(RestProcedures, RaisedErrorsKeepTheirCodeDetailsAndHint) {
  const ApiResponse limited = send("POST", "/rest/v1/rpc/t_limit", R"({"p_seconds":30})");
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(object(limited), (QJsonObject{{QStringLiteral("code"), QStringLiteral("PT429")},
                                         {QStringLiteral("message"), QStringLiteral("Too many requests")},
                                         {QStringLiteral("details"), QStringLiteral("retry after 30 seconds")},
                                         {QStringLiteral("hint"), QStringLiteral("slow down")}}));
  // PT429 maps to status 429, yet no Retry-After header is added for it.
  EXPECT_TRUE(header(limited, "Retry-After").isEmpty());

  const ApiResponse plain = send("POST", "/rest/v1/rpc/t_plain");
  EXPECT_EQ(object(plain).value(QStringLiteral("details")).toString(), QStringLiteral("max 5 per week"));
  EXPECT_EQ(object(plain).value(QStringLiteral("hint")).toString(), QStringLiteral("upgrade"));

  const ApiResponse full = send("POST", "/rest/v1/rpc/t_full");
  EXPECT_EQ(full.status, 429);
  EXPECT_EQ(header(full, "Retry-After"), QByteArray("30"));
  EXPECT_EQ(object(full), (QJsonObject{{QStringLiteral("code"), QStringLiteral("QUOTA")},
                                      {QStringLiteral("message"), QStringLiteral("Quota exceeded")},
                                      {QStringLiteral("details"), QJsonValue::Null},
                                      {QStringLiteral("hint"), QJsonValue::Null}}));

  // An unknown argument name makes the lookup fail, and the message lists the argument names it
  // searched for, here t_add(x).
  const ApiResponse unknown = send("POST", "/rest/v1/rpc/t_add", R"({"x":1})");
  EXPECT_EQ(object(unknown).value(QStringLiteral("message")).toString(),
            QStringLiteral("Could not find the function public.t_add(x) in the schema cache"));
}

// The table and function are created directly on the connection after the first request has
// already loaded the catalog, so they are reachable only if the API picks up schema changes on its
// own.
TEST_F(RestProcedures, SchemaChangesAreSeenWithoutARestart) {
  EXPECT_EQ(send("GET", "/rest/v1/t_values?limit=1").status, 200);  // catalog loaded
  m_conn->execScript(QStringLiteral("create table public.t_later (id int primary key); "
                                    "create function public.t_later_fn() returns int language sql as 'select 42';"));
  EXPECT_EQ(send("GET", "/rest/v1/t_later").status, 200);
  EXPECT_EQ(send("POST", "/rest/v1/rpc/t_later_fn").body, QByteArray("42"));
}
