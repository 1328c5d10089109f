#pragma once

#include <QObject>
#include <QStringList>

namespace novaro::desktop {

// Where the URLs the application is opened with arrive (first launch arguments and
// second launches handed over by the running instance), for whoever waits for one.
class DeepLinkHub final : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  void deliver(const QStringList& urls) {
    if (!urls.isEmpty()) Q_EMIT deepLinksReceived(urls);
  }

 Q_SIGNALS:
  void deepLinksReceived(const QStringList& urls);
};

}  // namespace novaro::desktop
