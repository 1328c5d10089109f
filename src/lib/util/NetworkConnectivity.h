#pragma once

#include "lib/util/Connectivity.h"

namespace novaro {

// The platform's network information; online when the platform has no indicator.
// The platform's plugin is loaded on the first event-loop turn rather than at
// construction (loading it costs start-up time); until then, as without one, it reports
// online, and a disconnection found at loading is announced like any other change.
class NetworkConnectivity final : public Connectivity {
  Q_OBJECT

 public:
  explicit NetworkConnectivity(QObject* parent = nullptr);
  bool isOnline() const override;

 private:
  void attachPlatform();
  void setOnline(bool online);

  bool m_online = true;
};

}  // namespace novaro
