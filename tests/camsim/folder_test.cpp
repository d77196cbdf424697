// A camera filled from a folder: which files it takes and how it names
// them, both memories, thumbnails made from the pictures, and --persist
// (changes written back) against the default (the folder is never touched).

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "camera_fixture.h"
#include "exifkit.h"

namespace zq::camsim::testing {
namespace {

namespace fs = std::filesystem;

// Owns a fresh folder made by mkdtemp and deletes it with everything below it on destruction;
// remove_all reports through an error code, so a failed cleanup never throws from the destructor.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp replaces the six X characters in place, so the template has to be a writable
        // array and not a string literal.
        char tmpl[] = "/tmp/camsim-folder-XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    void Put(const std::string& name, const Bytes& data) const {
        // Creates any folders named in the relative name first, such as "card" for "card/two.jpg";
        // for a plain name the parent is the folder itself, which already exists.
        fs::create_directories(fs::path(path_ / fs::path(name)).parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement; an
        // empty Bytes leaves a file of length zero.
        std::ofstream(path_ + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                                  std::streamsize(data.size()));
    }
    // Every file below the folder with its contents and write permission.
    std::map<std::string, std::pair<Bytes, bool>> Snapshot() const {
        std::map<std::string, std::pair<Bytes, bool>> out;
        // Walks every level, so files in subfolders are keyed as "card/two.jpg" and the like;
        // folders themselves are skipped.
        for (const auto& e : fs::recursive_directory_iterator(path_)) {
            if (!e.is_regular_file()) continue;
            std::ifstream in(e.path(), std::ios::binary);
            Bytes b((std::istreambuf_iterator<char>(in)), {});
            // Keys are relative to the folder, so two equal snapshots mean no file was added,
            // removed or changed, and no owner write bit was flipped.
            out[fs::relative(e.path(), path_).string()] = {
                b, (e.status().permissions() & fs::perms::owner_write) != fs::perms::none};
        }
        return out;
    }

private:
    std::string path_;
};

// Makes a real picture of the given family from a 64 by 48 RGB pattern through exifkit, so the
// camera has image data it can take a thumbnail from.
Bytes Jpeg(uint16_t family) {
    Bytes rgb(64 * 48 * 3);
    // i * 13 wraps in uint8_t, so the pattern repeats but is never flat.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 13);
    ZqMem block = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(ExkMakeCameraPicture(family, 1, rgb.data(), 64, 48, nullptr, &block, &size), 0);
    // The block is locked once for the begin pointer and once for the end pointer, which is why
    // two unlocks come before the free.
    Bytes out(static_cast<const uint8_t*>(ZqMemLock(block)), static_cast<const uint8_t*>(ZqMemLock(block)) + size);
    ZqMemUnlock(block);
    ZqMemUnlock(block);
    ZqMemFree(block);
    return out;
}

TEST(FolderTest, TakesTheCamerasKindsAndNamesThemIn83Form) {
    TempFolder dir;
    dir.Put("b_pic.jpg", Jpeg(7));
    dir.Put("a.WAV", Bytes(100, 1));
    dir.Put("a_name_too_long.jpeg", Bytes(50, 2));
    dir.Put("notes.txt", Bytes(10, 3));
    dir.Put("empty.jpg", {});
    dir.Put("movie.avi", Bytes(70, 4));
    fs::permissions(dir.path() + "/movie.avi", fs::perms::owner_write, fs::perm_options::remove);
    CameraOptions o = Options(Model::ZM70);
    o.filesDir = dir.path();
    std::string error;
    auto camera = Camera::Create(o, &error);
    ASSERT_TRUE(camera) << error;
    const auto files = camera->Files(0);
    // Six files go in but only four are listed: notes.txt and empty.jpg are left out.
    ASSERT_EQ(files.size(), 4u);
    // The order follows the folder names sorted: a.WAV, a_name_too_long.jpeg, b_pic.jpg,
    // movie.avi. The names are upper-cased, and the one whose stem and extension are too long for
    // 8.3 gets the made-up name ZQX00001.JPG.
    EXPECT_EQ(files[0].name, "A.WAV");
    EXPECT_EQ(files[1].name, "ZQX00001.JPG");
    EXPECT_EQ(files[2].name, "B_PIC.JPG");
    EXPECT_EQ(files[3].name, "MOVIE.AVI");
    // movie.avi lost its owner write bit above and comes back protected; b_pic.jpg kept it and
    // does not.
    EXPECT_TRUE(files[3].protect);
    EXPECT_FALSE(files[2].protect);
    // With no subfolders, every file goes to memory 0 and memory 1 stays empty.
    EXPECT_EQ(camera->Files(1).size(), 0u);
    // A real picture gets a thumbnail, data that is no picture none.
    EXPECT_FALSE(camera->ThumbnailData(0, 3).empty());
    EXPECT_TRUE(camera->ThumbnailData(0, 2).empty());
}

TEST(FolderTest, SubfoldersFillTheInternalMemoryAndTheCard) {
    TempFolder dir;
    dir.Put("internal/one.jpg", Jpeg(5));
    dir.Put("card/two.jpg", Jpeg(5));
    dir.Put("card/three.jpg", Jpeg(5));
    CameraOptions o = Options(Model::ZM50);
    o.filesDir = dir.path();
    CameraOnLine line(o);
    line.Open();
    // The same query answers 1 before the 0x50 command and 2 after it, matching the one file under
    // internal and the two under card.
    EXPECT_EQ(line.Exchange(0x51, {0x00, 0x01}, 4).data, (Bytes{0, 0, 1, 0}));
    EXPECT_EQ(line.Exchange(0x50, {0x00, 1}, 2).data, (Bytes{0, 0}));
    EXPECT_EQ(line.Exchange(0x51, {0x00, 0x01}, 4).data, (Bytes{0, 0, 2, 0}));
    // Item 1 is THREE.JPG because "three" sorts before "two". Its name comes back after two zero
    // bytes, padded with spaces to eight characters before the dot.
    EXPECT_EQ(line.Exchange(0x95, {0x00, 1, 0}, 14).data, Cat({0, 0}, Bytes{'T', 'H', 'R', 'E', 'E', ' ', ' ', ' ', '.', 'J', 'P', 'G'}));
}

TEST(FolderTest, AFamilyPicturesThumbnailIsItsExifThumbnail) {
    TempFolder dir;
    dir.Put("pic.jpg", Jpeg(7));
    CameraOptions o = Options(Model::ZM70);
    o.filesDir = dir.path();
    std::string error;
    auto camera = Camera::Create(o, &error);
    ASSERT_TRUE(camera) << error;
    ExkImageRecord record{};
    uint16_t format = 0;
    // exifkit reads the file back, and the thumbnail it finds inside is the expected answer.
    ASSERT_EQ(ExkReadImageFile((dir.path() + "/pic.jpg").c_str(), &record, &format, nullptr, 0), 0);
    ASSERT_NE(record.thumbnail, nullptr);
    const auto* p = static_cast<const uint8_t*>(ZqMemLock(record.thumbnail));
    const Bytes exif(p, p + ZqMemSize(record.thumbnail));
    ZqMemUnlock(record.thumbnail);
    // Both blocks from the record are freed once the thumbnail bytes have been copied out.
    ZqMemFree(record.thumbnail);
    ZqMemFree(record.image);
    // The camera hands over those exact bytes and does not make a thumbnail of its own.
    EXPECT_EQ(camera->ThumbnailData(0, 1), exif);
}

class PersistTest : public ::testing::TestWithParam<bool> {};

TEST_P(PersistTest, WritesChangesBackOnlyWhenAsked) {
    // false checks that the folder is left as it was; true checks that each change reaches the
    // disk.
    const bool persist = GetParam();
    TempFolder dir;
    dir.Put("first.jpg", Jpeg(4));
    dir.Put("second.jpg", Jpeg(4));
    dir.Put("readme.txt", Bytes(5, 'x'));
    // Taken before any camera exists, so it is the folder exactly as Put left it.
    const auto before = dir.Snapshot();
    CameraOptions o = Options(Model::ZM2);
    o.filesDir = dir.path();
    o.persist = persist;
    {
        // The scope ends the camera session before the second snapshot is taken.
        CameraOnLine line(o);
        line.Open();
        // Protect the second file, erase the first, send a new one.
        EXPECT_EQ(line.Exchange(0x50, {0x11, 2, 0, 1}, 2).data, (Bytes{0, 0}));
        EXPECT_EQ(line.Exchange(0x97, {}, 2).data, (Bytes{0, 0}));
        EXPECT_EQ(line.Exchange(0x93, {1, 0}, 4).data, (Bytes{0, 0, 1, 0}));
        const Bytes sent(2048, 0x77);
        // The size bytes are read low byte first, so {0, 8, 0, 0} is 2048, the length of sent.
        EXPECT_EQ(line.Exchange(0xA1, Cat(Bytes{'Z', 'Q', 'X', '0', '0', '0', '0', '0', '.', 'W', 'A', 'V'},
                                          {0, 8, 0, 0}),
                                4)
                      .data,
                  (Bytes{0, 0, 2, 0}));
        EXPECT_EQ(line.SendData(sent), 0);
        // Back at 2: one of the two pictures was erased and one file was sent.
        EXPECT_EQ(line.Exchange(0x51, {0x00, 0x01}, 4).data, (Bytes{0, 0, 2, 0}));
    }
    const auto after = dir.Snapshot();
    if (!persist) {
        EXPECT_EQ(after, before);
        return;
    }
    // The erased file is gone from disk, and the protected one has lost its owner write bit.
    EXPECT_EQ(after.count("first.jpg"), 0u);
    ASSERT_EQ(after.count("second.jpg"), 1u);
    EXPECT_FALSE(after.at("second.jpg").second);
    // The sent file is stored as ZQX00001.WAV, not under the ZQX00000.WAV name it was sent with.
    ASSERT_EQ(after.count("ZQX00001.WAV"), 1u);
    EXPECT_EQ(after.at("ZQX00001.WAV").first, Bytes(2048, 0x77));
    EXPECT_EQ(after.count("readme.txt"), 1u);
    EXPECT_EQ(after.size(), 3u);  // no temporary file left behind
}

// ::testing::Bool() runs the test once with persist false and once with true.
INSTANTIATE_TEST_SUITE_P(Modes, PersistTest, ::testing::Bool());

}  // namespace
}  // namespace zq::camsim::testing
