#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/startup_heap.h"

#if defined(__linux__) && defined(__GLIBC__)
#include <unistd.h>

namespace {

using novaro::app::StartupHeap;

constexpr std::size_t kBlock = std::size_t{4} << 20;  // about a window's back buffer
// Larger than any free piece the heap can hold once the reserve is given back.
constexpr std::size_t kLargeBlock = std::size_t{24} << 20;

std::uintptr_t heapEnd() { return reinterpret_cast<std::uintptr_t>(sbrk(0)); }

// Whether the block lies in the program's break-grown heap rather than a mapping of its own.
bool inHeap(const void* block) {
  const auto at = reinterpret_cast<std::uintptr_t>(block);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("[heap]") == std::string::npos) continue;
    const auto dash = line.find('-');
    const auto from = std::stoull(line.substr(0, dash), nullptr, 16);
    const auto to = std::stoull(line.substr(dash + 1), nullptr, 16);
    if (at >= from && at < to) return true;
  }
  return false;
}

// While reserved, a large block is carved from the heap instead of a mapping of its own;
// once released, large blocks are mapped again and the unused reserve is given back, so the
// settled program does not carry it.
TEST(StartupHeapTest, LargeBlocksComeFromTheReserveUntilReleasedAndTheReserveIsGivenBack) {
  const std::uintptr_t start = heapEnd();
  StartupHeap heap;
  ASSERT_TRUE(heap.active());
  EXPECT_GE(heapEnd() - start, std::uintptr_t{32} << 20);

  void* during = std::malloc(kBlock);
  ASSERT_NE(during, nullptr);
  static_cast<char*>(during)[kBlock - 1] = 1;
  EXPECT_TRUE(inHeap(during));
  std::free(during);

  heap.release();
  EXPECT_FALSE(heap.active());
  // What was allocated meanwhile may pin a few megabytes; the reserve itself is gone.
  EXPECT_LT(heapEnd(), start + (std::uintptr_t{16} << 20));
  void* after = std::malloc(kLargeBlock);
  ASSERT_NE(after, nullptr);
  static_cast<char*>(after)[kLargeBlock - 1] = 1;
  EXPECT_FALSE(inHeap(after));
  std::free(after);

  heap.release();  // a second release changes nothing
  EXPECT_FALSE(heap.active());
}

}  // namespace

#else

TEST(StartupHeapTest, LargeBlocksComeFromTheReserveUntilReleasedAndTheReserveIsGivenBack) {
  GTEST_SKIP() << "glibc on Linux only";
}

#endif
