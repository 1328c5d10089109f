#include "lib/util/NetworkConnectivity.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkInformation>
#include <QPluginLoader>
#include <QThreadPool>
#include <QTimer>

namespace novaro {

namespace {
bool reachable(QNetworkInformation::Reachability reachability) {
  // Anything but a reported disconnection counts: "unknown" is how a platform without an
  // indicator answers, and the program must still sync there.
  return reachability != QNetworkInformation::Reachability::Disconnected;
}

// Loads the platform's network-information plugins (and the desktop libraries they pull in)
// on another core, so that attaching on this one finds them loaded. Nothing is instantiated
// there: the backend is made on this thread as before.
void preloadPlatformPlugins() {
  QStringList files;
  for (const QString& folder : QCoreApplication::libraryPaths()) {
    const QDir dir(folder + QStringLiteral("/networkinformation"));
    for (const QString& name : dir.entryList(QDir::Files)) files.append(dir.filePath(name));
  }
  if (files.isEmpty()) return;
  QThreadPool::globalInstance()->start([files] {
    for (const QString& file : files) {
      QPluginLoader loader(file);
      loader.load();  // stays loaded: the loader's end does not unload it
    }
  });
}
}  // namespace

NetworkConnectivity::NetworkConnectivity(QObject* parent) : Connectivity(parent) {
  if (QCoreApplication::instance()) preloadPlatformPlugins();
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
