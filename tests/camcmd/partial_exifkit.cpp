// An image library with only the check operation, standing in for exifkit
// beside a copy of the command module: it proves that the module loads the
// library from its own folder and copes with one that lacks a function.
// Data starting with 0x10 plays a library out of memory.

#include <cstdint>

#include "platform/memblock.h"

extern "C" __attribute__((visibility("default"))) uint16_t CheckXIFLoadableMem(ZqMem data, uint32_t, uint16_t,
                                                                               void*, uint16_t* detectedType) {
    const auto* p = static_cast<const uint8_t*>(ZqMemLock(data));
    const bool outOfMemory = p && p[0] == 0x10;
    ZqMemUnlock(data);
    if (outOfMemory) return 0x10;
    *detectedType = 1;
    return 0;
}
