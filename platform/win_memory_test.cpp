/*
 * Tests of the global-block and private-heap calls. The live counters from win_memory.h check that
 * each test's allocations are released.
 */
#include "win_memory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "win_error.h"

namespace {

TEST(GlobalMemory, MoveableZeroFilledBlockThroughItsHandle) {
  size_t before = quillon::live_global_blocks();
  HGLOBAL h = GlobalAlloc(GHND, 100);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(quillon::live_global_blocks(), before + 1);
  EXPECT_EQ(GlobalSize(h), 100u);
  BYTE* p = static_cast<BYTE*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0) << i;
  std::memset(p, 0x5A, 100);
  // Locked twice, unlocked twice: still locked after the first unlock.
  EXPECT_EQ(GlobalLock(h), p);
  EXPECT_TRUE(GlobalUnlock(h));
  // Setting an error first shows that the final unlock, which brings the count to 0, writes
  // ERROR_SUCCESS itself.
  SetLastError(ERROR_INVALID_HANDLE);
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(GlobalFree(h), nullptr);
  EXPECT_EQ(quillon::live_global_blocks(), before);
}

TEST(GlobalMemory, StaleAndForeignHandlesFailCleanly) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 8);
  ASSERT_NE(h, nullptr);
  GlobalLock(h);
  EXPECT_EQ(GlobalFree(h), nullptr);  // a locked block is freed too
  int local = 0;
  // A block just freed, a stack address and null are each refused by every call.
  for (HGLOBAL bad : {h, static_cast<HGLOBAL>(&local), HGLOBAL(nullptr)}) {
    EXPECT_EQ(GlobalLock(bad), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(GlobalUnlock(bad));
    EXPECT_EQ(GlobalFree(bad), bad);
    EXPECT_EQ(GlobalSize(bad), 0u);
  }
}

TEST(GlobalMemory, UnknownFlagsAndHugeSizesAreRefused) {
  EXPECT_EQ(GlobalAlloc(0x8000, 8), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Half the address space is above the 1 GiB cap, so the request is refused before malloc is
  // tried.
  EXPECT_EQ(GlobalAlloc(GHND, SIZE_T(-1) / 2), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  // A zero-byte block still gets a lockable, non-null address.
  HGLOBAL empty = GlobalAlloc(GMEM_FIXED, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_NE(GlobalLock(empty), nullptr);
  EXPECT_EQ(GlobalFree(empty), nullptr);
}

TEST(PrivateHeap, BlocksLiveUntilFreedOrDestroyed) {
  size_t heaps = quillon::live_heaps();
  HANDLE heap = HeapCreate(0, 0, 0);
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(quillon::live_heaps(), heaps + 1);
  BYTE* a = static_cast<BYTE*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 64));
  ASSERT_NE(a, nullptr);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(a[i], 0);
  void* b = HeapAlloc(heap, 0, 1000);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(HeapFree(heap, 0, a));
  // The first free removed a from the heap's map, so the second free is refused.
  EXPECT_FALSE(HeapFree(heap, 0, a));  // not twice
  int local;
  EXPECT_FALSE(HeapFree(heap, 0, &local));
  // Destroying frees b with the heap (the sanitizer build would report a leak otherwise).
  EXPECT_TRUE(HeapDestroy(heap));
  EXPECT_EQ(quillon::live_heaps(), heaps);
  EXPECT_FALSE(HeapDestroy(heap));
  // After destruction the handle is no longer live, so allocation fails with ERROR_INVALID_HANDLE.
  EXPECT_EQ(HeapAlloc(heap, 0, 8), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(HeapFree(heap, 0, b));
}

TEST(PrivateHeap, MaximumSizeHoldsForAllBlocksTogether) {
  HANDLE heap = HeapCreate(0, 0, 100);
  ASSERT_NE(heap, nullptr);
  void* a = HeapAlloc(heap, 0, 60);
  ASSERT_NE(a, nullptr);
  // The 60 bytes already in use plus 41 make 101, one over the maximum of 100.
  EXPECT_EQ(HeapAlloc(heap, 0, 41), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  // SIZE_T(-1) exceeds the maximum on its own, which is the check that keeps maximum - bytes from
  // wrapping.
  EXPECT_EQ(HeapAlloc(heap, 0, SIZE_T(-1)), nullptr);
  HANDLE growing = HeapCreate(0, 0, 0);
  // A heap with no maximum still meets the 1 GiB cap on each block.
  EXPECT_EQ(HeapAlloc(growing, 0, SIZE_T(-1) / 2), nullptr);
  EXPECT_TRUE(HeapDestroy(growing));
  void* b = HeapAlloc(heap, 0, 40);
  EXPECT_NE(b, nullptr);
  EXPECT_TRUE(HeapFree(heap, 0, a));
  // With a freed, 40 bytes are in use, so 60 fills the heap exactly to 100.
  EXPECT_NE(HeapAlloc(heap, 0, 60), nullptr);
  EXPECT_TRUE(HeapDestroy(heap));
}

}  // namespace
