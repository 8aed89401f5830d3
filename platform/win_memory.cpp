/*
 * Emulates Windows global blocks and private heaps on malloc and free. A handle is the address of
 * a global_block or private_heap record. Every call looks its handle up in live_blocks or
 * live_heaps_set under memory_lock before using it, so a freed, foreign or null handle gets
 * ERROR_INVALID_HANDLE rather than being dereferenced. Heaps record each block's size so that
 * HeapFree can lower their usage and HeapDestroy can free whatever remains.
 */
#include "win_memory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "win_error.h"

namespace {

// bytes points to at least one byte even when size is 0; locks counts GlobalLock calls not yet
// matched by GlobalUnlock, and it does not stop GlobalFree.
struct global_block {
  void* bytes;
  SIZE_T size;
  UINT locks;
};

struct private_heap {
  SIZE_T maximum;  // 0: no limit
  SIZE_T used;
  std::unordered_map<void*, SIZE_T> blocks;
};

// Handles are checked against the live ones, so a stale or foreign handle fails cleanly.
std::mutex memory_lock;
std::unordered_set<global_block*> live_blocks;
std::unordered_set<private_heap*> live_heaps_set;

// The live block or heap of a handle; none (last error ERROR_INVALID_HANDLE) for any other.
global_block* find_block(HGLOBAL handle) {
  // Callers hold memory_lock. The handle is only cast and compared as a pointer value until it is
  // found in the set.
  auto it = live_blocks.find(static_cast<global_block*>(handle));
  if (it != live_blocks.end()) return *it;
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

private_heap* find_heap(HANDLE handle) {
  auto it = live_heaps_set.find(static_cast<private_heap*>(handle));
  if (it != live_heaps_set.end()) return *it;
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

// No block is larger than this: a request above it is a fault, not a wish for memory.
constexpr SIZE_T max_block_bytes = SIZE_T(1) << 30;

// Bytes of at least one byte, so that every block has an address of its own.
void* allocate(SIZE_T bytes, bool zero) {
  if (bytes > max_block_bytes) return nullptr;
  // A zero-size request takes one byte, so the block gets an address of its own while its recorded
  // size stays 0.
  SIZE_T n = bytes == 0 ? 1 : bytes;
  return zero ? std::calloc(n, 1) : std::malloc(n);
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  // Any bit besides GMEM_MOVEABLE and GMEM_ZEROINIT is refused; GMEM_FIXED is 0 and so passes.
  if (flags & ~(GMEM_MOVEABLE | GMEM_ZEROINIT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  void* data = allocate(bytes, flags & GMEM_ZEROINIT);
  global_block* block = data ? new (std::nothrow) global_block{data, bytes, 0} : nullptr;
  if (!block) {
    std::free(data);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The memory is taken before the lock is held. Only the set insertion needs the lock, and if it
  // throws bad_alloc, both allocations are undone.
  std::lock_guard<std::mutex> guard(memory_lock);
  try {
    live_blocks.insert(block);
  } catch (const std::bad_alloc&) {
    std::free(data);
    delete block;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return block;
}

LPVOID GlobalLock(HGLOBAL handle) {
  std::lock_guard<std::mutex> guard(memory_lock);
  global_block* block = find_block(handle);
  if (!block) return nullptr;
  ++block->locks;
  return block->bytes;
}

BOOL GlobalUnlock(HGLOBAL handle) {
  std::lock_guard<std::mutex> guard(memory_lock);
  global_block* block = find_block(handle);
  if (!block) return FALSE;
  // A count already at 0 stays at 0, so an extra unlock returns FALSE with ERROR_SUCCESS.
  if (block->locks > 0) --block->locks;
  if (block->locks > 0) return TRUE;
  SetLastError(ERROR_SUCCESS);
  return FALSE;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
  std::lock_guard<std::mutex> guard(memory_lock);
  global_block* block = find_block(handle);
  if (!block) return handle;
  live_blocks.erase(block);
  std::free(block->bytes);
  delete block;
  return nullptr;
}

SIZE_T GlobalSize(HGLOBAL handle) {
  std::lock_guard<std::mutex> guard(memory_lock);
  global_block* block = find_block(handle);
  return block ? block->size : 0;
}

HANDLE HeapCreate(DWORD, SIZE_T, SIZE_T maximum) {
  private_heap* heap = new (std::nothrow) private_heap{maximum, 0, {}};
  if (!heap) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(memory_lock);
  try {
    live_heaps_set.insert(heap);
  } catch (const std::bad_alloc&) {
    delete heap;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return heap;
}

BOOL HeapDestroy(HANDLE handle) {
  std::lock_guard<std::mutex> guard(memory_lock);
  private_heap* heap = find_heap(handle);
  if (!heap) return FALSE;
  // Blocks still allocated from the heap are freed with it, so callers need not free each one
  // first.
  for (auto& [bytes, size] : heap->blocks) std::free(bytes);
  live_heaps_set.erase(heap);
  delete heap;
  return TRUE;
}

LPVOID HeapAlloc(HANDLE handle, DWORD flags, SIZE_T bytes) {
  std::lock_guard<std::mutex> guard(memory_lock);
  private_heap* heap = find_heap(handle);
  if (!heap) return nullptr;
  // The test is ordered so that nothing overflows. With maximum 100 and used 60, a request of 41
  // fails because 60 > 100 - 41 = 59, while 40 passes. A size above maximum is refused first, so
  // maximum - bytes never wraps.
  if (heap->maximum != 0 && (bytes > heap->maximum || heap->used > heap->maximum - bytes)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* data = allocate(bytes, flags & HEAP_ZERO_MEMORY);
  if (!data) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  try {
    heap->blocks.emplace(data, bytes);
  } catch (const std::bad_alloc&) {
    std::free(data);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  heap->used += bytes;
  return data;
}

BOOL HeapFree(HANDLE handle, DWORD, LPVOID block) {
  std::lock_guard<std::mutex> guard(memory_lock);
  private_heap* heap = find_heap(handle);
  if (!heap) return FALSE;
  // Only blocks in this heap's own map are accepted, so a pointer already freed or taken from
  // another heap fails with ERROR_INVALID_PARAMETER.
  auto it = heap->blocks.find(block);
  if (it == heap->blocks.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  heap->used -= it->second;
  std::free(it->first);
  heap->blocks.erase(it);
  return TRUE;
}

namespace quillon {

size_t live_global_blocks() {
  std::lock_guard<std::mutex> guard(memory_lock);
  return live_blocks.size();
}

size_t live_heaps() {
  std::lock_guard<std::mutex> guard(memory_lock);
  return live_heaps_set.size();
}

}  // namespace quillon
