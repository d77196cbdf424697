#pragma once

#include <stddef.h>

#include "platform/export.h"

// Movable memory blocks: the carrier of file contents, thumbnails, lists,
// link records and sessions across every interface of the suite.
//
// A block is named by an opaque handle that stays the same for its whole
// life; its address is obtained with ZqMemLock and may change when the block
// is resized. Blocks are zero-filled when allocated and when grown.
// Ownership follows the interfaces: the side that fills a block allocates it,
// the side that receives it frees it.
//
// All functions accept a null or foreign handle and fail cleanly on it.
#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZqMemBlock* ZqMem;

// New zero-filled block of size bytes (0 is allowed). Null when out of memory.
ZQ_PLATFORM_API ZqMem ZqMemAlloc(size_t size);

// Address of the block's bytes; null for an invalid handle. Lock and unlock
// nest; the address stays valid until the block is resized or freed.
ZQ_PLATFORM_API void* ZqMemLock(ZqMem block);

// Returns nonzero while other locks remain, 0 when the last lock is gone or
// the handle is invalid.
ZQ_PLATFORM_API int ZqMemUnlock(ZqMem block);

// Resizes the block, keeping its contents up to the smaller size; new bytes
// are zero. Returns the same handle, or null (block unchanged) on failure.
ZQ_PLATFORM_API ZqMem ZqMemReAlloc(ZqMem block, size_t newSize);

// Size in bytes; 0 for an invalid handle.
ZQ_PLATFORM_API size_t ZqMemSize(ZqMem block);

// Frees the block. Returns null on success, the handle itself when it was
// not a valid block.
ZQ_PLATFORM_API ZqMem ZqMemFree(ZqMem block);

// Number of blocks alive in this process; tests use it to prove that every
// path frees what it allocated.
ZQ_PLATFORM_API size_t ZqMemLiveCount(void);

#ifdef __cplusplus
}
#endif
