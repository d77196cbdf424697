// Feeds arbitrary bytes to everything that reads a picture, a sound or a
// thumbnail: identification (exifkit 35, k4zconv 1 and 7, through a file),
// the camera check and adaptation, thumbnail conversion and decoding. Any
// crash, sanitizer report or leaked memory block is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "exifkit.h"
#include "k4zconv.h"

namespace {

// Built once per process by the static initialiser: a fresh private folder from mkdtemp, and one
// fixed file path inside it. Every input overwrites that same file. If the folder cannot be made,
// the fuzzer aborts, because none of the file-based readers could run.
std::string SamplePath() {
    static std::string path = [] {
        char folder[] = "/tmp/fuzz-imaging-XXXXXX";
        if (!mkdtemp(folder)) std::abort();
        return std::string(folder) + "/sample";
    }();
    return path;
}

// Copies the input into a block of exactly size bytes, so a read past the input's end leaves the
// block. For an empty input nothing is locked or copied, but the empty block is still returned and
// later freed.
ZqMem Block(const uint8_t* data, size_t size) {
    ZqMem block = ZqMemAlloc(size);
    if (size) {
        std::memcpy(ZqMemLock(block), data, size);
        ZqMemUnlock(block);
    }
    return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The number of live blocks before this input. Any block that a call below allocates and does
    // not release makes the count differ at the end.
    size_t before = ZqMemLiveCount();
    ZqMem block = Block(data, size);

    // Each listed model is checked in turn. The statuses are ignored: only a crash, a sanitizer
    // report or a leak counts.
    for (uint16_t model : {3, 4, 5, 7}) {
        uint16_t type = 0;
        ExkLoadInfo info;
        CheckXIFLoadableMem(block, static_cast<uint32_t>(size), model, &info, &type);
    }
    uint32_t value = 0, newSize = 0;
    ZqMem adapted = nullptr;
    // Adapted is freed only on status 0. On any other status the final count expects no block to
    // remain.
    if (ModifyXIFMem(0x30, block, static_cast<uint32_t>(size), &value, &adapted, &newSize) == 0) ZqMemFree(adapted);
    for (uint16_t family : {4, 5, 7}) {
        ZqMem dib = nullptr;
        if (ExkThumbnailToDib(family, block, &dib) == 0) ZqMemFree(dib);
    }
    ZqMem decoded = nullptr;
    if (ExkDecodeImage(block, &decoded) == 0) {
        ZqMem scaled = nullptr;
        if (ExkScaleImage(decoded, 4, &scaled) == 0) ZqMemFree(scaled);
        ZqMemFree(decoded);
    }

    std::string path = SamplePath();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        uint16_t format = 0, variant = 0, kind = 0;
        uint32_t extra = 0;
        ExkIdentifyFile(path.c_str(), &format, &extra, &variant);
        char name[260];
        ExkGetSoundFileName(path.c_str(), name);
        ExkImageRecord record;
        if (ExkReadImageFile(path.c_str(), &record, &format, nullptr, 0) == 0) {
            ZqMemFree(record.image);
            ZqMemFree(record.thumbnail);
        }
        K4zIdentifyFile(path.c_str(), &kind);
        K4zDecodeResult result;
        if (K4zDecodeFile(path.c_str(), &result, nullptr, nullptr) == 0) {
            ZqMemFree(result.image);
            ZqMemFree(result.preview);
        }
    }

    ZqMemFree(block);
    // A leaked block traps here, so it is reported like a crash.
    if (ZqMemLiveCount() != before) __builtin_trap();
    return 0;
}
