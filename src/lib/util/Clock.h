#pragma once

#include <QDateTime>
#include <QtGlobal>

namespace novaro {

// The time source every piece of logic reads; tests inject their own.
class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since the Unix epoch.
  virtual qint64 nowMs() const = 0;
  // The same instant in the system's local time zone.
  QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMs()); }
  qint64 nowSeconds() const { return nowMs() / 1000; }
};

class SystemClock final : public Clock {
 public:
  qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
};

// A clock that stands still until told to move; for tests.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(qint64 ms = 0) : m_ms(ms) {}
  qint64 nowMs() const override { return m_ms; }
  void setMs(qint64 ms) { m_ms = ms; }
  void set(const QDateTime& when) { m_ms = when.toMSecsSinceEpoch(); }
  void advanceMs(qint64 ms) { m_ms += ms; }

 private:
  qint64 m_ms;
};

}  // namespace novaro
