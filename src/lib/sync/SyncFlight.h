#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <memory>

namespace novaro::sync {

// One sync cycle that any number of callers wait for; settles exactly once.
class SyncFlight final : public QObject {
  Q_OBJECT

 public:
  explicit SyncFlight(quint64 generation) : m_generation(generation) {}

  quint64 generation() const { return m_generation; }
  bool isSettled() const { return m_settled; }
  void settle();

  // Resolves once the flight has settled (at once when it already has).
  static QCoro::Task<void> wait(std::shared_ptr<SyncFlight> flight);

 Q_SIGNALS:
  void settled();

 private:
  quint64 m_generation;
  bool m_settled = false;
};

}  // namespace novaro::sync
