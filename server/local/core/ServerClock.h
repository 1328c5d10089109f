#pragma once

#include <QDateTime>
#include <QtGlobal>

namespace novaro::local {

// Wall clock of the backend. Tests move it forward (token and flow-state expiry) through the
// control routes instead of waiting; nothing else reads the system time directly.
class ServerClock final {
 public:
  qint64 nowMs() const { return QDateTime::currentMSecsSinceEpoch() + m_offsetMs; }
  qint64 nowSeconds() const { return nowMs() / 1000; }
  QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMs(), Qt::UTC); }
  void advance(qint64 ms) { m_offsetMs += ms; }
  qint64 offsetMs() const { return m_offsetMs; }

 private:
  qint64 m_offsetMs = 0;
};

}  // namespace novaro::local
