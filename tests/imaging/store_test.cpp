// Storing what the camera sent (ordinals 41 and 34): names chosen without
// replacing anything, padding removed, pairs split, nothing partial left
// under a final name.
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "exifkit.h"
#include "imaging_fixture.h"

namespace zq::imaging::test {
namespace {

// Rounds the size up to the next multiple of 1024 with zero bytes, for example 1500 to 2048, as a
// transfer pads a file to whole blocks. A size of 2048 or 0 is left as it is.
Bytes Padded(Bytes b) {
    b.resize((b.size() + 1023) / 1024 * 1024, 0);
    return b;
}

// Each helper copies the bytes into a block, makes one library call and frees the block, so tests
// deal only in Bytes and file names.
class StoreTest : public ImagingTest {
protected:
    // The name buffers start filled with 'x' rather than zeros. An empty or exact name seen
    // afterwards must therefore have been written by the library itself, and cannot be a leftover
    // zero buffer. Null picture or sound pointers mean the caller does not want that name.
    uint16_t Store(const Bytes& data, std::string* picture = nullptr, std::string* sound = nullptr) {
        ZqMem block = ToBlock(data);
        char first[260], second[260];
        std::memset(first, 'x', sizeof first);
        std::memset(second, 'x', sizeof second);
        uint16_t status =
            ExkStoreInFolder(block, static_cast<uint32_t>(data.size()), folder_.path().c_str(), first, second);
        ZqMemFree(block);
        if (picture) *picture = first;
        if (sound) *sound = second;
        return status;
    }
    // Stores under a path the caller chose rather than one the library picks.
    uint16_t StoreAs(const Bytes& data, const std::string& path) {
        ZqMem block = ToBlock(data);
        uint16_t status = ExkStoreAsPath(block, static_cast<uint32_t>(data.size()), path.c_str());
        ZqMemFree(block);
        return status;
    }
};

// ZQIM0001.JPG is already taken, so the padded JPEG goes to 0002 and is stored as the exact
// unpadded bytes, while 0001 is left untouched. An unpadded store then takes 0003. The exact
// listing shows that no temporary file is left over.
TEST_F(StoreTest, PictureGetsTheFirstFreeNameWithoutItsPadding) {
    Bytes jpeg = FamilyJpeg(4, 320, 240);
    WriteFile(folder_ / "ZQIM0001.JPG", {'o', 'l', 'd'});
    std::string picture, sound;
    ASSERT_EQ(Store(Padded(jpeg), &picture, &sound), 0);
    EXPECT_EQ(picture, "ZQIM0002.JPG");
    EXPECT_EQ(sound, "");
    EXPECT_EQ(ReadFile(folder_ / "ZQIM0002.JPG"), jpeg);
    EXPECT_EQ(ReadFile(folder_ / "ZQIM0001.JPG"), (Bytes{'o', 'l', 'd'}));
    ASSERT_EQ(Store(jpeg, &picture), 0);
    EXPECT_EQ(picture, "ZQIM0003.JPG");
    EXPECT_EQ(ListFolder(folder_.path()), (std::vector<std::string>{"ZQIM0001.JPG", "ZQIM0002.JPG", "ZQIM0003.JPG"}))
        << "no temporary file left behind";
}

// A fresh TempFolder per case restarts the numbering. A JPEG begins with 0xFF, so the JPEG case
// gets a family 4 sound and the TIFF case a family 7 one, matching the family each picture was
// made with.
TEST_F(StoreTest, PictureWithSoundIsSplitIntoALinkedPair) {
    struct Case {
        const char* name;
        Bytes picture;
        const char* pictureName;
    };
    std::vector<Case> cases = {{"kja", FamilyJpeg(4, 160, 120), "ZQIM0002.JPG"},
                               {"kta", FamilyTiff(7, 64, 48), "ZQIM0002.TIF"}};
    for (const Case& c : cases) {
        TempFolder folder;
        Bytes voice = FamilySound(c.picture[0] == 0xFF ? 4 : 7);
        // A sound of number 1 is already there, so the pair moves on to 2.
        WriteFile(folder / "ZQIM0001.WAV", {'o', 'l', 'd'});
        // Padding comes after the whole pair, so it belongs to neither the picture nor the sound.
        Bytes pair = Padded(PictureWithSound(c.picture, voice));
        ZqMem block = ToBlock(pair);
        char picture[260], sound[260];
        ASSERT_EQ(ExkStoreInFolder(block, static_cast<uint32_t>(pair.size()), folder.path().c_str(), picture, sound),
                  0)
            << c.name;
        ZqMemFree(block);
        EXPECT_STREQ(picture, c.pictureName) << c.name;
        EXPECT_STREQ(sound, "ZQIM0002.WAV") << c.name;
        EXPECT_EQ(ReadFile(folder / "ZQIM0002.WAV"), voice) << c.name;
        char related[260];
        // The stored picture must name its sound file, so the pair stays linked after the split.
        ASSERT_EQ(ExkGetSoundFileName((folder / c.pictureName).c_str(), related), 0) << c.name;
        EXPECT_STREQ(related, "ZQIM0002.WAV") << c.name;
        uint16_t format = 0, variant = 0;
        uint32_t extra = 0;
        // The picture cut out of the pair must still be recognised as a picture file on its own.
        EXPECT_EQ(ExkIdentifyFile((folder / c.pictureName).c_str(), &format, &extra, &variant), 0) << c.name;
    }
}

TEST_F(StoreTest, WhatItDoesNotStoreIsLeftToTheCaller) {
    Bytes brokenPair = PictureWithSound(FamilyJpeg(4, 64, 48), FamilySound(4));
    brokenPair[12] ^= 0x01;  // picture length no longer matches the offsets
    // Each input must be refused, with both names set to empty: a sound alone, a movie, 2048
    // filler bytes, the broken pair and a PNG. The folder must stay empty.
    for (const Bytes& data : {FamilySound(4), FamilyMovie(), Bytes(2048, 0x33), brokenPair, Png(8, 8)}) {
        std::string picture = "?", sound = "?";
        EXPECT_EQ(Store(data, &picture, &sound), EXK_STORE_NOT_STORED);
        EXPECT_EQ(picture, "");
        EXPECT_EQ(sound, "");
    }
    EXPECT_TRUE(ListFolder(folder_.path()).empty());
}

// A missing folder and a path that is a regular file both give NO_FOLDER. A size one past the
// data, a zero size, a null block and a null or empty folder give BAD_ARGUMENT. The null name
// pointers are accepted, and only "file" remains afterwards.
TEST_F(StoreTest, StoreInFolderReportsBadArgumentsAndFolders) {
    Bytes jpeg = FamilyJpeg(4, 64, 48);
    ZqMem block = ToBlock(jpeg);
    uint32_t size = static_cast<uint32_t>(jpeg.size());
    WriteFile(folder_ / "file", {'x'});
    EXPECT_EQ(ExkStoreInFolder(block, size, (folder_ / "absent").c_str(), nullptr, nullptr), EXK_STORE_NO_FOLDER);
    EXPECT_EQ(ExkStoreInFolder(block, size, (folder_ / "file").c_str(), nullptr, nullptr), EXK_STORE_NO_FOLDER);
    EXPECT_EQ(ExkStoreInFolder(block, size + 1, folder_.path().c_str(), nullptr, nullptr), EXK_STORE_BAD_ARGUMENT);
    EXPECT_EQ(ExkStoreInFolder(block, 0, folder_.path().c_str(), nullptr, nullptr), EXK_STORE_BAD_ARGUMENT);
    EXPECT_EQ(ExkStoreInFolder(nullptr, size, folder_.path().c_str(), nullptr, nullptr), EXK_STORE_BAD_ARGUMENT);
    EXPECT_EQ(ExkStoreInFolder(block, size, nullptr, nullptr, nullptr), EXK_STORE_BAD_ARGUMENT);
    EXPECT_EQ(ExkStoreInFolder(block, size, "", nullptr, nullptr), EXK_STORE_BAD_ARGUMENT);
    ZqMemFree(block);
    EXPECT_EQ(ListFolder(folder_.path()), std::vector<std::string>{"file"});
}

// The first store drops the zeros after the RIFF size. Two more stores under the same name get
// "-1" and "-2" put before the extension, and a name without an extension gets the suffix at its
// end. Files already there keep their contents.
TEST_F(StoreTest, StoreAsPathNeverReplacesAFile) {
    Bytes voice = FamilySound(4);
    ASSERT_EQ(StoreAs(Padded(voice), folder_ / "ZQX00001.WAV"), 0);
    EXPECT_EQ(ReadFile(folder_ / "ZQX00001.WAV"), voice) << "padding removed after the RIFF size";
    ASSERT_EQ(StoreAs(voice, folder_ / "ZQX00001.WAV"), 0);
    ASSERT_EQ(StoreAs(voice, folder_ / "ZQX00001.WAV"), 0);
    WriteFile(folder_ / "noext", {'1'});
    ASSERT_EQ(StoreAs({'2'}, folder_ / "noext"), 0);
    EXPECT_EQ(ListFolder(folder_.path()),
              (std::vector<std::string>{"ZQX00001-1.WAV", "ZQX00001-2.WAV", "ZQX00001.WAV", "noext", "noext-1"}));
    EXPECT_EQ(ReadFile(folder_ / "noext"), Bytes{'1'});
}

// Only padding the library has recognised is ever cut: whatever does not
// parse, or carries more than zeros after its content, is kept byte for byte.
TEST_F(StoreTest, StoreAsPathKeepsEveryByteOfWhatItCannotTrimSafely) {
    // Writes a value little-endian into bytes 4 to 7, the RIFF size field. For example, 0x7FFFFFF0
    // becomes F0 FF FF 7F, a size far beyond the file.
    auto withSizeField = [](Bytes b, uint32_t value) {
        b[4] = static_cast<uint8_t>(value);
        b[5] = static_cast<uint8_t>(value >> 8);
        b[6] = static_cast<uint8_t>(value >> 16);
        b[7] = static_cast<uint8_t>(value >> 24);
        return b;
    };
    auto damagedChunk = [](Bytes b) {
        b[16] = 0xFF;  // the first chunk's length now runs past the RIFF end
        b[17] = 0xFF;
        return b;
    };
    // The last byte is made nonzero, so the tail is no longer all zeros. When the content is
    // already a multiple of 1024 long, Padded adds nothing and the content's own last byte is the
    // one replaced.
    auto trailing = [](Bytes b) {
        Bytes p = Padded(b);
        p.back() = 0x5A;
        return p;
    };
    const Bytes sound = FamilySound(7), movie = FamilyMovie();
    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {
        {"WAV size field beyond the file", Padded(withSizeField(sound, 0x7FFFFFF0))},
        {"AVI size field beyond the file", Padded(withSizeField(movie, 0x7FFFFFF0))},
        {"WAV with a damaged chunk", Padded(damagedChunk(sound))},
        {"AVI with a damaged chunk", Padded(damagedChunk(movie))},
        {"WAV followed by more than padding", trailing(sound)},
        {"JPEG followed by more than padding", trailing(FamilyJpeg(7, 64, 48))},
    };
    // Each case gets its own name, F1.BIN to F6.BIN, so no suffix is added. The file read back
    // must equal the input, padding included.
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "F" + std::to_string(++n) + ".BIN";
        ASSERT_EQ(StoreAs(c.data, folder_ / name), 0) << c.name;
        EXPECT_EQ(ReadFile(folder_ / name), c.data) << c.name;
    }
}

// The mask is changed only around the store call and restored before any assertion, so a failure
// cannot leave it changed for later tests. The expected mode for 022 is 0644, and for 077 it is
// 0600.
TEST_F(StoreTest, StoredFilesFollowTheUsersFileCreationMask) {
    for (mode_t mask : {mode_t{022}, mode_t{077}}) {
        mode_t old = ::umask(mask);
        std::string name = "M" + std::to_string(mask) + ".WAV";
        uint16_t status = StoreAs(FamilySound(4), folder_ / name);
        ::umask(old);
        ASSERT_EQ(status, 0);
        struct stat st{};
        ASSERT_EQ(::stat((folder_ / name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask) << "umask " << mask;
    }
}

// A ".." component, a trailing "/", a bare "/.." or "/." are all refused even inside the test
// folder. A missing folder on the way gives NO_FOLDER and an empty path gives BAD_ARGUMENT.
// Nothing may be written in either folder.
TEST_F(StoreTest, StoreAsPathRefusesPathsLeavingTheFolder) {
    std::string sub = folder_ / "sub";
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    struct Case {
        std::string path;
        uint16_t status;
    };
    std::vector<Case> cases = {{sub + "/../escape.jpg", EXK_STORE_PATH_REFUSED},
                               {sub + "/..", EXK_STORE_PATH_REFUSED},
                               {sub + "/", EXK_STORE_PATH_REFUSED},
                               {sub + "/.", EXK_STORE_PATH_REFUSED},
                               {sub + "/absent/x.jpg", EXK_STORE_NO_FOLDER},
                               {"", EXK_STORE_BAD_ARGUMENT}};
    for (const Case& c : cases) EXPECT_EQ(StoreAs({'d'}, c.path), c.status) << c.path;
    EXPECT_EQ(ListFolder(folder_.path()), std::vector<std::string>{"sub"});
    EXPECT_TRUE(ListFolder(sub).empty());
}

// A.BIN and A-1.BIN to A-9999.BIN are all created, 10000 names in all. Storing to A.BIN must then
// report that no name is free and leave A.BIN's content as it was.
TEST_F(StoreTest, AllNamesTakenIsReported) {
    WriteFile(folder_ / "A.BIN", {'0'});
    for (int n = 1; n <= 9999; ++n) {
        int fd = open((folder_ / ("A-" + std::to_string(n) + ".BIN")).c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    EXPECT_EQ(StoreAs({'x'}, folder_ / "A.BIN"), EXK_STORE_NAMES_EXHAUSTED);
    EXPECT_EQ(ReadFile(folder_ / "A.BIN"), Bytes{'0'});
}

// A copy that fails half-way (here: the process may write no more than 4000
// bytes per file, as on a full disk) leaves nothing under a final name.
TEST_F(StoreTest, FailedWriteLeavesNoFile) {
    // The JPEG must be over 8000 bytes, twice the 4000-byte limit, so the copy is sure to fail
    // partway through.
    Bytes jpeg = FamilyJpeg(4, 640, 480);
    ASSERT_GT(jpeg.size(), 8000u);
    // The file size limit and the ignored signal apply only to the forked child, so the test
    // process keeps writing normally.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // child.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4000, 4000};
        setrlimit(RLIMIT_FSIZE, &limit);
        ZqMem block = ToBlock(jpeg);
        uint16_t inFolder = ExkStoreInFolder(block, static_cast<uint32_t>(jpeg.size()), folder_.path().c_str(),
                                             nullptr, nullptr);
        uint16_t asPath = ExkStoreAsPath(block, static_cast<uint32_t>(jpeg.size()), (folder_ / "x.jpg").c_str());
        // _exit ends the child without running the test framework's exit handlers. Exit code 0
        // means both calls answered NO_SPACE.
        _exit(inFolder == EXK_STORE_NO_SPACE && asPath == EXK_STORE_NO_SPACE ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "both stores answer 16";
    // After the child ends, neither a final file nor a temporary one may be left in the folder.
    EXPECT_TRUE(ListFolder(folder_.path()).empty());
}

TEST_F(StoreTest, ReadOnlyFolderIsReported) {
    // Root is not held back by a folder's permission bits, so the test cannot fail the write that
    // way.
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders; run as a normal user to cover this";
    // 0500 allows listing and entering the folder but not creating files in it.
    ASSERT_EQ(chmod(folder_.path().c_str(), 0500), 0);
    EXPECT_EQ(Store(FamilyJpeg(4, 64, 48)), EXK_STORE_NOT_WRITABLE);
    EXPECT_EQ(StoreAs({'x'}, folder_ / "x"), EXK_STORE_NOT_WRITABLE);
    // Write permission is given back so the fixture can remove the folder afterwards.
    chmod(folder_.path().c_str(), 0700);
}

}  // namespace
}  // namespace zq::imaging::test
