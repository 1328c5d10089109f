#pragma once

namespace novaro::util {

// Hands freed heap memory back to the system. The C library keeps what a burst of work freed
// (a sync cycle's pages, for one) for later use, so the process would stay at its peak.
void returnFreedHeap();

}  // namespace novaro::util
