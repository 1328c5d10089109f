// novaro-coach: how the allocator behaves while the first window is being built.
#pragma once

namespace novaro::app {

// Until release(), large blocks (the window's back buffer among them) are carved from the
// heap, and the heap's fresh part is backed by large pages where the system offers them.
// Start-up touches several megabytes of new memory; on 4 KiB pages every first touch is a
// page fault of its own, and on virtual machines those are dear.
class StartupHeap {
 public:
  StartupHeap();
  ~StartupHeap();
  StartupHeap(const StartupHeap&) = delete;
  StartupHeap& operator=(const StartupHeap&) = delete;

  // Large blocks are mapped on their own again and the unused reserve is given back. Idempotent.
  void release();

  bool active() const { return m_active; }

 private:
  bool m_active = false;
};

}  // namespace novaro::app
