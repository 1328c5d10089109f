#pragma once

#include <QString>

namespace novaro::kit {

// A screen that goes on showing its content under a new address implements this (a new
// record's address once it is saved): its window keeps the screen, with its undo history,
// focus and scroll position, instead of building it afresh for that address.
class LocationKeeper {
 public:
  virtual ~LocationKeeper() = default;
  // True when the screen already shows what `path` addresses.
  virtual bool keepsLocation(const QString& path) const = 0;
};

}  // namespace novaro::kit
