#pragma once

#include "lib/util/Connectivity.h"

namespace novaro {

// The platform's network information; online when the platform has no indicator.
class NetworkConnectivity final : public Connectivity {
  Q_OBJECT

 public:
  explicit NetworkConnectivity(QObject* parent = nullptr);
  bool isOnline() const override;

 private:
  bool m_online = true;
};

}  // namespace novaro
