#pragma once

#include <QString>

namespace novaro {

// A fresh random UUID (version 4) as lower-case text without braces.
QString generateId();

}  // namespace novaro
