/*
 * Derives a row's state, action blocks and hint from one input snapshot. The state is settled
 * first, by precedence: expired, then send limit, then cooldown, then ready. The blocks then read
 * that state, with busy outranking everything. The hint reads both the state and the send block.
 * The two name functions give the text forms of the enums.
 */
#include "clients/invite_row_view.h"

#include <algorithm>

namespace novaro::clients {

InviteRowView inviteRowView(const InviteRowInput& input) {
  InviteRowView view;

  // The server refuses a second mail within the send cooldown, whatever was stored locally.
  qint64 sentCooldownEnd = 0;
  if (input.sentAt) {
    if (const auto sent = parseIsoMs(*input.sentAt)) sentCooldownEnd = *sent + kSendCooldownSeconds * 1000;
  }
  // The later of the stored cooldown and sentAt plus 300 s wins. For example, sent at 1,000,000 ms
  // with nothing stored gives an end of 1,300,000, which at now 1,000,000 leaves 300 seconds.
  const qint64 cooldownEnd = std::max(input.cooldownUntilMs.value_or(0), sentCooldownEnd);
  view.secondsLeft = cooldownEnd > 0 ? secondsUntil(static_cast<double>(cooldownEnd), input.nowMs) : 0;

  const auto expiry = parseIsoMs(input.expiresAt);
  // An expiry that does not parse never marks the row expired, and an expiry exactly at now
  // already does.
  if (expiry && *expiry <= input.nowMs) view.state = InviteRowState::Expired;
  else if (input.sendCount >= kSendLimit) view.state = InviteRowState::Limit;
  else if (view.secondsLeft > 0) view.state = InviteRowState::Cooldown;
  else view.state = InviteRowState::Ready;

  if (input.busy) {
    view.copyBlock = InviteBlock::Busy;
    view.sendBlock = InviteBlock::Busy;
  } else if (view.state == InviteRowState::Expired) {
    view.copyBlock = InviteBlock::Expired;
    view.sendBlock = InviteBlock::Expired;
  } else {
    // Copying needs the network only while the link is not known yet.
    if (!input.online && !input.linkKnown) view.copyBlock = InviteBlock::Offline;
    if (!input.online) view.sendBlock = InviteBlock::Offline;
    else if (view.state == InviteRowState::Cooldown) view.sendBlock = InviteBlock::Cooldown;
    else if (view.state == InviteRowState::Limit) view.sendBlock = InviteBlock::Limit;
  }

  if (input.busy) view.newLinkBlock = InviteBlock::Busy;
  else if (!input.online) view.newLinkBlock = InviteBlock::Offline;

  // A busy row gets no hint. Offline ranks after expiry but before cooldown and limit, so an
  // offline row in cooldown shows the offline hint.
  if (!input.busy) {
    if (view.state == InviteRowState::Expired)
      view.hint = MessageRef{QStringLiteral("invites.expiredHint"), {}};
    else if (view.sendBlock == InviteBlock::Offline)
      view.hint = MessageRef{QStringLiteral("invites.offlineHint"), {}};
    else if (view.state == InviteRowState::Cooldown)
      view.hint = MessageRef{QStringLiteral("invites.availableIn"),
                             {{QStringLiteral("time"), formatWait(static_cast<double>(view.secondsLeft))}}};
    else if (view.state == InviteRowState::Limit)
      view.hint = MessageRef{QStringLiteral("invites.limitReached"), {}};
  }
  return view;
}

QString inviteRowStateName(InviteRowState state) {
  switch (state) {
    case InviteRowState::Cooldown: return QStringLiteral("cooldown");
    case InviteRowState::Limit: return QStringLiteral("limit");
    case InviteRowState::Expired: return QStringLiteral("expired");
    case InviteRowState::Ready: break;
  }
  return QStringLiteral("ready");
}

QString inviteBlockName(InviteBlock block) {
  switch (block) {
    case InviteBlock::Busy: return QStringLiteral("busy");
    case InviteBlock::Expired: return QStringLiteral("expired");
    case InviteBlock::Offline: return QStringLiteral("offline");
    case InviteBlock::Cooldown: return QStringLiteral("cooldown");
    case InviteBlock::Limit: return QStringLiteral("limit");
    case InviteBlock::None: break;
  }
  return {};
}

}  // namespace novaro::clients
