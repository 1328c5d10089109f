#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <ctime>

// Adherence counts local calendar days: every case here runs in a zone with
// daylight-saving changes, whatever the machine's own zone is.
inline const bool kMadridTimeZone = [] {
  qputenv("TZ", QByteArray("Europe/Madrid"));
  tzset();
  return true;
}();
