/*
 * Exercises the INI functions of zq::settings against a real file, each test in its own temporary
 * folder. The tests cover creating and rewriting the file, falling back to defaults, matching
 * names regardless of case, cutting values to 255 characters, keeping a hand-written file's layout
 * through a rewrite, deleting keys and sections, and refusing names or values that would break the
 * line format. The fixture reads back the raw bytes so the exact text written can be compared.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "settings/ini.h"

namespace fs = std::filesystem;
using namespace zq::settings;

namespace {

// Gives each test an empty folder named after the random seed and the test name, so tests never
// share a file; TearDown removes the folder again.
class IniTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("zq-ini-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears leftovers of an earlier run that stopped before TearDown, so tests that expect
        // the file to be absent start from nothing.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The folder must exist before the first write, since a write into a missing folder fails,
        // as RefusesBadNamesAndUnwritableFolders shows.
        path_ = (dir_ / "dcctrl.dat").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Binary mode keeps line endings as stored, so CRLF versus LF can be compared exactly.
    std::string Contents() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Writes text byte for byte, bypassing the INI functions, to produce a file as it might be
    // edited by hand.
    void WriteRaw(const std::string& text) const {
        std::ofstream out(path_, std::ios::binary);
        out << text;
    }

    fs::path dir_;
    std::string path_;
};

// Sections appear in the order of their first write, with keys below them in order, LF endings and
// no spaces around '='.
TEST_F(IniTest, FirstWriteCreatesTheFileWithNamesAsWritten) {
    EXPECT_FALSE(fs::exists(path_));
    ASSERT_TRUE(IniWriteString(path_, "DC Section", "DC Type", "ZM-2"));
    ASSERT_TRUE(IniWriteString(path_, "DC Section", "Speed", "9600"));
    ASSERT_TRUE(IniWriteString(path_, "DownLoadInfo", "LastDir", "/home/u/pics"));
    EXPECT_EQ(Contents(), "[DC Section]\nDC Type=ZM-2\nSpeed=9600\n[DownLoadInfo]\nLastDir=/home/u/pics\n");
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// The second write finds the existing section and key despite the different case, so only the
// value changes and the first spelling stays.
TEST_F(IniTest, NamesAreFoundWithoutRegardToCaseAndKeepTheirSpelling) {
    ASSERT_TRUE(IniWriteString(path_, "DC Section", "Port", "COM1"));
    ASSERT_TRUE(IniWriteString(path_, "dc section", "PORT", "USB"));
    EXPECT_EQ(IniReadString(path_, "Dc SeCtIoN", "port", "x"), "USB");
    EXPECT_EQ(Contents(), "[DC Section]\nPort=USB\n");
}

// Covers three fallbacks: no file at all, a file without the section, and a section without the
// key.
TEST_F(IniTest, MissingFileSectionOrKeyGivesTheDefault) {
    EXPECT_EQ(IniReadString(path_, "DC Section", "Speed", "115200"), "115200");
    EXPECT_EQ(IniReadInt(path_, "DC Section", "ThumbUpload", 7), 7);
    ASSERT_TRUE(IniWriteString(path_, "Other", "Speed", "9600"));
    EXPECT_EQ(IniReadString(path_, "DC Section", "Speed", "115200"), "115200");
    EXPECT_EQ(IniReadString(path_, "Other", "Port", "COM1"), "COM1");
}

// All 300 characters are written, but a read returns only the first 255; the cut also applies to a
// default returned for a missing key.
TEST_F(IniTest, ValuesComeBackCutTo255Characters) {
    const std::string longValue(300, 'a');
    ASSERT_TRUE(IniWriteString(path_, "S", "K", longValue));
    EXPECT_EQ(IniReadString(path_, "S", "K", ""), std::string(255, 'a'));
    EXPECT_EQ(IniReadString(path_, "S", "Missing", longValue).size(), 255u);
}

// Reading trims spaces around names and values and drops surrounding quotes. The int reader takes
// leading digits ("12abc" gives 12), and text with no digits gives 0, not the default. A rewrite
// turns CRLF into LF, keeps comments, blank lines, unparsed lines and spacing, replaces a value in
// place, and puts a new key after the section's last non-blank line.
TEST_F(IniTest, FileWrittenByHandIsReadAndKeptOnRewrite) {
    const std::string hand =
        "; written by hand\r\n"
        "[UpLoadInfo]\r\n"
        "LastDir = \"C:/My Pictures\" \r\n"
        "\r\n"
        "  [ DC Section ]  \r\n"
        "DC Type=zm-50\r\n"
        "ThumbUpload =  12abc\r\n"
        "not a key line\r\n"
        "\r\n"
        "[Send File Section]\r\n"
        "File1=/tmp/a.jpg\r\n";
    WriteRaw(hand);
    EXPECT_EQ(IniReadString(path_, "UpLoadInfo", "LastDir", ""), "C:/My Pictures");
    EXPECT_EQ(IniReadString(path_, "DC Section", "DC Type", ""), "zm-50");
    EXPECT_EQ(IniReadInt(path_, "DC Section", "ThumbUpload", 0), 12);
    EXPECT_EQ(IniReadInt(path_, "DC Section", "DC Type", 5), 0);

    ASSERT_TRUE(IniWriteString(path_, "DC Section", "Speed", "57600"));
    ASSERT_TRUE(IniWriteString(path_, "DC Section", "dc type", "ZM-70"));
    EXPECT_EQ(Contents(),
              "; written by hand\n"
              "[UpLoadInfo]\n"
              "LastDir = \"C:/My Pictures\" \n"
              "\n"
              "  [ DC Section ]  \n"
              "DC Type=ZM-70\n"
              "ThumbUpload =  12abc\n"
              "not a key line\n"
              "Speed=57600\n"
              "\n"
              "[Send File Section]\n"
              "File1=/tmp/a.jpg\n");
}

// Deletion matches names regardless of case, a deleted section takes its header and keys with it,
// and deleting something absent still reports success.
TEST_F(IniTest, DeleteSectionAndKey) {
    ASSERT_TRUE(IniWriteString(path_, "Send File Section", "File1", "a.jpg"));
    ASSERT_TRUE(IniWriteString(path_, "Send File Section", "File2", "b.jpg"));
    ASSERT_TRUE(IniWriteString(path_, "DC Section", "Port", "COM2"));
    ASSERT_TRUE(IniDeleteKey(path_, "send file section", "FILE1"));
    EXPECT_EQ(IniReadString(path_, "Send File Section", "File1", "-"), "-");
    EXPECT_EQ(IniReadString(path_, "Send File Section", "File2", "-"), "b.jpg");
    ASSERT_TRUE(IniDeleteSection(path_, "SEND FILE SECTION"));
    EXPECT_EQ(Contents(), "[DC Section]\nPort=COM2\n");
    EXPECT_TRUE(IniDeleteSection(path_, "Not There"));
    EXPECT_TRUE(IniDeleteKey(path_, "DC Section", "Not There"));
}

// Empty names, ']' in a section, '=' in a key and a line break in a value are each refused before
// the file is created. A missing folder makes the write fail rather than be created.
TEST_F(IniTest, RefusesBadNamesAndUnwritableFolders) {
    EXPECT_FALSE(IniWriteString(path_, "", "K", "v"));
    EXPECT_FALSE(IniWriteString(path_, "S", "", "v"));
    EXPECT_FALSE(IniWriteString(path_, "S]", "K", "v"));
    EXPECT_FALSE(IniWriteString(path_, "S", "K=1", "v"));
    EXPECT_FALSE(IniWriteString(path_, "S", "K", "two\nlines"));
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_FALSE(IniWriteString((dir_ / "missing" / "dcctrl.dat").string(), "S", "K", "v"));
}

}  // namespace
