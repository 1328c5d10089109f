/*
 * Tests the REST query parser. parseSelect builds a SelectItem tree, while parseFilter and
 * parseLogicTree build Filter trees. parseOrder returns OrderTerms, decodeQuery URL-decodes the
 * query string, parseQuery sorts parameters into per-embed levels, parsePreferences reads the
 * Prefer header, and statusForSqlState maps SQL states to HTTP statuses. Malformed input throws
 * RestError with code PGRST100. Local render helpers turn trees into compact strings so that whole
 * results compare in one assertion.
 */
#include <gtest/gtest.h>

#include "rest/QueryParser.h"
#include "rest/RestError.h"

using namespace novaro::local::rest;

namespace {

// Renders a select tree compactly so whole trees compare in one assertion.
QString render(const QList<SelectItem>& items) {
  QStringList out;
  for (const SelectItem& i : items) {
    QString s;
    // An alias is written in front as "alias:", as it appears in the input.
    if (!i.alias.isEmpty()) s += i.alias + QStringLiteral(":");
    switch (i.kind) {
      case SelectItem::Kind::Star: s += QStringLiteral("*"); break;
      case SelectItem::Kind::Column:
        s += i.field.name;
        // "->>" marks a text step and "->" a JSON step. For example, meta with steps a (JSON) and
        // b (text) gives "meta->a->>b".
        for (const JsonStep& step : i.field.path) s += (step.asText ? QStringLiteral("->>") : QStringLiteral("->")) + step.key;
        if (!i.cast.isEmpty()) s += QStringLiteral("::") + i.cast;
        break;
      case SelectItem::Kind::Embed:
        s += i.relation;
        // The hint comes first and then "!inner", matching the order accepted in
        // "p:profiles!fk!inner(id)".
        if (!i.hint.isEmpty()) s += QStringLiteral("!") + i.hint;
        if (i.inner) s += QStringLiteral("!inner");
        // Recursive, so an embed with no children renders as "routine_days()".
        s += QStringLiteral("(") + render(i.children) + QStringLiteral(")");
        break;
    }
    out.append(s);
  }
  return out.join(u',');
}

QString render(const Filter& f) {
  // Indexed by the Op enum's integer value, so the entries must follow the enum's declaration
  // order, and each new operator needs an entry at the same position.
  static const char* const kOps[] = {"eq", "neq", "gt", "gte", "lt", "lte", "like", "ilike", "match", "imatch", "in",
                                     "is", "isdistinct", "cs", "cd", "ov", "sl", "sr", "nxr", "nxl", "adj", "fts",
                                     "plfts", "phfts", "wfts"};
  QString s = f.negated ? QStringLiteral("NOT ") : QString();
  // And/Or nodes render their children recursively, joined by "; " inside "and[...]" or "or[...]",
  // with "NOT " in front when negated.
  if (f.kind != Filter::Kind::Condition) {
    QStringList parts;
    for (const Filter& c : f.children) parts.append(render(c));
    return s + (f.kind == Filter::Kind::Or ? QStringLiteral("or") : QStringLiteral("and")) + QStringLiteral("[") +
           parts.join(QStringLiteral("; ")) + QStringLiteral("]");
  }
  s += f.field.name + QStringLiteral(" ") + QString::fromLatin1(kOps[static_cast<int>(f.op)]);
  if (f.quantifier == Quantifier::Any) s += QStringLiteral("(any)");
  if (f.quantifier == Quantifier::All) s += QStringLiteral("(all)");
  if (!f.language.isEmpty()) s += QStringLiteral("(") + f.language + QStringLiteral(")");
  // An In list renders its values joined by '|' in brackets. Any other operator renders its single
  // value in angle brackets, so an empty value shows as "<>".
  if (f.op == Op::In) return s + QStringLiteral(" [") + f.values.join(QStringLiteral("|")) + QStringLiteral("]");
  return s + QStringLiteral(" <") + f.value + QStringLiteral(">");
}

struct Case {
  const char* input;
  const char* expected;
};

}  // namespace

// Both "" and "*" give a single star, and blanks around names are trimmed. A quoted name may hold
// a comma and loses its quotes.
TEST(RestSelectParse, ParsesColumnsAliasesCastsJsonPathsAndEmbeds) {
  const Case cases[] = {
      {"", "*"},
      {"*", "*"},
      {"id,name", "id,name"},
      {" id , name ", "id,name"},
      {"label:name", "label:name"},
      {"amount::text", "amount::text"},
      {"meta->>color,meta->size,tags->0", "meta->>color,meta->size,tags->0"},
      {"c:meta->a->>b", "c:meta->a->>b"},
      {"\"odd,name\"", "odd,name"},
      {"*,routine_days(*)", "*,routine_days(*)"},
      {"id,days:routine_days(id,exercises(id,exercise_sets(*)))",
       "id,days:routine_days(id,exercises(id,exercise_sets(*)))"},
      {"owner:profiles!routines_trainer_id_fkey(full_name)", "owner:profiles!routines_trainer_id_fkey(full_name)"},
      {"routine_days!inner(id)", "routine_days!inner(id)"},
      {"p:profiles!fk!inner(id)", "p:profiles!fk!inner(id)"},
      {"routine_days()", "routine_days()"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(render(parseSelect(QString::fromUtf8(c.input))), QString::fromUtf8(c.expected)) << c.input;
}

// Refused, each with status 400: a trailing comma, unbalanced parentheses, an empty alias or cast,
// a "..." spread, an embed with no relation name, and an unclosed quote. ADD_FAILURE flags any
// input that parses.
TEST(RestSelectParse, RefusesMalformedSelectWithPgrst100) {
  for (const char* bad : {"id,", "days(id", "days(id))", "label:", "a::", "...days(id)", "x:(id)", "\"open"}) {
    try {
      parseSelect(QString::fromUtf8(bad));
      ADD_FAILURE() << "accepted " << bad;
    } catch (const RestError& e) {
      EXPECT_EQ(e.status, 400) << bad;
      EXPECT_EQ(e.code, QStringLiteral("PGRST100")) << bad;
    }
  }
}

// The operator is the text before the first '.', and the rest is the value as it stands, further
// dots included ("eq.a.b.c" gives "a.b.c"). An "is" value is lowercased. Unquoted list items keep
// their blanks, while quoted items may hold commas and backslash escapes.
TEST(RestFilterParse, ParsesOperatorsModifiersAndLists) {
  const Case cases[] = {
      {"eq.active", "f eq <active>"},
      {"eq.a.b.c", "f eq <a.b.c>"},
      {"eq.", "f eq <>"},
      {"neq.3", "f neq <3>"},
      {"gt.1200", "f gt <1200>"},
      {"gte.2024-05-01T10:00:00+00:00", "f gte <2024-05-01T10:00:00+00:00>"},
      {"lt.5", "f lt <5>"},
      {"lte.5", "f lte <5>"},
      {"like.*ann*", "f like <*ann*>"},
      {"ilike.*ANN*", "f ilike <*ANN*>"},
      {"not.eq.archived", "NOT f eq <archived>"},
      {"in.(3,7,9)", "f in [3|7|9]"},
      {"in.()", "f in []"},
      {"in.( a ,b)", "f in [ a |b]"},
      {"in.(\"Lee, Ann\",\"say \\\"hi\\\"\",\"back\\\\slash\")", "f in [Lee, Ann|say \"hi\"|back\\slash]"},
      {"not.in.(1,2)", "NOT f in [1|2]"},
      {"is.null", "f is <null>"},
      {"is.NULL", "f is <null>"},
      {"not.is.null", "NOT f is <null>"},
      {"is.not_null", "f is <not_null>"},
      {"is.true", "f is <true>"},
      {"is.false", "f is <false>"},
      {"is.unknown", "f is <unknown>"},
      {"isdistinct.x", "f isdistinct <x>"},
      {"like(any).{A*,B*}", "f like(any) <{A*,B*}>"},
      {"eq(all).{1,2}", "f eq(all) <{1,2}>"},
      {"cs.{a,b}", "f cs <{a,b}>"},
      {"wfts(english).cats", "f wfts(english) <cats>"},
      {"fts.cat & dog", "f fts <cat & dog>"},
  };
  // A plain column with no JSON path.
  const Field f{QStringLiteral("f"), {}};
  for (const Case& c : cases)
    EXPECT_EQ(render(parseFilter(f, QString::fromUtf8(c.input))), QString::fromUtf8(c.expected)) << c.input;
}

// Refused: an unknown operator, a missing dot, an "is" value outside its set, a list without
// parentheses or left unclosed, text after a closing quote, a parenthesis inside an item, an
// unknown quantifier, a bare "not.", and a language on a non-text-search operator.
TEST(RestFilterParse, RefusesUnknownOperatorsAndBadValues) {
  const Field f{QStringLiteral("f"), {}};
  for (const char* bad : {"equals.3", "eq", "is.maybe", "in.1,2", "in.(a", "in.(\"a\"b)", "in.(a(b)", "eq(some).x",
                          "not.", "gt(english).3"}) {
    try {
      parseFilter(f, QString::fromUtf8(bad));
      ADD_FAILURE() << "accepted " << bad;
    } catch (const RestError& e) {
      EXPECT_EQ(e.code, QStringLiteral("PGRST100")) << bad;
    }
  }
}

// The first argument true builds an Or node and false an And node, while the second argument
// negates the node. Elements are field.op.value separated by top-level commas, and nested
// and()/or() and a "not." prefix are allowed.
TEST(RestLogicTreeParse, ParsesNestedAndNegatedTreesWithQuotedValues) {
  const Case cases[] = {
      {"(age.lt.18,age.gt.65)", "or[age lt <18>; age gt <65>]"},
      {"(a.gte.0,and(b.eq.1,b.eq.2))", "or[a gte <0>; and[b eq <1>; b eq <2>]]"},
      {"(a.not.eq.1,not.and(b.is.null,c.in.(1,\"x,y\")))", "or[NOT a eq <1>; NOT and[b is <null>; c in [1|x,y]]]"},
      {"(name.eq.\"Lee, Ann\",name.eq.plain)", "or[name eq <Lee, Ann>; name eq <plain>]"},
      {"(created_at.gt.T,and(created_at.eq.T,id.gt.N))", "or[created_at gt <T>; and[created_at eq <T>; id gt <N>]]"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(render(parseLogicTree(true, false, QString::fromUtf8(c.input))), QString::fromUtf8(c.expected)) << c.input;
  EXPECT_EQ(render(parseLogicTree(false, true, QStringLiteral("(a.eq.1)"))), QStringLiteral("NOT and[a eq <1>]"));

  // Refused: no parentheses, an empty list, an unclosed list, an element without an operator, and
  // an unbalanced nested group.
  for (const char* bad : {"a.eq.1", "()", "(a.eq.1", "(a)", "(a.eq.1,or(b.eq.2)"}) {
    EXPECT_THROW(parseLogicTree(true, false, QString::fromUtf8(bad)), RestError) << bad;
  }
}

// nullsFirst stays unset unless nullsfirst or nullslast is given. A quoted name loses its quotes,
// and a JSON-path term reports its base column ("meta").
TEST(RestOrderParse, ParsesDirectionsAndNullsPlacement) {
  struct OrderCase {
    const char* input;
    int terms;
    const char* firstField;
    bool firstDesc;
    std::optional<bool> firstNullsFirst;
  };
  const OrderCase cases[] = {
      {"id", 1, "id", false, std::nullopt},
      {"id.desc", 1, "id", true, std::nullopt},
      {"created_at.desc.nullslast,id", 2, "created_at", true, false},
      {"name.asc.nullsfirst", 1, "name", false, true},
      {"\"order\".asc", 1, "order", false, std::nullopt},
      {"meta->>rank.desc", 1, "meta", true, std::nullopt},
  };
  for (const OrderCase& c : cases) {
    const QList<OrderTerm> terms = parseOrder(QString::fromUtf8(c.input));
    ASSERT_EQ(terms.size(), c.terms) << c.input;
    EXPECT_EQ(terms[0].field.name, QString::fromUtf8(c.firstField)) << c.input;
    EXPECT_EQ(terms[0].descending, c.firstDesc) << c.input;
    EXPECT_EQ(terms[0].nullsFirst, c.firstNullsFirst) << c.input;
  }
  // An unknown direction and an empty term both throw.
  EXPECT_THROW(parseOrder(QStringLiteral("id.sideways")), RestError);
  EXPECT_THROW(parseOrder(QStringLiteral(",id")), RestError);
}

// '+' becomes a blank, while "%2B" gives a literal '+'. The raw '+' in a timestamp offset is
// therefore lost: "+00:00" reads " 00:00". An empty value and a missing '=' both give an empty
// value, and keys are decoded too.
TEST(RestQueryDecode, DecodesPlusAsBlankAndPercentEscapes) {
  const auto pairs = decodeQuery(QByteArrayLiteral(
      "name=eq.Leg+Day&note=eq.A%2BB&created_at=gt.2024-05-01T10:00:00+00:00&empty=&flag&%22q%22=%C3%A9"));
  ASSERT_EQ(pairs.size(), 6);
  EXPECT_EQ(pairs[0].second, QStringLiteral("eq.Leg Day"));
  EXPECT_EQ(pairs[1].second, QStringLiteral("eq.A+B"));
  EXPECT_EQ(pairs[2].second, QStringLiteral("gt.2024-05-01T10:00:00 00:00"));
  EXPECT_EQ(pairs[3].second, QString());
  EXPECT_EQ(pairs[4].first, QStringLiteral("flag"));
  EXPECT_EQ(pairs[5].first, QStringLiteral("\"q\""));
  EXPECT_EQ(pairs[5].second, QStringLiteral("é"));
}

// Plain keys go to the root level "". A dotted prefix that names an embed path goes to that level,
// for example "days.order" to "days" and "days.exercises.limit" to "days.exercises". The root
// filters are id=eq.1 and the negated Or, so there are two. on_conflict and columns split on
// commas and drop quotes.
TEST(RestQueryParse, SortsParametersIntoLevels) {
  const ParsedQuery q = parseQuery(decodeQuery(QByteArrayLiteral(
      "select=id,days:routine_days(id,exercises(id))&id=eq.1&days.order=order.asc&days.exercises.limit=2"
      "&days.exercises.offset=1&days.day_name=neq.Rest&not.or=(a.eq.1,b.eq.2)&limit=10&offset=5"
      "&on_conflict=exercise_id,set_number&columns=%22a%22,%22b%22&apikey=ignored")));
  ASSERT_EQ(q.select.size(), 2);
  ASSERT_EQ(q.levels.value(QString()).filters.size(), 2u);
  EXPECT_EQ(render(q.levels.value(QString()).filters[1]), QStringLiteral("NOT or[a eq <1>; b eq <2>]"));
  EXPECT_EQ(q.levels.value(QString()).limit, 10);
  EXPECT_EQ(q.levels.value(QString()).offset, 5);
  EXPECT_EQ(q.levels.value(QStringLiteral("days")).order->first().field.name, QStringLiteral("order"));
  EXPECT_EQ(q.levels.value(QStringLiteral("days")).filters.size(), 1u);
  EXPECT_EQ(q.levels.value(QStringLiteral("days.exercises")).limit, 2);
  EXPECT_EQ(q.levels.value(QStringLiteral("days.exercises")).offset, 1);
  EXPECT_EQ(*q.onConflict, (QStringList{QStringLiteral("exercise_id"), QStringLiteral("set_number")}));
  EXPECT_EQ(*q.columns, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

  // A negative or non-numeric limit, and a filter value with no operator, throw.
  EXPECT_THROW(parseQuery(decodeQuery(QByteArrayLiteral("limit=-1"))), RestError);
  EXPECT_THROW(parseQuery(decodeQuery(QByteArrayLiteral("limit=ten"))), RestError);
  EXPECT_THROW(parseQuery(decodeQuery(QByteArrayLiteral("id=3"))), RestError);
}

// Entries are split on commas with optional blanks. The four recognised ones count as applied, an
// unknown entry is kept verbatim in invalid, and strict stays false without handling=strict.
TEST(RestPreferences, ReadsKnownPreferencesAndCollectsUnknownOnes) {
  const Preferences p = parsePreferences(
      QByteArrayLiteral("return=representation, count=exact,resolution=merge-duplicates, missing=default, tx=rollback"));
  EXPECT_EQ(p.returnPref, Preferences::Return::Representation);
  EXPECT_TRUE(p.countExact);
  EXPECT_EQ(p.resolution, QStringLiteral("merge-duplicates"));
  EXPECT_TRUE(p.missingDefault);
  EXPECT_FALSE(p.strict);
  EXPECT_EQ(p.applied.size(), 4);
  EXPECT_EQ(p.invalid, QStringList{QStringLiteral("tx=rollback")});

  // An unknown return value leaves returnPref unset and is listed as invalid.
  const Preferences q = parsePreferences(QByteArrayLiteral("handling=strict,return=everything"));
  EXPECT_TRUE(q.strict);
  EXPECT_FALSE(q.returnPref.has_value());
  EXPECT_EQ(q.invalid, QStringList{QStringLiteral("return=everything")});
}

// Most states map by code alone, but some also depend on the message or on anonymity. 42501 gives
// 403 when signed in and 401 when anonymous. 21000 gives 400 only with the DELETE-without-WHERE
// message, and 22023 gives 401 when the role does not exist. PT429 and PT409 give their own
// numbers, while PTxyz gives 500.
TEST(RestErrorMapping, MapsSqlStatesToHttpStatuses) {
  struct StatusCase {
    const char* state;
    const char* message;
    bool anonymous;
    int status;
  };
  const StatusCase cases[] = {
      {"23505", "", false, 409},   {"23503", "", false, 409},   {"23502", "", false, 400},
      {"23514", "", false, 400},   {"22P02", "", false, 400},   {"42703", "", false, 400},
      {"42501", "", false, 403},   {"42501", "", true, 401},    {"42883", "", false, 404},
      {"42P01", "", false, 404},   {"42P17", "", false, 500},   {"P0001", "", false, 400},
      {"P0002", "", false, 500},   {"P0004", "", false, 500},   {"PT429", "", false, 429},
      {"PT409", "", false, 409},   {"PTxyz", "", false, 500},   {"08006", "", false, 503},
      {"25006", "", false, 405},   {"21000", "", false, 500},   {"21000", "DELETE requires a WHERE clause", false, 400},
      {"22023", "role \"x\" does not exist", false, 401},       {"22023", "other", false, 400},
      {"53400", "", false, 500},   {"53100", "", false, 503},   {"57014", "", false, 500},
      {"57P01", "", false, 503},   {"XX000", "", false, 500},   {"40001", "", false, 500},
      {"28000", "", false, 403},   {"0P000", "", false, 403},   {"U0001", "", false, 400},
  };
  for (const StatusCase& c : cases)
    EXPECT_EQ(statusForSqlState(QString::fromLatin1(c.state), QString::fromLatin1(c.message), c.anonymous), c.status)
        << c.state << " " << c.message;
}
