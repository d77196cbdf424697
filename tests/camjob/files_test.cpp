/*
 * Checks how file type codes are derived from bare names and from full paths, and how StoredWhole
 * judges a file on disk against the bytes that were meant to be stored. In StoredWhole's table,
 * every byte matches, and so does a copy missing only trailing zero bytes; any other difference,
 * or a missing file, fails with an error text.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "camjob/files.h"

namespace zq::camjob {
namespace {
namespace fs = std::filesystem;

// Lookup by name and by path can differ: "a.jpeg" and "x.TIFF" give 0 from the name but 1 and 2
// from the path. The "dir.d" folder means a dot in a folder name is not read as the extension.
TEST(Files, TypesFromNames) {
    struct Case {
        const char* name;
        uint16_t fromName, fromPath;
    } cases[] = {
        {"A.JPG", 1, 1}, {"a.jpeg", 0, 1}, {"B.tif", 2, 2}, {"x.TIFF", 0, 2}, {"S.wav", 3, 3},
        {"P.KJA", 4, 4}, {"P.kta", 5, 5},  {"M.AVI", 6, 6},  {"noext", 0, 0}, {"t.txt", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileTypeFromName(c.name), c.fromName) << c.name;
        EXPECT_EQ(FileTypeFromPath(std::string("/some/dir.d/") + c.name), c.fromPath) << c.name;
    }
    EXPECT_STREQ(FileTypeText(4), "JPEG+sound");
    EXPECT_STREQ(FileTypeExtension(9), "JPG");
}

// Whatever storing kept must be every byte, or every byte but zero padding.
TEST(Files, StoredWholeAllowsOnlyZeroPadding) {
    // The process id in the name keeps concurrent runs from writing the same file.
    const fs::path p = fs::temp_directory_path() / ("camjob-whole-" + std::to_string(getpid()));
    std::string data = "RIFFdata";
    // Padding to 1024 with zero bytes makes "padding cut" a legal shortening: only "RIFFdata" is
    // stored, and the rest of the given bytes are zeros.
    data.resize(1024, '\0');
    struct Case {
        const char* name;
        std::string stored;
        std::string given;
        bool whole;
    } cases[] = {
        {"every byte", data, data, true},
        {"padding cut", "RIFFdata", data, true},
        {"content cut", "RIFF", data, false},
        {"nothing", "", data, false},
        {"longer", data + "x", data, false},
        {"non-zero tail cut", "RIFFdat", "RIFFdata", false},
    };
    for (const Case& c : cases) {
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // StoredWhole reads them.
        std::ofstream(p, std::ios::binary) << c.stored;
        std::string error;
        EXPECT_EQ(StoredWhole(p.string(), c.given.data(), c.given.size(), &error), c.whole) << c.name;
        // The error text is filled exactly when the answer is false, and left empty when it is
        // true.
        EXPECT_EQ(error.empty(), c.whole) << c.name;
    }
    fs::remove(p);
    std::string error;
    // The file was just removed, so a missing file counts as not whole.
    EXPECT_FALSE(StoredWhole(p.string(), data.data(), data.size(), &error));
}

}  // namespace
}  // namespace zq::camjob
