/*
 * Tests the push-failure classifier and the push-failure list. classifyErrorCode maps a code
 * string to a FailureClass, attemptLimit gives each counted class its limit, and classifyFailure
 * counts only backend errors that carry a code. PushFailureList keeps one entry per table and row
 * and emits changed with the new snapshot. The list is capped at fifty entries, and it can retract
 * one table's rows that are no longer pending.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "lib/sync/PushFailureList.h"
#include "lib/sync/push_failure_policy.h"
#include "lib/util/Errors.h"

using novaro::sync::FailureClass;
using novaro::sync::PushFailure;
using novaro::sync::PushFailureList;

namespace {

TEST(PushFailurePolicyTest, ClassifiesCodes) {
  struct Case {
    const char* code;
    FailureClass expected;
  };
  // Surrounding spaces are ignored and letters match in either case, as with " 42501 " and
  // "22p02". A code of the wrong length, such as "2200" or "220011", is not counted, and neither
  // is a code with a stray character such as "22-01" or an empty one.
  const Case cases[] = {
      {"42501", FailureClass::Permission}, {" 42501 ", FailureClass::Permission},
      {"23502", FailureClass::Data},       {"22P02", FailureClass::Data},
      {"22p02", FailureClass::Data},       {"22001", FailureClass::Data},
      {"22023", FailureClass::Data},       {"23505", FailureClass::NotCounted},
      {"23503", FailureClass::NotCounted}, {"23514", FailureClass::NotCounted},
      {"2200", FailureClass::NotCounted},  {"220011", FailureClass::NotCounted},
      {"22-01", FailureClass::NotCounted}, {"PGRST116", FailureClass::NotCounted},
      {"", FailureClass::NotCounted},      {"08006", FailureClass::NotCounted},
  };
  for (const Case& c : cases)
    EXPECT_EQ(novaro::sync::classifyErrorCode(QString::fromLatin1(c.code)), c.expected) << c.code;
  // Permission failures are allowed 5 attempts and data failures 10.
  EXPECT_EQ(novaro::sync::attemptLimit(FailureClass::Permission), 5);
  EXPECT_EQ(novaro::sync::attemptLimit(FailureClass::Data), 10);
}

TEST(PushFailurePolicyTest, OnlyErrorsWithACodeAreCounted) {
  EXPECT_EQ(novaro::sync::classifyFailure(novaro::BackendError(403, QStringLiteral("42501"), QStringLiteral("rls"))),
            FailureClass::Permission);
  // A plain std::runtime_error is not counted even when its message is a code.
  EXPECT_EQ(novaro::sync::classifyFailure(std::runtime_error("22P02")), FailureClass::NotCounted);
  // A backend error with no code, here one with status 0, is not counted.
  EXPECT_EQ(novaro::sync::classifyFailure(novaro::BackendError(0, QString(), QStringLiteral("network down"))),
            FailureClass::NotCounted);
}

// r1 is recorded with subject c1, then r2, then r1 again with no subject. r1 moves to the end with
// message c and attempt 3, and it keeps c1.
TEST(PushFailureListTest, KeepsOneEntryPerRowNewestLastAndItsEarlierSubject) {
  PushFailureList list;
  QSignalSpy spy(&list, &PushFailureList::changed);
  list.recordPushFailure(QStringLiteral("routines"), QStringLiteral("r1"), QStringLiteral("a"), 1,
                         QStringLiteral("c1"));
  list.recordPushFailure(QStringLiteral("routines"), QStringLiteral("r2"), QStringLiteral("b"), 2, std::nullopt);
  list.recordPushFailure(QStringLiteral("routines"), QStringLiteral("r1"), QStringLiteral("c"), 3, std::nullopt);
  ASSERT_EQ(list.snapshot().size(), 2);
  EXPECT_EQ(list.snapshot()[1], (PushFailure{QStringLiteral("routines"), QStringLiteral("r1"), QStringLiteral("c"),
                                             3, QStringLiteral("c1")}));
  // Each of the three records emits changed, and the argument of the last signal is the two-entry
  // snapshot.
  EXPECT_EQ(spy.count(), 3);
  EXPECT_EQ(spy.last().at(0).value<QList<PushFailure>>().size(), 2);

  list.removePushFailure(QStringLiteral("routines"), QStringLiteral("r2"));
  // Removing r2 emits the fourth signal, but removing a row that isn't in the list emits nothing.
  list.removePushFailure(QStringLiteral("routines"), QStringLiteral("nope"));
  EXPECT_EQ(list.snapshot().size(), 1);
  EXPECT_EQ(spy.count(), 4) << "no notification when nothing changed";
}

// Sixty rows are recorded, rows 0 to 9 are dropped as the oldest, and rows 10 to 59 remain.
TEST(PushFailureListTest, HoldsTheNewestFifty) {
  PushFailureList list;
  for (int i = 0; i < 60; ++i)
    list.recordPushFailure(QStringLiteral("exercises"), QString::number(i), QStringLiteral("m"), i, std::nullopt);
  ASSERT_EQ(list.snapshot().size(), 50);
  EXPECT_EQ(list.snapshot().front().rowId, QStringLiteral("10"));
  EXPECT_EQ(list.snapshot().back().rowId, QStringLiteral("59"));
}

TEST(PushFailureListTest, RetractsOnlyThatTablesRowsThatAreNoLongerPending) {
  PushFailureList list;
  list.recordPushFailure(QStringLiteral("routines"), QStringLiteral("r1"), {}, 1, std::nullopt);
  list.recordPushFailure(QStringLiteral("routines"), QStringLiteral("r2"), {}, 1, std::nullopt);
  list.recordPushFailure(QStringLiteral("exercises"), QStringLiteral("r1"), {}, 1, std::nullopt);
  // Only r2 of routines is still pending, so routines r1 goes. The exercises row with the same id
  // stays because it belongs to another table.
  list.retractPushFailures(QStringLiteral("routines"), {QStringLiteral("r2")});
  ASSERT_EQ(list.snapshot().size(), 2);
  EXPECT_EQ(list.snapshot()[0].rowId, QStringLiteral("r2"));
  EXPECT_EQ(list.snapshot()[1].table, QStringLiteral("exercises"));
  list.clearPushFailures();
  EXPECT_TRUE(list.snapshot().isEmpty());
}

}  // namespace
