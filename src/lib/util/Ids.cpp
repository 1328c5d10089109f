/*
 * Produces a new random identifier as UUID text without braces.
 */
#include "lib/util/Ids.h"

#include <QUuid>

namespace novaro {

QString generateId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

}  // namespace novaro
