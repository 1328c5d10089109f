#pragma once

#include <QString>

namespace novaro::util {

// The application's version as built, e.g. "0.1.3".
QString applicationVersion();

}  // namespace novaro::util
