/*
 * Produces camera files for the fetch tests from the image library's producers. A 160×120 RGB
 * pattern, varied by a seed, becomes a JPEG or TIFF picture, a sound, a picture with sound or a
 * movie, chosen by extension, and each result is returned as a byte string. WriteCameraFiles
 * numbers the kinds in order, uses that number as both file name and seed, writes each file into a
 * folder and returns the name-to-bytes map. CameraModels is a fixed table of each model's name,
 * family and kinds.
 */
#include "camera_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "exifkit.h"

namespace fetchtest {

namespace {

// Copies size bytes out of the locked block, then unlocks and frees it. The caller hands over
// ownership and must not touch the block afterwards.
std::string Take(ZqMem block, uint32_t size) {
    std::string s(static_cast<const char*>(ZqMemLock(block)), size);
    ZqMemUnlock(block);
    ZqMemFree(block);
    return s;
}

}  // namespace

const std::vector<CameraModel>& CameraModels() {
    // The static local is built once, on the first call, and the returned reference stays valid
    // for the rest of the run.
    static const std::vector<CameraModel> models = {
        {"ZM-1", 3, {"JPG", "TIF"}},
        {"ZM-2", 4, {"JPG", "TIF", "WAV", "KJA"}},
        {"ZM-50", 5, {"JPG", "TIF"}},
        {"ZM-70", 7, {"JPG", "TIF", "WAV", "KJA", "KTA", "AVI"}},
    };
    return models;
}

const CameraModel& ModelNamed(const std::string& name) {
    for (const CameraModel& m : CameraModels())
        if (name == m.name) return m;
    // An unknown name falls back to the last entry, the ZM-70, which keeps all six kinds.
    return CameraModels().back();
}

std::string MakeCameraFile(uint16_t family, const std::string& kind, int seed) {
    constexpr uint32_t w = 160, h = 120;
    // 160 × 120 pixels × 3 bytes = 57600 bytes.
    std::vector<uint8_t> rgb(w * h * 3);
    for (uint32_t i = 0; i < w * h; ++i) {
        // Truncated to 8 bits: pixel 60 with seed 1 gives 300 + 37 = 337, stored as 81. Red and
        // green depend on the seed, so files of one kind still differ.
        rgb[i * 3] = static_cast<uint8_t>(i * 5 + seed * 37);
        rgb[i * 3 + 1] = static_cast<uint8_t>((i / w) * 2 + seed * 11);
        rgb[i * 3 + 2] = static_cast<uint8_t>((i % w) * 3);
    }
    ZqMem block = nullptr;
    uint32_t size = 0;
    // EXPECT rather than ASSERT, so a failed producer is recorded and the function still returns
    // whatever bytes the block holds.
    auto picture = [&](uint16_t type, ZqMem* out, uint32_t* outSize) {
        EXPECT_EQ(ExkMakeCameraPicture(family, type, rgb.data(), w, h, nullptr, out, outSize), 0);
    };
    if (kind == "JPG" || kind == "TIF") {
        // Picture type 1 is used for JPG and 2 for TIF, matching the picture type passed for KJA
        // and KTA below.
        picture(kind == "JPG" ? 1 : 2, &block, &size);
    } else if (kind == "WAV") {
        EXPECT_EQ(ExkMakeCameraSound(family, 300, &block, &size), 0);
    } else if (kind == "KJA" || kind == "KTA") {
        ZqMem p = nullptr, s = nullptr;
        uint32_t ps = 0, ss = 0;
        picture(kind == "KJA" ? 1 : 2, &p, &ps);
        // The sound parameter depends on the seed: seed 3 gives 230.
        EXPECT_EQ(ExkMakeCameraSound(family, 200 + 10 * static_cast<uint32_t>(seed), &s, &ss), 0);
        EXPECT_EQ(ExkMakePictureWithSound(p, ps, s, ss, &block, &size), 0);
        // The two parts are freed here after the combined file is made, since they stay owned by
        // this function.
        ZqMemFree(p);
        ZqMemFree(s);
    } else {
        EXPECT_EQ(ExkMakeCameraMovie(rgb.data(), w, h, 3, &block, &size), 0);
    }
    return Take(block, size);
}

std::map<std::string, std::string> WriteCameraFiles(uint16_t family, const std::vector<std::string>& kinds,
                                                    const std::string& dir) {
    std::map<std::string, std::string> files;
    // n counts from 1 and serves both as the number in the file name and as the seed.
    int n = 0;
    for (const std::string& kind : kinds) {
        char name[16];
        // The third kind "WAV" becomes PIC00003.WAV. The 16-byte buffer fits a three-letter
        // extension plus the NUL, and snprintf truncates anything longer.
        std::snprintf(name, sizeof name, "PIC%05d.%s", ++n, kind.c_str());
        files[name] = MakeCameraFile(family, kind, n);
        // The temporary stream flushes and closes at the end of this statement, so the file is
        // complete before the next one is made.
        std::ofstream(dir + "/" + name, std::ios::binary) << files[name];
    }
    return files;
}

}  // namespace fetchtest
