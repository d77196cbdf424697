/*
 * Hands out zero-filled byte blocks behind opaque handles through a C interface, and records every
 * live handle in one set guarded by one mutex, so each call first checks that its handle is
 * registered. ZqMemAlloc registers a block, ZqMemLock returns its bytes and counts a lock,
 * ZqMemUnlock lowers that count, ZqMemReAlloc resizes the bytes under the same handle, and
 * ZqMemFree unregisters and releases the block.
 */
#include "platform/memblock.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

struct ZqMemBlock {
    unsigned char* data = nullptr;
    size_t size = 0;
    int locks = 0;
};

namespace {

// Every live block is registered, so a stale or foreign handle is refused
// instead of being dereferenced.
std::mutex g_mutex;
std::unordered_set<ZqMemBlock*>& Live() {
    // Created on first use and never destroyed, so calls made during static teardown still find
    // the set.
    static auto* live = new std::unordered_set<ZqMemBlock*>();
    return *live;
}

bool IsLive(ZqMem block) { return block != nullptr && Live().count(block) != 0; }

}  // namespace

extern "C" {

ZqMem ZqMemAlloc(size_t size) {
    // One spare byte so that a zero-sized block still has an address.
    auto* data = static_cast<unsigned char*>(std::calloc(size + 1, 1));
    if (data == nullptr) return nullptr;
    auto* block = new (std::nothrow) ZqMemBlock;
    if (block == nullptr) {
        std::free(data);
        return nullptr;
    }
    block->data = data;
    block->size = size;
    std::lock_guard<std::mutex> lock(g_mutex);
    Live().insert(block);
    return block;
}

void* ZqMemLock(ZqMem block) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!IsLive(block)) return nullptr;
    ++block->locks;
    return block->data;
}

int ZqMemUnlock(ZqMem block) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // An unknown handle and a block with no locks both give 0, the same as the last unlock.
    if (!IsLive(block) || block->locks == 0) return 0;
    --block->locks;
    return block->locks;
}

ZqMem ZqMemReAlloc(ZqMem block, size_t newSize) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!IsLive(block)) return nullptr;
    auto* data = static_cast<unsigned char*>(std::realloc(block->data, newSize + 1));
    if (data == nullptr) return nullptr;
    // Growing zero-fills from the old size through the spare byte: going from 4 to 10 bytes clears
    // 7 bytes starting at offset 4.
    if (newSize > block->size) std::memset(data + block->size, 0, newSize - block->size + 1);
    block->data = data;
    block->size = newSize;
    return block;
}

size_t ZqMemSize(ZqMem block) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return IsLive(block) ? block->size : 0;
}

ZqMem ZqMemFree(ZqMem block) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // An unknown handle is handed back unchanged, while a freed one gives null.
    if (!IsLive(block)) return block;
    Live().erase(block);
    std::free(block->data);
    delete block;
    return nullptr;
}

size_t ZqMemLiveCount(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return Live().size();
}

}  // extern "C"
