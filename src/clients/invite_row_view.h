#pragma once

#include <QString>
#include <optional>

#include "clients/invite_errors.h"

// What an open invite's row may do right now: its state, the wait left, which actions are
// enabled (and why not) and the hint under it. A pure function of the invite and the moment.
namespace novaro::clients {

enum class InviteRowState { Ready, Cooldown, Limit, Expired };
enum class InviteBlock { None, Busy, Expired, Offline, Cooldown, Limit };

struct InviteRowInput {
  std::optional<QString> sentAt;  // ISO-8601; none until the first e-mail
  int sendCount = 0;
  QString expiresAt;                       // ISO-8601
  std::optional<qint64> cooldownUntilMs;   // stored for this id, if any
  qint64 nowMs = 0;
  bool online = true;
  bool busy = false;
  bool linkKnown = false;
};

struct InviteRowView {
  InviteRowState state = InviteRowState::Ready;
  qint64 secondsLeft = 0;
  InviteBlock copyBlock = InviteBlock::None;
  InviteBlock sendBlock = InviteBlock::None;
  InviteBlock newLinkBlock = InviteBlock::None;
  std::optional<MessageRef> hint;

  bool canCopy() const { return copyBlock == InviteBlock::None; }
  bool canSend() const { return sendBlock == InviteBlock::None; }
  bool canCreateLink() const { return newLinkBlock == InviteBlock::None; }
};

InviteRowView inviteRowView(const InviteRowInput& input);

QString inviteRowStateName(InviteRowState state);  // "ready", "cooldown", "limit", "expired"
QString inviteBlockName(InviteBlock block);         // "", "busy", "expired", "offline", ...

}  // namespace novaro::clients
