/*
 * Returns the version text fixed at build time through NOVARO_VERSION.
 */
#include "lib/util/Version.h"

namespace novaro::util {

QString applicationVersion() { return QStringLiteral(NOVARO_VERSION); }

}  // namespace novaro::util
