// Merging a loaded invite list into the current one: changes made while the load was in
// flight survive its answer.
#include <gtest/gtest.h>

#include "clients/invite_list_merge.h"

using namespace novaro::clients;

namespace {

OpenInvite invite(const char* id, const char* email = "a@example.org", int sendCount = 0) {
  OpenInvite row;
  row.id = QString::fromLatin1(id);
  row.email = QString::fromLatin1(email);
  row.serviceType = QStringLiteral("training");
  row.createdAt = QStringLiteral("2026-01-01T00:00:00.000Z");
  row.expiresAt = QStringLiteral("2026-01-15T00:00:00.000Z");
  row.sendCount = sendCount;
  return row;
}

QStringList ids(const std::vector<OpenInvite>& rows) {
  QStringList out;
  for (const auto& row : rows) out << row.id;
  return out;
}

TEST(InviteListMergeTest, WithoutChangesTheServerListWins) {
  const auto merged = mergeOpenInvites({invite("s1"), invite("s2")}, {invite("old"), invite("s1", "x@example.org")},
                                       5, {{QStringLiteral("s1"), 3}}, {});
  EXPECT_EQ(ids(merged), (QStringList{QStringLiteral("s1"), QStringLiteral("s2")}));
  EXPECT_EQ(merged[0].email, QStringLiteral("a@example.org"));  // touched before the load: server version
}

TEST(InviteListMergeTest, AnInviteCreatedDuringTheLoadStaysInFront) {
  // The load started at operation 4; "new" was created as operation 5 and is not in its answer.
  const auto merged = mergeOpenInvites({invite("s1")}, {invite("new"), invite("s1")}, 4, {{QStringLiteral("new"), 5}}, {});
  EXPECT_EQ(ids(merged), (QStringList{QStringLiteral("new"), QStringLiteral("s1")}));
}

TEST(InviteListMergeTest, AnInviteDeletedDuringTheLoadDoesNotComeBack) {
  const auto merged =
      mergeOpenInvites({invite("s1"), invite("gone")}, {invite("s1")}, 4, {}, {{QStringLiteral("gone"), 6}});
  EXPECT_EQ(ids(merged), (QStringList{QStringLiteral("s1")}));
  // A removal before the load started does not hide a row the server still lists.
  const auto again = mergeOpenInvites({invite("s1"), invite("back")}, {invite("s1")}, 4, {}, {{QStringLiteral("back"), 2}});
  EXPECT_EQ(ids(again), (QStringList{QStringLiteral("s1"), QStringLiteral("back")}));
}

TEST(InviteListMergeTest, AnEditDuringTheLoadKeepsTheLocalVersionInPlace) {
  const auto merged = mergeOpenInvites({invite("s1"), invite("s2", "old@example.org", 3)},
                                       {invite("s1"), invite("s2", "new@example.org", 0)}, 4,
                                       {{QStringLiteral("s2"), 5}}, {});
  ASSERT_EQ(ids(merged), (QStringList{QStringLiteral("s1"), QStringLiteral("s2")}));
  EXPECT_EQ(merged[1].email, QStringLiteral("new@example.org"));
  EXPECT_EQ(merged[1].sendCount, 0);
}

TEST(InviteListMergeTest, ATouchedRowMissingLocallyTakesTheServerVersion) {
  const auto merged = mergeOpenInvites({invite("s1", "srv@example.org")}, {}, 1, {{QStringLiteral("s1"), 2}}, {});
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].email, QStringLiteral("srv@example.org"));
}

TEST(InviteListMergeTest, RepeatedServerRowsAreListedOnce) {
  const auto merged = mergeOpenInvites({invite("s1"), invite("s1")}, {}, 0, {}, {});
  EXPECT_EQ(ids(merged), (QStringList{QStringLiteral("s1")}));
}

}  // namespace
