#pragma once

#include <QList>

namespace novaro::backend {

// Waits before reconnecting a socket or rejoining a channel: 1 s, 2 s, 5 s, 10 s, then
// 10 s for ever. `tries` counts from 1 and starts over after a success.
class ReconnectBackoff final {
 public:
  ReconnectBackoff() = default;
  explicit ReconnectBackoff(QList<int> scheduleMs) : m_scheduleMs(std::move(scheduleMs)) {}

  int delayMs(int tries) const;

 private:
  QList<int> m_scheduleMs{1000, 2000, 5000, 10000};
};

}  // namespace novaro::backend
