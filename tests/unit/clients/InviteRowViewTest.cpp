// What an open invite's row offers at a given moment: state, wait, enabled actions and hint.
#include <gtest/gtest.h>

#include "clients/invite_row_view.h"

using namespace novaro::clients;

namespace {

// A fixed clock: every time in the table is an offset in seconds from it, so the results do not
// depend on the real clock.
constexpr qint64 kNow = 1'767'605'400'000;  // 2026-01-05T09:30:00Z

// Offsets go through isoFromMs, so each case also exercises the parsing of the ISO text that
// inviteRowView receives.
QString at(qint64 offsetSeconds) { return isoFromMs(kNow + offsetSeconds * 1000); }

// The block fields give, for each action, why it is disabled, with None meaning enabled. The hint
// key is null when no hint may appear.
struct RowCase {
  const char* name;
  InviteRowInput input;
  InviteRowState state;
  qint64 secondsLeft;
  InviteBlock copy;
  InviteBlock send;
  InviteBlock newLink;
  const char* hintKey;  // null: no hint
  const char* hintTime;
};

// A missing sentOffset leaves sentAt unset, as for an invite never mailed. The cooldown is stored
// as absolute milliseconds from kNow. The defaults are online, not busy and link unknown.
InviteRowInput input(std::optional<qint64> sentOffset, int sendCount, qint64 expiresOffset,
                     std::optional<qint64> cooldownOffset = std::nullopt, bool online = true, bool busy = false,
                     bool linkKnown = false) {
  InviteRowInput in;
  if (sentOffset) in.sentAt = at(*sentOffset);
  in.sendCount = sendCount;
  in.expiresAt = at(expiresOffset);
  if (cooldownOffset) in.cooldownUntilMs = kNow + *cooldownOffset * 1000;
  in.nowMs = kNow;
  in.online = online;
  in.busy = busy;
  in.linkKnown = linkKnown;
  return in;
}

constexpr qint64 kDay = 86400;
using S = InviteRowState;
using B = InviteBlock;

class InviteRowViewTest : public ::testing::TestWithParam<RowCase> {};

// States and blocks are compared by name so that a failure prints readable text. canCopy and
// canSend must agree with their block being None.
TEST_P(InviteRowViewTest, StateAvailabilityAndHint) {
  const auto& c = GetParam();
  const InviteRowView view = inviteRowView(c.input);
  EXPECT_EQ(inviteRowStateName(view.state), inviteRowStateName(c.state));
  EXPECT_EQ(view.secondsLeft, c.secondsLeft);
  EXPECT_EQ(inviteBlockName(view.copyBlock), inviteBlockName(c.copy));
  EXPECT_EQ(inviteBlockName(view.sendBlock), inviteBlockName(c.send));
  EXPECT_EQ(inviteBlockName(view.newLinkBlock), inviteBlockName(c.newLink));
  EXPECT_EQ(view.canCopy(), c.copy == B::None);
  EXPECT_EQ(view.canSend(), c.send == B::None);
  if (!c.hintKey) {
    // The streamed key is only evaluated when the assertion fails, which is exactly when a hint
    // exists.
    EXPECT_FALSE(view.hint.has_value()) << view.hint->key.toStdString();
    return;
  }
  ASSERT_TRUE(view.hint.has_value());
  EXPECT_EQ(view.hint->key, QString::fromLatin1(c.hintKey));
  if (c.hintTime) {
    EXPECT_EQ(view.hint->params.value(QStringLiteral("time")).toString(), QString::fromLatin1(c.hintTime));
  }
}

// A mail starts a 300-second cooldown: sent 10 s ago leaves 290, shown rounded up as "5 min", and
// at exactly 300 s the row is Ready again. A stored cooldown that ends later replaces it. Five
// mails give Limit and block sending only, while secondsLeft is still reported. An expiry at or
// before now blocks copy and send but not a new link, and its hint wins over the offline hint.
// Offline blocks sending and new links, and blocks copying only when the link is unknown. Busy
// blocks all three actions and removes the hint, but the state is still worked out.
INSTANTIATE_TEST_SUITE_P(
    Table, InviteRowViewTest,
    ::testing::Values(
        RowCase{"neverSent", input(std::nullopt, 0, 14 * kDay), S::Ready, 0, B::None, B::None, B::None, nullptr, nullptr},
        RowCase{"sentLongAgo", input(-301, 2, 14 * kDay), S::Ready, 0, B::None, B::None, B::None, nullptr, nullptr},
        RowCase{"sentJustNow", input(-10, 1, 14 * kDay), S::Cooldown, 290, B::None, B::Cooldown, B::None,
                "invites.availableIn", "5 min"},
        RowCase{"sendCooldownEndsNow", input(-300, 1, 14 * kDay), S::Ready, 0, B::None, B::None, B::None, nullptr, nullptr},
        // A stored cooldown (a throttled send) longer than the send cooldown counts.
        RowCase{"storedCooldown", input(-100, 1, 14 * kDay, 3600), S::Cooldown, 3600, B::None, B::Cooldown, B::None,
                "invites.availableIn", "1 h"},
        RowCase{"storedCooldownNeverSent", input(std::nullopt, 0, 14 * kDay, 45), S::Cooldown, 45, B::None,
                B::Cooldown, B::None, "invites.availableIn", "45 s"},
        RowCase{"storedCooldownPassed", input(std::nullopt, 0, 14 * kDay, -5), S::Ready, 0, B::None, B::None, B::None,
                nullptr, nullptr},
        // Five mails: no more e-mail, but the link can still be copied.
        RowCase{"limit", input(-1000, 5, 14 * kDay), S::Limit, 0, B::None, B::Limit, B::None, "invites.limitReached",
                nullptr},
        RowCase{"limitDuringCooldown", input(-10, 5, 14 * kDay), S::Limit, 290, B::None, B::Limit, B::None,
                "invites.limitReached", nullptr},
        RowCase{"expired", input(-1000, 1, -1), S::Expired, 0, B::Expired, B::Expired, B::None, "invites.expiredHint",
                nullptr},
        RowCase{"expiresNow", input(std::nullopt, 0, 0), S::Expired, 0, B::Expired, B::Expired, B::None,
                "invites.expiredHint", nullptr},
        RowCase{"expiredOverLimit", input(-10, 5, -1), S::Expired, 290, B::Expired, B::Expired, B::None,
                "invites.expiredHint", nullptr},
        RowCase{"expiredOffline", input(std::nullopt, 0, -1, std::nullopt, false), S::Expired, 0, B::Expired,
                B::Expired, B::Offline, "invites.expiredHint", nullptr},
        // Offline: copying needs a known link; sending is never possible.
        RowCase{"offlineLinkKnown", input(std::nullopt, 0, 14 * kDay, std::nullopt, false, false, true), S::Ready, 0,
                B::None, B::Offline, B::Offline, "invites.offlineHint", nullptr},
        RowCase{"offlineLinkUnknown", input(std::nullopt, 0, 14 * kDay, std::nullopt, false, false, false), S::Ready,
                0, B::Offline, B::Offline, B::Offline, "invites.offlineHint", nullptr},
        RowCase{"offlineDuringCooldown", input(-10, 1, 14 * kDay, std::nullopt, false, false, true), S::Cooldown, 290,
                B::None, B::Offline, B::Offline, "invites.offlineHint", nullptr},
        RowCase{"offlineAtLimit", input(-1000, 5, 14 * kDay, std::nullopt, false, false, true), S::Limit, 0, B::None,
                B::Offline, B::Offline, "invites.offlineHint", nullptr},
        // Busy blocks everything and hides the hint.
        RowCase{"busy", input(-10, 1, 14 * kDay, std::nullopt, true, true), S::Cooldown, 290, B::Busy, B::Busy,
                B::Busy, nullptr, nullptr},
        RowCase{"busyExpired", input(std::nullopt, 0, -1, std::nullopt, true, true), S::Expired, 0, B::Busy, B::Busy,
                B::Busy, nullptr, nullptr},
        RowCase{"busyOffline", input(std::nullopt, 0, 14 * kDay, std::nullopt, false, true), S::Ready, 0, B::Busy,
                B::Busy, B::Busy, nullptr, nullptr}),
    [](const auto& param) { return std::string(param.param.name); });

// Only the two unreadable times and the clock are set. With no sent time and no expiry to count,
// the row is Ready with nothing to wait for and sending allowed.
TEST(InviteRowViewParsingTest, UnreadableTimesCountAsAbsent) {
  InviteRowInput in;
  in.sentAt = QStringLiteral("not a time");
  in.expiresAt = QStringLiteral("whenever");
  in.nowMs = kNow;
  const InviteRowView view = inviteRowView(in);
  EXPECT_EQ(view.state, InviteRowState::Ready);
  EXPECT_EQ(view.secondsLeft, 0);
  EXPECT_TRUE(view.canSend());
}

// secondsLeft is recomputed from nowMs on each call: 290 at the start, 90 after 200 s, 1 after 289
// s, and 0 after 290 s. At that point, exactly 300 s after the send, the state is Ready.
TEST(InviteRowViewParsingTest, TheWaitCountsDownWithTheClock) {
  InviteRowInput in = input(-10, 1, 14 * kDay);
  for (const auto& [advance, left] : {std::pair{0, 290}, {200, 90}, {289, 1}, {290, 0}}) {
    in.nowMs = kNow + qint64(advance) * 1000;
    EXPECT_EQ(inviteRowView(in).secondsLeft, left) << advance;
  }
  in.nowMs = kNow + 290'000;
  EXPECT_EQ(inviteRowView(in).state, InviteRowState::Ready);
}

}  // namespace
