// Global memory blocks and private heaps, as the plug-ins allocate their per-device records.
#pragma once

#include <cstddef>

#include "win_types.h"

typedef HANDLE HGLOBAL;
typedef std::size_t SIZE_T;

// GlobalAlloc flags. A block is always reached through its handle; GlobalLock gives its bytes.
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// A block of `bytes` bytes (zero-filled with GMEM_ZEROINIT); none when memory runs out, the size
// is above 1 GiB or the flags hold anything else (last error ERROR_NOT_ENOUGH_MEMORY or
// ERROR_INVALID_PARAMETER).
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// The block's bytes, its lock count raised; none for a handle that is not a live block.
LPVOID GlobalLock(HGLOBAL block);
// Lowers the lock count; TRUE while the block stays locked, FALSE when it is unlocked now
// (last error 0) or the handle is not a live block (ERROR_INVALID_HANDLE).
BOOL GlobalUnlock(HGLOBAL block);
// Frees the block (locked or not); none on success, the handle back when it is not a live block.
HGLOBAL GlobalFree(HGLOBAL block);
// Bytes of the block, 0 for a handle that is not a live block.
SIZE_T GlobalSize(HGLOBAL block);

constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008;

// A private heap; `maximum` 0 lets it grow, otherwise its blocks together stay within it.
HANDLE HeapCreate(DWORD options, SIZE_T initial, SIZE_T maximum);
// Frees the heap and every block still in it; FALSE for a handle that is not a live heap.
BOOL HeapDestroy(HANDLE heap);
// A block of the heap (zero-filled with HEAP_ZERO_MEMORY); none when the heap is not live, is
// full, the size is above 1 GiB or memory runs out.
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
// FALSE when the block is not one of the heap's.
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);

namespace quillon {
// Live global blocks and heaps of this module (tests check that a plug-in freed what it took).
size_t live_global_blocks();
size_t live_heaps();
}  // namespace quillon
