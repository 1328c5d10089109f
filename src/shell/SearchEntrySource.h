#pragma once

#include <QList>

#include "shell/search_palette.h"

namespace novaro::shell {

// Hands the search palette what a store holds at this moment (clients, routines); the
// palette loads nothing itself.
class SearchEntrySource {
 public:
  virtual ~SearchEntrySource() = default;
  virtual QList<PaletteEntry> paletteEntries() const = 0;
};

}  // namespace novaro::shell
