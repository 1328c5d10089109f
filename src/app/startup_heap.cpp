#include "startup_heap.h"

#include <cstdint>
#include <cstdlib>  // defines __GLIBC__ where glibc is the C library

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace novaro::app {

#if defined(__linux__) && defined(__GLIBC__)

namespace {

constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
// Room for what the first signed-in frame allocates, with a margin; only what is touched
// becomes resident.
constexpr int kReserve = 32 << 20;
// After the reserve. A threshold set by hand turns glibc's sliding one off for good, and its
// starting 128 KiB would then map every sync page body (a few hundred KiB) afresh, each first
// touch a page fault; 1 MiB keeps those on the heap, as the sliding threshold would have,
// while bigger blocks (images, back buffers) are still mapped and given back whole.
constexpr int kSettledMmapThreshold = 1 << 20;
constexpr int kDefaultTopPad = 128 << 10;
constexpr int kSettledTrimThreshold = 2 * kSettledMmapThreshold;

}  // namespace

StartupHeap::StartupHeap() {
  if (mallopt(M_MMAP_THRESHOLD, kReserve) != 1) return;
  mallopt(M_TRIM_THRESHOLD, 2 * kReserve);
  mallopt(M_TOP_PAD, kReserve);
  m_active = true;
  auto* const start = static_cast<char*>(sbrk(0));
  // One block larger than the heap's free top makes it grow by the reserve in one step; the
  // volatile keeps the compiler from dropping the pair.
  void* volatile probe = std::malloc(kReserve / 2);
  std::free(probe);
  auto* const end = static_cast<char*>(sbrk(0));
  const auto first = (reinterpret_cast<std::uintptr_t>(start) + kLargePage - 1) & ~(kLargePage - 1);
  const auto last = reinterpret_cast<std::uintptr_t>(end);
  // Advice only: without transparent large pages nothing changes.
  if (start != reinterpret_cast<char*>(-1) && last > first)
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void StartupHeap::release() {
  if (!m_active) return;
  m_active = false;
  mallopt(M_TOP_PAD, kDefaultTopPad);
  mallopt(M_MMAP_THRESHOLD, kSettledMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, kSettledTrimThreshold);
  malloc_trim(0);
}

#else

StartupHeap::StartupHeap() = default;
void StartupHeap::release() {}

#endif

StartupHeap::~StartupHeap() = default;

}  // namespace novaro::app
