#pragma once

#include "lib/util/Connectivity.h"

namespace novaro {

// Set by hand; for tests and for running without a platform indicator.
class ManualConnectivity final : public Connectivity {
  Q_OBJECT

 public:
  explicit ManualConnectivity(bool online = true, QObject* parent = nullptr)
      : Connectivity(parent), m_online(online) {}
  bool isOnline() const override { return m_online; }
  void setOnline(bool online) {
    if (online == m_online) return;
    m_online = online;
    Q_EMIT onlineChanged(online);
  }
  // Reports a transition again (the platform may repeat itself).
  void report(bool online) {
    m_online = online;
    Q_EMIT onlineChanged(online);
  }

 private:
  bool m_online;
};

}  // namespace novaro
