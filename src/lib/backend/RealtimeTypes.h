#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>

namespace novaro::backend {

// What a channel reports about its subscription (reported again after every rejoin).
enum class ChannelStatus { Subscribed, ChannelError, TimedOut, Closed };

// "SUBSCRIBED", "CHANNEL_ERROR", "TIMED_OUT", "CLOSED"
QString channelStatusName(ChannelStatus status);

struct ChannelConfig {
  bool isPrivate = true;       // authorised by the realtime access policies
  bool broadcastSelf = false;  // receive my own broadcasts
  bool broadcastAck = false;   // the server confirms my broadcasts
};

struct RealtimeOptions {
  int heartbeatIntervalMs = 25'000;
  int pushTimeoutMs = 10'000;  // a join without a reply in this time is TIMED_OUT
  QList<int> backoffMs{1000, 2000, 5000, 10000};
};

// Hands out the access token to join with, renewed first when it is about to expire.
using AccessTokenProvider = std::function<QCoro::Task<QString>()>;

}  // namespace novaro::backend
