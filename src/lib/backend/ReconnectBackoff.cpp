/*
 * Tries below 1 get the first delay, tries past the list the last; an empty list waits 10 s.
 */
#include "lib/backend/ReconnectBackoff.h"

#include <algorithm>

namespace novaro::backend {

int ReconnectBackoff::delayMs(int tries) const {
  if (m_scheduleMs.isEmpty()) return 10000;
  const qsizetype index = std::clamp<qsizetype>(tries - 1, 0, m_scheduleMs.size() - 1);
  return m_scheduleMs.at(index);
}

}  // namespace novaro::backend
