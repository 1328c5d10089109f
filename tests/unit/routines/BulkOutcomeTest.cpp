// The summary of a bulk assignment: which kind of message, whom it names, whether the dialog
// closes and which clients stay selected for another try.
#include <gtest/gtest.h>

#include "routines/bulk_outcome.h"

using namespace novaro::routines;

namespace {

// A success, optionally with a warning; a warned result still counts as a success.
AssignResult ok(const char* id, bool warned = false) {
  AssignResult r;
  r.targetId = QString::fromLatin1(id);
  r.ok = true;
  if (warned) r.warning = QStringLiteral("activation failed");
  return r;
}

AssignResult failed(const char* id) {
  AssignResult r;
  r.targetId = QString::fromLatin1(id);
  r.error = QStringLiteral("refused");
  return r;
}

// Name lookup for the summary; an unknown id gives an empty string, and the nobody row expects the
// raw id zz in its place.
QString nameOf(const QString& id) {
  if (id == QLatin1String("a")) return QStringLiteral("Ana");
  if (id == QLatin1String("b")) return QStringLiteral("Bruno");
  if (id == QLatin1String("c")) return QStringLiteral("Carla");
  return {};
}

}  // namespace

// Any success closes the dialog. All needs every result to succeed, warnings included, and Partial
// mixes successes with failures. None covers all failures and also an empty list. Names are joined
// with a comma and a space in result order, and only failed ids are kept for retry. Every result
// lands in exactly one of succeeded or failed.
TEST(BulkOutcomeTest, Table) {
  using K = BulkOutcome::Kind;
  const struct {
    const char* what;
    QList<AssignResult> results;
    K kind;
    bool close;
    QString failedNames;
    QString warnedNames;
    QStringList retry;
  } cases[] = {
      {"everyone", {ok("a"), ok("b")}, K::All, true, {}, {}, {}},
      {"all with a warning", {ok("a"), ok("b", true)}, K::All, true, {}, QStringLiteral("Bruno"), {}},
      {"one refused", {ok("a"), failed("b"), ok("c")}, K::Partial, true, QStringLiteral("Bruno"), {}, {QStringLiteral("b")}},
      {"partial and warned", {ok("a", true), failed("b"), failed("c")}, K::Partial, true,
       QStringLiteral("Bruno, Carla"), QStringLiteral("Ana"), {QStringLiteral("b"), QStringLiteral("c")}},
      {"nobody", {failed("a"), failed("zz")}, K::None, false, QStringLiteral("Ana, zz"), {},
       {QStringLiteral("a"), QStringLiteral("zz")}},
      {"no results", {}, K::None, false, {}, {}, {}},
  };
  for (const auto& c : cases) {
    const BulkOutcome outcome = summarizeBulkOutcome(c.results, nameOf);
    EXPECT_EQ(outcome.kind, c.kind) << c.what;
    EXPECT_EQ(outcome.closeDialog, c.close) << c.what;
    EXPECT_EQ(outcome.failedNames, c.failedNames) << c.what;
    EXPECT_EQ(outcome.warnedNames, c.warnedNames) << c.what;
    EXPECT_EQ(outcome.retryIds, c.retry) << c.what;
    EXPECT_EQ(outcome.succeeded.size() + outcome.failed.size(), c.results.size()) << c.what;
  }
}
