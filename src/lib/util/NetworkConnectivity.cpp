#include "lib/util/NetworkConnectivity.h"

#include <QNetworkInformation>
#include <QTimer>

namespace novaro {

namespace {
bool reachable(QNetworkInformation::Reachability reachability) {
  // Anything but a reported disconnection counts: "unknown" is how a platform without an
  // indicator answers, and the program must still sync there.
  return reachability != QNetworkInformation::Reachability::Disconnected;
}
}  // namespace

NetworkConnectivity::NetworkConnectivity(QObject* parent) : Connectivity(parent) {
  QTimer::singleShot(0, this, &NetworkConnectivity::attachPlatform);
}

void NetworkConnectivity::attachPlatform() {
  if (!QNetworkInformation::instance()) QNetworkInformation::loadDefaultBackend();
  QNetworkInformation* info = QNetworkInformation::instance();
  if (!info) return;  // no backend: stays online
  connect(info, &QNetworkInformation::reachabilityChanged, this,
          [this](QNetworkInformation::Reachability reachability) { setOnline(reachable(reachability)); });
  setOnline(reachable(info->reachability()));
}

void NetworkConnectivity::setOnline(bool online) {
  if (online == m_online) return;
  m_online = online;
  Q_EMIT onlineChanged(online);
}

bool NetworkConnectivity::isOnline() const { return m_online; }

}  // namespace novaro
