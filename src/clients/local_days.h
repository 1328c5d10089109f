#pragma once

#include <QDate>
#include <QTimeZone>

namespace novaro::clients {

// Local calendar dates of many instants. Converting each through the C library's local
// time re-reads the zone (a file check per call where TZ is unset); this asks the
// system zone once for its rules and reads each instant's offset from them.
class LocalDays final {
 public:
  LocalDays();

  QDate dateOf(qint64 ms) const;

 private:
  QTimeZone m_zone;  // invalid when the system zone cannot be read: local time per call
};

}  // namespace novaro::clients
