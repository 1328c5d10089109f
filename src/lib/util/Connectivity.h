#pragma once

#include <QObject>

namespace novaro {

// Whether the operating system reports a network connection. Reachability of the
// backend is never probed. Reports every online/offline transition.
class Connectivity : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~Connectivity() override = default;
  virtual bool isOnline() const = 0;

 Q_SIGNALS:
  void onlineChanged(bool online);
};

}  // namespace novaro
