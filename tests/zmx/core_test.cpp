/*
 * Exercises the zmx command-line tool without a real camera. Pure helpers for selections, progress
 * text, storing files, converting bitmaps and memo text are called directly, while whole commands
 * run through RunZmx against the fake camera. The ZmxCli fixture resets the fake's shared state
 * and gives it four JPEG files. It wires a CliEnv with string streams, a cancel flag, a fixed
 * clock and bindings that hand out the fake API and a store writing through StoreBytes. Tests read
 * back exit codes, stdout and stderr, written files, and the fake's call log and file list, which
 * persist across Run calls within one test.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "fake_camera.h"
#include "zmxcli/cli.h"
#include "zmxcli/memo_text.h"
#include "zmxcli/progress.h"
#include "zmxcli/selection.h"
#include "camjob/bitmap.h"
#include "camjob/files.h"

namespace fs = std::filesystem;
using namespace zq::zmxcli;
using namespace zq::camjob;

namespace {

// The name joins the process id, a tag and the current test's name, so concurrent processes and
// tests never share a folder. A leftover from an earlier run is removed first. current_test_info
// is only set inside a running test, so this must be called from one.
fs::path FreshDir(const std::string& tag) {
    fs::path d = fs::temp_directory_path() /
                 ("zmxcore-" + std::to_string(::getpid()) + "-" + tag + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

// Reads in binary mode, so comparisons see the exact stored bytes.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// directory_iterator gives no particular order, so the names are sorted before comparing.
std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> n;
    for (auto& e : fs::directory_iterator(dir)) n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
}

// ---- selections -----------------------------------------------------------

TEST(Selection, ParsesAndResolves) {
    // Each case parses the arguments, then resolves them against a file total. Results come out
    // ascending and without duplicates whatever the input order ("5,1,3-4" gives 1,3,4,5 and
    // "3","1-2","2" gives 1,2,3). Ranges include both ends, and "all" expands to 1..total, which
    // is empty for 0.
    struct Case {
        std::vector<std::string> args;
        uint32_t total;
        std::vector<uint16_t> want;
    } cases[] = {
        {{"all"}, 3, {1, 2, 3}},
        {{"all"}, 0, {}},
        {{"2"}, 3, {2}},
        {{"2-4"}, 5, {2, 3, 4}},
        {{"5,1,3-4"}, 5, {1, 3, 4, 5}},
        {{"3", "1-2", "2"}, 3, {1, 2, 3}},
        {{"1,all"}, 2, {1, 2}},
    };
    for (const Case& c : cases) {
        Selection sel;
        std::string error;
        ASSERT_TRUE(ParseSelection(c.args, &sel, &error)) << error;
        std::vector<uint16_t> got;
        ASSERT_TRUE(ResolveSelection(sel, c.total, &got, &error)) << error;
        EXPECT_EQ(got, c.want) << c.args[0];
    }
}

TEST(Selection, RefusesBadText) {
    // Refused: 0 (numbers start at 1), text, open or backwards ranges, an empty item between
    // commas, 65536 (above uint16_t), a double range, and an empty argument. An empty argument
    // list fails too; its error text is not checked.
    const char* bad[] = {"0", "x", "1-", "-3", "3-1", "1,,2", "65536", "1-2-3", ""};
    for (const char* b : bad) {
        Selection sel;
        std::string error;
        EXPECT_FALSE(ParseSelection({b}, &sel, &error)) << b;
        EXPECT_FALSE(error.empty());
    }
    Selection sel;
    std::string error;
    EXPECT_FALSE(ParseSelection({}, &sel, &error));
}

TEST(Selection, NamesTheMissingFile) {
    // Parsing accepts numbers beyond the total. Resolving names the lowest missing one: with 5
    // files, "2,7-9" names 7, and "4-9" names 6 even though 4 and 5 exist.
    Selection sel;
    std::string error;
    ASSERT_TRUE(ParseSelection({"2,7-9"}, &sel, &error));
    std::vector<uint16_t> got;
    EXPECT_FALSE(ResolveSelection(sel, 5, &got, &error));
    EXPECT_EQ(error, "file 7 does not exist (the memory holds 5 files)");
    ASSERT_TRUE(ParseSelection({"4-9"}, &sel, &error));
    EXPECT_FALSE(ResolveSelection(sel, 5, &got, &error));
    EXPECT_EQ(error, "file 6 does not exist (the memory holds 5 files)");
}

// ---- progress -------------------------------------------------------------

TEST(Progress, Texts) {
    // 51200 bytes is 50 KB shown with one decimal, and 11468.8 B/s divided by 1024 is 11.2 KB/s.
    // Durations are m:ss under an hour and h:mm:ss above (3725 s is 1:02:05). 4.4 s shows as 0:04,
    // and a negative value shows as 0:00.
    EXPECT_EQ(FormatBytes(512), "512 B");
    EXPECT_EQ(FormatBytes(51200), "50.0 KB");
    EXPECT_EQ(FormatBytes(3 * 1024 * 1024 / 2), "1.5 MB");
    EXPECT_EQ(FormatRate(11468.8), "11.2 KB/s");
    EXPECT_EQ(FormatDuration(4.4), "0:04");
    EXPECT_EQ(FormatDuration(750), "12:30");
    EXPECT_EQ(FormatDuration(3725), "1:02:05");
    EXPECT_EQ(FormatDuration(-1), "0:00");
}

TEST(Progress, LineShowsPercentRateAndTimeLeft) {
    // File 3 of 20 with 25600 of 51200 bytes after 2.0 s gives 50%. That is 12800 B/s, or 12.5
    // KB/s, and the remaining 25600 bytes take 2 s. The index is padded to the width of the total,
    // as in "[ 3/20]".
    ProgressSnapshot s{"DSC00003.JPG", 3, 20, 25600, 51200, 2.0};
    const std::string line = FormatProgressLine(s, 79);
    EXPECT_LE(line.size(), 79u);
    EXPECT_EQ(line.rfind("[ 3/20] DSC00003.JPG [", 0), 0u) << line;
    EXPECT_NE(line.find("]  50%  12.5 KB/s  0:02 left"), std::string::npos) << line;
    // Before a second has passed there is no rate to speak of; the bar
    // keeps its width all the same.
    s.elapsed = 0.2;
    const std::string early = FormatProgressLine(s, 79);
    EXPECT_EQ(early.find("KB/s"), std::string::npos);
    EXPECT_EQ(early.find(']'), line.find(']'));
    // A long name gives way to the bar on a narrow terminal.
    s.name = std::string(100, 'n');
    // Even a 100-character name must not push the line past the 50 columns given.
    EXPECT_LE(FormatProgressLine(s, 50).size(), 50u);
}

TEST(Progress, BarDrawsOnlyOnATerminal) {
    // The clock lambda reads now by reference, so setting now between calls stands for time
    // passing. With draw false nothing is written, yet bytes and seconds are still counted: 1000
    // bytes over 2 s. now is reset so the second pass starts from the same time.
    double now = 0;
    for (bool draw : {true, false}) {
        std::ostringstream out;
        ProgressBar bar(out, draw, 60, [&] { return now; });
        bar.Begin("A.JPG", 1, 1, 1000);
        now = 2;
        bar.Percent(50);
        bar.Percent(100);
        bar.End();
        EXPECT_EQ(bar.bytes(), 1000u);
        EXPECT_DOUBLE_EQ(bar.seconds(), 2.0);
        if (draw) {
            // Each redraw starts with a carriage return, so it overwrites the same terminal line.
            EXPECT_NE(out.str().find("\r[1/1] A.JPG"), std::string::npos);
            EXPECT_NE(out.str().find("100%"), std::string::npos);
        } else {
            EXPECT_EQ(out.str(), "");
        }
        now = 0;
    }
}

TEST(Progress, ElapsedLineForWorkReportedInSeconds) {
    // A long label is cut and ends in "..." so the line fits: 13 characters, plus 3 dots, plus the
    // 14 of "  0:05 elapsed" make 30.
    EXPECT_EQ(FormatElapsedLine("file 3", 65, 79), "file 3  1:05 elapsed");
    EXPECT_EQ(FormatElapsedLine("recording", 3725, 79), "recording  1:02:05 elapsed");
    EXPECT_EQ(FormatElapsedLine(std::string(100, 'n'), 5, 30), std::string(13, 'n') + "...  0:05 elapsed");
    // A percentage the camera does not know (0xFF) leaves the bar alone; a
    // timed line ignores shares and the other way round.
    double now = 0;
    std::ostringstream out;
    ProgressBar bar(out, true, 60, [&] { return now; });
    bar.Begin("file 1", 1, 1, 100);
    now = 1;
    bar.Percent(40);
    now = 2;
    bar.Percent(0xFF);
    bar.Seconds(7);
    // Only the text after the last carriage return is what the terminal shows, so the check looks
    // there.
    EXPECT_NE(out.str().substr(out.str().rfind('\r')).find("40%"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("elapsed"), std::string::npos);
    bar.End();
    bar.BeginTimed("file 2");
    bar.Seconds(7);
    now = 3;
    bar.Percent(50);
    EXPECT_EQ(out.str().substr(out.str().rfind('\r')), "\rfile 2  0:07 elapsed");
}

TEST(Progress, RunLineCountsTheWholeSelection) {
    double now = 0;
    std::ostringstream out;
    ProgressBar bar(out, true, 100, [&] { return now; });
    // The run total lets the line count bytes over the whole selection, not just the current file.
    // 1024 bytes of A.JPG plus half of 3072 make 2560, shown as 2.5 KB of 4.0 KB, while the
    // percentage stays per file.
    bar.SetRunTotal(4096);
    bar.Begin("A.JPG", 1, 2, 1024);
    now = 1;
    bar.Percent(100);
    bar.End();
    bar.Begin("B.JPG", 2, 2, 3072);
    now = 2;
    bar.Percent(50);
    // 2560 of 4096 bytes in 2 s: 1.2 KB/s, and the 1536 bytes left take 1.2 s.
    const std::string text = out.str();
    const std::string last = text.substr(text.rfind('\r') + 1);
    EXPECT_EQ(last.rfind("[2/2] 2.5 KB of 4.0 KB  B.JPG [", 0), 0u) << last;
    EXPECT_NE(last.find("]  50%  1.2 KB/s  0:01 left"), std::string::npos) << last;
}

// ---- storing --------------------------------------------------------------

TEST(Store, SafeNames) {
    // A leading dot, path separators and control bytes each become "_", so "../x/y.JPG" gives
    // "_._x_y.JPG". An empty name is built from the number padded to four digits, with an
    // extension chosen by the last argument: .WAV for 3 and .JPG for 0 here.
    EXPECT_EQ(SafeFileName("DSC00001.JPG", 1, 1), "DSC00001.JPG");
    EXPECT_EQ(SafeFileName("../x/y.JPG", 1, 1), "_._x_y.JPG");
    EXPECT_EQ(SafeFileName(".hidden", 1, 1), "_hidden");
    EXPECT_EQ(SafeFileName("A\x01" "B.WAV", 1, 3), "A_B.WAV");
    EXPECT_EQ(SafeFileName("", 7, 3), "FILE0007.WAV");
    EXPECT_EQ(SafeFileName("", 12, 0), "FILE0012.JPG");
}

TEST(Store, NeverOverwritesAndLeavesNoTemporaryFile) {
    // A taken name gets "-1" before the extension, or at the end when there is none, and FreeName
    // returns the name StoreBytes then uses. The listing holds exactly the four stored files, so
    // no temporary file remains. A missing target folder makes the store fail instead of being
    // created.
    fs::path d = FreshDir("store");
    std::string stored, error;
    ASSERT_TRUE(StoreBytes(d.string(), "A.JPG", "one", 3, &stored, &error)) << error;
    EXPECT_EQ(stored, "A.JPG");
    EXPECT_EQ(FreeName(d.string(), "A.JPG"), "A-1.JPG");
    ASSERT_TRUE(StoreBytes(d.string(), "A.JPG", "two", 3, &stored, &error));
    EXPECT_EQ(stored, "A-1.JPG");
    ASSERT_TRUE(StoreBytes(d.string(), "NOEXT", "x", 1, &stored, &error));
    ASSERT_TRUE(StoreBytes(d.string(), "NOEXT", "y", 1, &stored, &error));
    EXPECT_EQ(stored, "NOEXT-1");
    EXPECT_EQ(Names(d), (std::vector<std::string>{"A-1.JPG", "A.JPG", "NOEXT", "NOEXT-1"}));
    EXPECT_EQ(ReadFile(d / "A.JPG"), "one");
    EXPECT_EQ(ReadFile(d / "A-1.JPG"), "two");
    EXPECT_FALSE(StoreBytes((d / "missing").string(), "B.JPG", "x", 1, &stored, &error));
    fs::remove_all(d);
}

TEST(Store, SameFileAllowsForThePadding) {
    fs::path d = FreshDir("same");
    std::ofstream(d / "A.JPG") << std::string(1500, 'x');
    // A 1500-byte local file matches a camera size of 1500 or 2048, which is 1500 rounded up to
    // whole kilobytes. It does not match 1501 or 3072, and a missing file never matches.
    EXPECT_TRUE(SameFileThere(d.string(), "A.JPG", 1500));
    EXPECT_TRUE(SameFileThere(d.string(), "A.JPG", 2048));
    EXPECT_FALSE(SameFileThere(d.string(), "A.JPG", 3072));
    EXPECT_FALSE(SameFileThere(d.string(), "A.JPG", 1501));
    EXPECT_FALSE(SameFileThere(d.string(), "B.JPG", 1500));
    fs::remove_all(d);
}

TEST(Store, BitmapToPng) {
    // 3 x 2 pixels, 24 bits, bottom-up: rows of 9 bytes padded to 12.
    std::vector<uint8_t> dib(40 + 12 * 2, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&dib[at], &v, 4); };
    // These are fields of the 40-byte BITMAPINFOHEADER: header size, width 3, height 2, one plane
    // at offset 12 and 24 bits per pixel at offset 14. Compression and the other fields stay zero.
    put32(0, 40);
    put32(4, 3);
    put32(8, 2);
    dib[12] = 1;
    dib[14] = 24;
    const uint8_t bottom[9] = {255, 0, 0, 0, 255, 0, 0, 0, 255};  // BGR: blue, green, red
    const uint8_t top[9] = {0, 0, 0, 128, 128, 128, 255, 255, 255};
    std::memcpy(&dib[40], bottom, 9);
    // Bottom-up storage puts the bottom row first, so the top row starts one padded row later, at
    // 40 + 12 = 52.
    std::memcpy(&dib[52], top, 9);
    std::string png;
    ASSERT_TRUE(DibToPng(dib.data(), dib.size(), &png));

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
    // libpng's simplified API converts to 8-bit RGB, whatever the PNG was written as.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.height, 2u);
    // The PNG lists the top row first, and each pixel is reordered from BGR to RGB, so the stored
    // blue 255,0,0 reads back as 0,0,255.
    const std::vector<uint8_t> want = {0, 0, 0, 128, 128, 128, 255, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0};
    EXPECT_EQ(rgb, want);

    // 50 bytes hold only 10 of the 24 pixel bytes. After that, a 16-bit bitmap is refused.
    EXPECT_FALSE(DibToPng(dib.data(), 50, &png));  // rows cut off
    dib[14] = 16;
    EXPECT_FALSE(DibToPng(dib.data(), dib.size(), &png));
}

// ---- commands against the fake camera ---------------------------------------

uint16_t FakeStore(ZqMem data, uint32_t size, const char* path) {
    // Stands in for the image library's store call. It locks the buffer, stores it through
    // StoreBytes under the path's folder and file name, and unlocks. It returns 0 on success and
    // nonzero otherwise, and StoreBytes may pick a "-1" name rather than overwrite.
    const fs::path p(path);
    std::string stored, error;
    const void* bytes = ZqMemLock(data);
    const bool ok = StoreBytes(p.parent_path().string(), p.filename().string(), bytes, size, &stored, &error);
    ZqMemUnlock(data);
    return ok ? 0 : 40;
}

class ZmxCli : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake's state is shared by every test, so it is reset before anything else.
        fake::Reset();
        dir_ = FreshDir("cli");
        settings_ = (dir_ / "dcctrl.dat").string();
        env_.out = &out_;
        env_.err = &err_;
        env_.cancel = &cancel_;
        env_.settingsPath = [this] { return settings_; };
        // The bool argument is ignored, and binding always succeeds with the fake API.
        env_.bindZmx = [](bool, ZmxApi* api, std::string*) {
            *api = fake::Api();
            return true;
        };
        // Only StoreAsPath is set, so commands that store files go through FakeStore.
        env_.bindImages = [](ImageLibrary* lib, std::string*) {
            lib->StoreAsPath = FakeStore;
            return true;
        };
        // A clock fixed at 0 keeps rates and durations independent of real time.
        env_.clock = [] { return 0.0; };
        // Four files, DSC00001.JPG to DSC00004.JPG, hold 1000 * i bytes of one repeated letter and
        // the memo "memo i".
        for (int i = 1; i <= 4; ++i)
            fake::State().files.push_back({"DSC0000" + std::to_string(i) + ".JPG", std::string(1000 * i, char('a' + i)), "memo " + std::to_string(i), 0});
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Clears both streams, so each check sees only this command's output. It prepends a full
    // connection (ZM-70, COM1, 115200) so no settings file is needed; tests about defaults call
    // RunZmx directly.
    int Run(std::vector<std::string> args) {
        out_.str("");
        err_.str("");
        std::vector<std::string> all = {"--camera", "ZM-70", "--port", "COM1", "--speed", "115200"};
        all.insert(all.end(), args.begin(), args.end());
        return RunZmx(all, env_);
    }
    fs::path Out() const { return dir_ / "out"; }

    fs::path dir_;
    std::string settings_;
    std::ostringstream out_, err_;
    // A volatile sig_atomic_t, the kind a signal handler may set, and env_.cancel points at it.
    volatile std::sig_atomic_t cancel_ = 0;
    CliEnv env_;
};

// Builds strings with an exact count of multi-byte characters for the memo limits.
std::string Repeat(const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

TEST_F(ZmxCli, UsageErrorsExitWith2) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"get"}, "missing arguments"},
        {{"get", "1", "--bogus"}, "unknown option --bogus"},
        {{"get", "1", "-o"}, "option --output needs a value"},
        {{"get", "2-1"}, "runs backwards"},
        {{"protect", "1", "maybe"}, "give on or off"},
        {{"format"}, "add --yes"},
        {{"clock", "--set", "yesterday"}, "is not a date"},
        {{"ls", "--memory", "drawer"}, "--memory takes internal or card"},
        {{"memo", "1", std::string(257, 'm')}, "at most 256 characters of ASCII; this one has 257"},
        {{"memo", "1", "Caf\xC3("}, "is not UTF-8 text"},
        {{"memo", "1", Repeat("\xC3\xA9", 129)}, "holds at most 128 characters"},
        {{"memo", "1", Repeat("\xC3\xA9", 127) + "\xF0\x9F\x98\x80"}, "this one needs 129"},
        {{"ext", "ls", "DCIM"}, "contains '/'"},
        {{"rm", "all"}, "add --yes"},
        {{"format", "--yes"}, "say which with --memory"},
        {{"--port", "COM5x", "info"}, "is not a port"},
        {{"--port", "5", "info"}, "is not a port"},
        {{"--speed", "115200.5", "info"}, "is not a speed"},
        {{"--speed", "+9600", "info"}, "is not a speed"},
        {{"--settings", "/no/such/dcctrl.dat", "info"}, "does not exist"},
        {{"--settings", "/", "info"}, "is not a regular file"},
        {{"--port", "/dev/null", "info"}, "not a terminal device"},
        {{"--port", "/", "info"}, "is a folder"},
        {{"--port", "/etc/hostname", "info"}, "is a regular file"},
    };
    for (const Case& c : cases) {
        // Every case must end with kExitUsage and name its problem. Memo limits are 256 ASCII
        // characters, or 128 once any character is non-ASCII. A character outside the BMP counts
        // as two, so 127 "é" plus one emoji need 129.
        EXPECT_EQ(Run(c.args), kExitUsage) << c.args[0];
        EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
    }
    // The log is checked after all cases, so no usage error in any case may open the port.
    EXPECT_TRUE(std::find(fake::State().calls.begin(), fake::State().calls.end(), "open") ==
                fake::State().calls.end())
        << "no usage error may reach the camera";
}

TEST_F(ZmxCli, HelpForTheToolAndEveryCommand) {
    EXPECT_EQ(RunZmx({"--help"}, env_), kExitOk);
    EXPECT_NE(out_.str().find("Commands:"), std::string::npos);
    for (const char* cmd : {"info", "ls", "get", "put", "rm", "memo", "protect", "clock", "play", "record",
                            "format", "thumbs", "ext"}) {
        out_.str("");
        EXPECT_EQ(RunZmx({cmd, "--help"}, env_), kExitOk) << cmd;
        // Each command's help must begin with the usage prefix followed by the command's own name.
        // Running with no arguments at all is a usage error.
        EXPECT_EQ(out_.str().rfind(std::string("usage: zmx [connection options] ") + cmd, 0), 0u) << out_.str();
    }
    EXPECT_EQ(RunZmx({}, env_), kExitUsage);
}

TEST_F(ZmxCli, SettingsErrorsUseTheCheckMessages) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--camera", "ZM-9", "info"}, "Camera type specification error. Select from \nZM-1, ZM-2, ZM-50 and ZM-70."},
        {{"--speed", "12345", "info"}, "Transmission speed specification error."},
        {{"--port", "COM0", "info"}, "COM port specification error."},
        {{"--port", "/dev/no-such-device", "info"}, "no device /dev/no-such-device"},
    };
    for (const Case& c : cases) {
        // Settings errors exit like usage errors, with the check messages, embedded line break
        // included.
        EXPECT_EQ(Run(c.args), kExitUsage);
        EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
    }
}

TEST_F(ZmxCli, DefaultsComeFromTheSettingsFile) {
    // Here RunZmx is called directly, so the settings file supplies the camera, port and speed. An
    // unknown type gives the same check message. Rewriting the file truncates it, and lower-case
    // "zm-50" is then accepted.
    std::ofstream(settings_) << "[DC Section]\nDC Type=ZM-9\n";
    EXPECT_EQ(RunZmx({"info"}, env_), kExitUsage);
    EXPECT_NE(err_.str().find("Camera type specification error"), std::string::npos);
    std::ofstream(settings_) << "[DC Section]\nDC Type=zm-50\nPort=COM2\nSpeed=57600\n";
    fake::State().model = 5;
    EXPECT_EQ(RunZmx({"info"}, env_), kExitOk) << err_.str();
    EXPECT_NE(out_.str().find("model:     ZM-50\ntype code: 7\nidentity:  05 00 00 00\n"), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("capacity:  8388608\nfree:      1048576\n"), std::string::npos) << out_.str();
}

TEST_F(ZmxCli, GetCopiesEverySelectedFileUnderTheCameraNames) {
    std::ofstream((dir_ / "out").string() + "/../out-marker");  // the folder is created on demand
    ASSERT_EQ(Run({"get", "all", "-o", Out().string()}), kExitOk) << err_.str();
    // Every file keeps its camera name and its bytes.
    EXPECT_EQ(Names(Out()), (std::vector<std::string>{"DSC00001.JPG", "DSC00002.JPG", "DSC00003.JPG", "DSC00004.JPG"}));
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(ReadFile(Out() / ("DSC0000" + std::to_string(i) + ".JPG")), fake::State().files[i - 1].data);
    EXPECT_NE(out_.str().find("copied 4 of 4 files"), std::string::npos) << out_.str();

    // Again: nothing is overwritten; --new skips what is there.
    ASSERT_EQ(Run({"get", "1,2", "-o", Out().string()}), kExitOk);
    EXPECT_TRUE(fs::exists(Out() / "DSC00001-1.JPG"));
    EXPECT_TRUE(fs::exists(Out() / "DSC00002-1.JPG"));
    ASSERT_EQ(Run({"get", "all", "--new", "-o", Out().string()}), kExitOk);
    // The second run added DSC00001-1 and DSC00002-1, making 6 files. --new then skips all four
    // camera files, so the count stays 6.
    EXPECT_EQ(Names(Out()).size(), 6u);
    EXPECT_NE(out_.str().find("4 skipped"), std::string::npos) << out_.str();
    // The preplay mode of the ZM-2 and ZM-50 is not touched on a ZM-70.
    for (const std::string& call : fake::State().calls) EXPECT_EQ(call.find("preplay"), std::string::npos);
}

TEST_F(ZmxCli, EraseGoesHighestFirstOnlyWhenAllWereCopied) {
    // Erases go from the highest number down (4, 3, 1), so erasing one never renumbers a file
    // still to be erased. Both preplay calls come before the first erase.
    fake::State().model = 4;
    ASSERT_EQ(Run({"get", "1,3-4", "--erase", "-o", Out().string()}), kExitOk) << err_.str();
    std::vector<std::string> erases;
    for (const std::string& call : fake::State().calls)
        if (call.rfind("erase", 0) == 0 || call.rfind("preplay", 0) == 0) erases.push_back(call);
    EXPECT_EQ(erases, (std::vector<std::string>{"preplay 0", "preplay 1", "erase 4", "erase 3", "erase 1"}));
    ASSERT_EQ(fake::State().files.size(), 1u);
    EXPECT_EQ(fake::State().files[0].name, "DSC00002.JPG");
}

TEST_F(ZmxCli, FailedFileMeansExit3AndNothingErased) {
    // A per-file failure on file 2 lets files 1, 3 and 4 be copied and gives kExitSomeFiles.
    // --erase then erases nothing, since not every file was copied.
    fake::State().failFile = 2;
    fake::State().failResult = 0xFF47;
    EXPECT_EQ(Run({"get", "all", "--erase", "-o", Out().string()}), kExitSomeFiles);
    EXPECT_EQ(Names(Out()), (std::vector<std::string>{"DSC00001.JPG", "DSC00003.JPG", "DSC00004.JPG"}));
    EXPECT_EQ(fake::State().files.size(), 4u);
    EXPECT_NE(err_.str().find("file 2: 0xFF47"), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("nothing erased"), std::string::npos);
}

// Another client erases file 1 while file 2 comes in: every number after
// it now names the next file, so only what still matches is erased.
TEST_F(ZmxCli, EraseSkipsFilesWhoseNumberNowNamesAnotherFile) {
    // onStep runs at each transfer step of file n. Removing the first file at step 1 of file 2
    // shifts every later number down by one.
    fake::State().onStep = [](uint16_t n, int step) {
        if (n == 2 && step == 1) fake::State().files.erase(fake::State().files.begin());
    };
    EXPECT_EQ(Run({"get", "2-3", "--erase", "-o", Out().string()}), kExitSomeFiles);
    // File 2 was DSC00002 at the copy and is DSC00003 now; file 3 came in as
    // DSC00004 after the shift and still is.
    EXPECT_EQ(Names(Out()), (std::vector<std::string>{"DSC00002.JPG", "DSC00004.JPG"}));
    std::vector<std::string> left;
    for (const fake::File& f : fake::State().files) left.push_back(f.name);
    EXPECT_EQ(left, (std::vector<std::string>{"DSC00002.JPG", "DSC00003.JPG"}));
    EXPECT_NE(err_.str().find("file 2 is no longer DSC00002.JPG"), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("Cannot erase 1 files."), std::string::npos) << err_.str();
}

// A store that reports success but keeps less than it was given is a failed
// copy: the camera's file stays.
TEST_F(ZmxCli, StoredFileShorterThanTheDataIsAFailureAndNothingIsErased) {
    // The store writes one byte less than it receives, 999 of 1000. The tool compares the stored
    // size with the data, so the copy counts as failed and the file is not erased.
    env_.bindImages = [](ImageLibrary* lib, std::string*) {
        lib->StoreAsPath = [](ZqMem data, uint32_t size, const char* path) -> uint16_t {
            return FakeStore(data, size > 0 ? size - 1 : 0, path);
        };
        return true;
    };
    EXPECT_EQ(Run({"get", "1", "--erase", "-o", Out().string()}), kExitSomeFiles);
    EXPECT_EQ(fake::State().files.size(), 4u);
    EXPECT_NE(err_.str().find("holds 999 bytes of the 1000 received"), std::string::npos) << err_.str();
}

TEST_F(ZmxCli, LinkFailureStopsWithExit1) {
    // A failure of this kind on file 2 stops the whole run. Only file 1 is kept, the exit code is
    // kExitCamera, and the port is still closed last.
    fake::State().failFile = 2;
    fake::State().failResult = 0xFF68;
    EXPECT_EQ(Run({"get", "all", "-o", Out().string()}), kExitCamera);
    EXPECT_EQ(Names(Out()), (std::vector<std::string>{"DSC00001.JPG"}));
    EXPECT_NE(err_.str().find("0xFF68"), std::string::npos);
    EXPECT_EQ(fake::State().calls.back(), "close");
}

TEST_F(ZmxCli, CtrlCCancelsTheTransferAndLeavesNoPartialFile) {
    // Ctrl-C half-way through file 2: the progress callback answers "cancel".
    fake::State().onStep = [this](uint16_t n, int step) {
        if (n == 2 && step == 2) cancel_ = 1;
    };
    EXPECT_EQ(Run({"get", "all", "--erase", "-o", Out().string()}), kExitCancelled);
    EXPECT_EQ(Names(Out()), (std::vector<std::string>{"DSC00001.JPG"}));
    EXPECT_EQ(fake::State().files.size(), 4u);
    EXPECT_EQ(fake::State().calls.back(), "close");
}

TEST_F(ZmxCli, OpenFailureNamesTheResult) {
    // Each open result is worded differently: one names the port as in use, the other quotes the
    // code.
    fake::State().openResult = 0xFF4C;
    EXPECT_EQ(Run({"ls"}), kExitCamera);
    EXPECT_NE(err_.str().find("COM1 is in use by another program"), std::string::npos) << err_.str();
    fake::State().openResult = 0xFF92;
    EXPECT_EQ(Run({"ls"}), kExitCamera);
    EXPECT_NE(err_.str().find("cannot connect to the camera on COM1: 0xFF92"), std::string::npos) << err_.str();
}

TEST_F(ZmxCli, ListsMemosProtectionAndJson) {
    // The memo is stored and read back unchanged, and JSON escapes its quotes. With file 2
    // protected, "rm 1-3" erases 1 and 3 only, leaving 2 files and kExitSomeFiles.
    ASSERT_EQ(Run({"protect", "2", "on"}), kExitOk);
    ASSERT_EQ(Run({"memo", "3", "a \"quoted\" memo"}), kExitOk);
    ASSERT_EQ(Run({"memo", "3"}), kExitOk);
    EXPECT_EQ(out_.str(), "a \"quoted\" memo\n");
    ASSERT_EQ(Run({"ls", "--json"}), kExitOk);
    const std::string j = out_.str();
    EXPECT_NE(j.find("{\"number\": 2, \"name\": \"DSC00002.JPG\", \"kind\": \"JPEG\", \"size\": 2000, "
                     "\"date\": \"2002-01-02 00:00:00\", \"protect\": true, \"memo\": \"memo 2\"}"),
              std::string::npos)
        << j;
    EXPECT_NE(j.find("\"memo\": \"a \\\"quoted\\\" memo\""), std::string::npos) << j;
    ASSERT_EQ(Run({"ls"}), kExitOk);
    EXPECT_NE(out_.str().find("   2  DSC00002.JPG  JPEG            2000  2002-01-02 00:00:00  yes   memo 2"),
              std::string::npos)
        << out_.str();
    // A protected file is refused by the camera: reported, the others erased.
    EXPECT_EQ(Run({"rm", "1-3"}), kExitSomeFiles);
    EXPECT_EQ(fake::State().files.size(), 2u);
    // The camera was asked: no usage error, the file is what failed.
    EXPECT_EQ(Run({"memo", "9"}), kExitSomeFiles);
    EXPECT_NE(err_.str().find("the camera holds no such file (0xFE07)"), std::string::npos) << err_.str();
}

TEST_F(ZmxCli, PutPadsToWholeKilobytes) {
    // 1500 bytes are sent padded with 548 zero bytes to 2048, the next whole kilobyte, and land as
    // file 5 after the four. A .txt file is refused as a usage error. With --json the padded size
    // and number 6 are reported, and --quiet prints nothing.
    const fs::path f = dir_ / "pic.jpg";
    std::ofstream(f, std::ios::binary) << std::string(1500, 'p');
    ASSERT_EQ(Run({"put", f.string(), "--raw"}), kExitOk) << err_.str();
    EXPECT_EQ(fake::State().calls.back(), "close");
    ASSERT_EQ(fake::State().files.size(), 5u);
    EXPECT_EQ(fake::State().files[4].data, std::string(1500, 'p') + std::string(548, '\0'));
    EXPECT_NE(out_.str().find("as file 5 in the internal memory"), std::string::npos) << out_.str();
    EXPECT_EQ(Run({"put", (dir_ / "notes.txt").string()}), kExitUsage);
    ASSERT_EQ(Run({"put", f.string(), "--raw", "--json"}), kExitOk) << err_.str();
    EXPECT_NE(out_.str().find("{\"number\": 6, "), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("\"size\": 2048, \"path\": \"" + f.string() + "\", \"result\": \"sent\"}\n"),
              std::string::npos)
        << out_.str();
    ASSERT_EQ(Run({"put", f.string(), "--raw", "--quiet"}), kExitOk) << err_.str();
    EXPECT_EQ(out_.str(), "");
}

TEST_F(ZmxCli, ClockSetAndRefused) {
    // A valid date is set and echoed back. Each refused date gives kExitUsage, and the call log is
    // cleared first, so the empty-log check covers that case alone. The year ranges differ by
    // model, and impossible calendar days such as 2001-02-29 and 2004-04-31 are refused.
    ASSERT_EQ(Run({"clock", "--set", "2004-02-29 12:34:56"}), kExitOk) << err_.str();
    EXPECT_EQ(out_.str(), "2004-02-29 12:34:56\n");
    struct Refused {
        std::vector<std::string> args;
        const char* message;
    } refused[] = {
        {{"--camera", "zm1", "clock", "--set", "2050-01-01 00:00:00"}, "ZM-1 keeps the years 1997 to 2049; 2050"},
        {{"--camera", "70", "clock", "--set", "1999-12-31 23:59:59"},
         "the clock of a ZM-70 keeps the years 2000 to 2099; 1999 is not among them"},
        {{"--camera", "ZM-2", "clock", "--set", "2097-01-01 00:00:00"}, "ZM-2 keeps the years 1998 to 2096"},
        {{"clock", "--set", "2001-02-29 00:00:00"}, "is not a date"},
        {{"clock", "--set", "2004-04-31 00:00:00"}, "is not a date"},
    };
    for (const Refused& c : refused) {
        fake::State().calls.clear();
        EXPECT_EQ(Run(c.args), kExitUsage) << c.args.back();
        EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
        EXPECT_TRUE(fake::State().calls.empty()) << "refused before the open, nothing sent to the camera";
    }
    // A date the camera itself refuses after the open is no usage error.
    env_.bindZmx = [](bool, ZmxApi* api, std::string*) {
        *api = fake::Api();
        // The camera itself refuses the date after the open, so the exit is kExitCamera, not
        // kExitUsage.
        api->ZmxSetClock = [](ZmxSession, ZmxDateTime*) -> uint32_t { return 0xFF4A; };
        return true;
    };
    EXPECT_EQ(Run({"clock", "--set", "2004-02-29 12:34:56"}), kExitCamera);
    EXPECT_NE(err_.str().find("does not take the date 2004-02-29 12:34:56"), std::string::npos) << err_.str();
}

}  // namespace

TEST_F(ZmxCli, CameraRefusalsAreNamedInWordsWithTheirCode) {
    struct Case {
        uint32_t result;
        const char* words;
        int exit;
    } cases[] = {
        {0xFE0F, "file is protected (0xFE0F)", kExitSomeFiles},
        {0xFE09, "camera memory is full (0xFE09)", kExitSomeFiles},
        {0xFE07, "the camera holds no such file (0xFE07)", kExitSomeFiles},
        {0xFE14, "too many files in the camera (0xFE14)", kExitSomeFiles},
        {0x0021FEFF, "no card in the camera (0xFEFF, extended error 0x21)", kExitSomeFiles},
        {0x002FFEFF, "the camera reports an error (0xFEFF, extended error 0x2F)", kExitSomeFiles},
        // Not a refusal of one file: the run stops there.
        {0xFF63, "camera memory is full (0xFF63)", kExitCamera},
    };
    // A static, so the lambda handed to the API can reach it without a capture. The loop sets it
    // before each run, so erasing file 2 returns that case's code while 1 and 3 succeed.
    static uint32_t refusal = 0;
    env_.bindZmx = [](bool, ZmxApi* api, std::string*) {
        *api = fake::Api();
        api->ZmxEraseFile = [](ZmxSession, uint16_t* n) -> uint32_t {
            fake::State().calls.push_back("erase " + std::to_string(*n));
            return *n == 2 ? refusal : 0;
        };
        return true;
    };
    // As the expected texts show, the low 16 bits hold the code and the bits above it the extended
    // error (0x0021FEFF gives 0xFEFF with extended error 0x21). Every code but the last refuses
    // only file 2, so "erased 1" is printed. The last one stops the run, so it is not.
    for (const Case& c : cases) {
        refusal = c.result;
        // A refusal of one file: the run goes on with the others.
        EXPECT_EQ(Run({"rm", "1-3"}), c.exit) << c.words;
        EXPECT_NE(err_.str().find(std::string("erasing file 2 in the internal memory: ") + c.words),
                  std::string::npos)
            << err_.str();
        EXPECT_EQ(out_.str().find("erased 1") != std::string::npos, c.exit == kExitSomeFiles) << out_.str();
        // No error about closing the port may be added in any case.
        EXPECT_EQ(err_.str().find("closing"), std::string::npos) << err_.str();
    }
}

TEST_F(ZmxCli, AFailedCloseAfterAFailedCommandIsNotASecondError) {
    // A static, reachable from the captureless lambda. Here the capacity query fails and the close
    // fails too.
    static bool closeFails = false;
    env_.bindZmx = [](bool, ZmxApi* api, std::string*) {
        *api = fake::Api();
        api->ZmxGetMemoryCapacity = [](ZmxSession, uint32_t*) -> uint32_t { return 0xFF68; };
        api->ZmxCloseCommPort = [](ZmxSession) -> uint32_t { return closeFails ? 0xFF68 : 0; };
        return true;
    };
    closeFails = true;
    EXPECT_EQ(Run({"info"}), kExitCamera);
    EXPECT_NE(err_.str().find("0xFF68"), std::string::npos) << err_.str();
    // Only the command's failure is reported, with no second error about closing.
    EXPECT_EQ(err_.str().find("closing"), std::string::npos) << err_.str();
}

TEST_F(ZmxCli, MemoryOptionHoldsForOneCommandAndWritesNameTheMemory) {
    // The fake starts on memory 0. A single rm with --memory card names the card in its output and
    // leaves the fake back on memory 0, so the following protect addresses the internal memory.
    fake::State().memory = 0;
    ASSERT_EQ(Run({"rm", "1", "--memory", "card"}), kExitOk) << err_.str();
    EXPECT_EQ(out_.str(), "erased 1 in the card memory\n");
    EXPECT_EQ(fake::State().memory, 0) << "the camera must be back on the memory it was on";
    ASSERT_EQ(Run({"protect", "1", "on"}), kExitOk) << err_.str();
    EXPECT_EQ(out_.str(), "file 1 in the internal memory protection on\n");
    // One memory only: nothing to name, and --memory is not on that model.
    fake::State().model = 4;
    EXPECT_EQ(Run({"--camera", "ZM-2", "rm", "2"}), kExitOk) << err_.str();
    EXPECT_EQ(out_.str(), "erased 2\n");
    EXPECT_EQ(Run({"--camera", "ZM-2", "rm", "1", "--memory", "card"}), kExitCamera);
    EXPECT_NE(err_.str().find("not on this camera model"), std::string::npos) << err_.str();
    EXPECT_EQ(Run({"--camera", "zm2", "rm", "all", "--yes"}), kExitSomeFiles) << err_.str();
    EXPECT_TRUE(fake::State().files.size() == 1 && fake::State().files[0].attribute) << "only the protected file stays";
}

TEST_F(ZmxCli, ModelNamesAreAcceptedInEveryForm) {
    // Upper and lower case, with or without "ZM" and the hyphen, all name the same model.
    for (const char* name : {"ZM-50", "zm50", "zm-50", "50", "Zm-50"}) {
        fake::State().model = 5;
        EXPECT_EQ(Run({"--camera", name, "info"}), kExitOk) << name << err_.str();
        EXPECT_NE(out_.str().find("model:     ZM-50\n"), std::string::npos) << name;
    }
}

TEST_F(ZmxCli, SettingsThatNameNoPortOrAreNoFileStopBeforeTheCamera) {
    // No settings file and no --port: no silent COM1.
    EXPECT_EQ(RunZmx({"info"}, env_), kExitUsage);
    EXPECT_NE(err_.str().find("no port configured"), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("zmx detect"), std::string::npos) << err_.str();
    // A FIFO is refused without being opened, so nothing waits for a writer.
    const std::string fifo = (dir_ / "fifo").string();
    // A FIFO is refused both as the settings file and as the port, and the call log stays empty,
    // so the camera is never reached.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    err_.str("");
    EXPECT_EQ(RunZmx({"--settings", fifo, "info"}, env_), kExitUsage);
    EXPECT_NE(err_.str().find("is not a regular file"), std::string::npos) << err_.str();
    err_.str("");
    EXPECT_EQ(RunZmx({"--port", fifo, "info"}, env_), kExitUsage);
    EXPECT_NE(err_.str().find("is a FIFO"), std::string::npos) << err_.str();
    EXPECT_TRUE(fake::State().calls.empty());
}

TEST_F(ZmxCli, EachCommandsHelpShowsItsOwnOptionsAndPointsToTheConnectionOptions) {
    struct Case {
        const char* command;
        std::vector<const char*> options;
    } cases[] = {
        {"info", {"--json", "--memory"}},
        {"get", {"--output", "--erase", "--new", "--memory"}},
        {"rm", {"--yes", "--memory"}},
        {"thumbs", {"--output", "--memory"}},
        {"server", {"--force"}},
        {"record", {}},
    };
    // Each command's help lists its own options, points to zmx --help and leaves out the
    // connection options. "help <command>" must print exactly the same text, and an unknown
    // command there is a usage error.
    for (const Case& c : cases) {
        out_.str("");
        ASSERT_EQ(RunZmx({c.command, "--help"}, env_), kExitOk) << c.command;
        const std::string help = out_.str();
        for (const char* o : c.options) EXPECT_NE(help.find(o), std::string::npos) << c.command << " " << o;
        EXPECT_NE(help.find("described by zmx --help"), std::string::npos) << help;
        EXPECT_EQ(help.find("--camera ZM-1|ZM-2"), std::string::npos) << "connection options belong to zmx --help";
        out_.str("");
        ASSERT_EQ(RunZmx({"help", c.command}, env_), kExitOk) << c.command;
        EXPECT_EQ(out_.str(), help);
    }
    EXPECT_EQ(RunZmx({"help", "frobnicate"}, env_), kExitUsage);
}

TEST_F(ZmxCli, CopiesCarryTheCameraDateAndJsonOrQuietOutput) {
    ASSERT_EQ(Run({"get", "1,2", "--json", "-o", Out().string()}), kExitOk) << err_.str();
    const std::string j = out_.str();
    const std::string path2 = (Out() / "DSC00002.JPG").string();
    EXPECT_NE(j.find("{\"number\": 2, \"name\": \"DSC00002.JPG\", \"size\": 2000, \"path\": \"" + path2 +
                     "\", \"result\": \"copied\"}\n"),
              std::string::npos)
        << j;
    // Each file yields one JSON object on its own line and nothing else is printed.
    EXPECT_EQ(std::count(j.begin(), j.end(), '\n'), 2) << "one object per file and nothing else: " << j;
    // The camera date 2002-01-02 in local time: tm_year counts from 1900, tm_mon from 0, and
    // tm_isdst = -1 lets mktime decide on daylight saving. The time is converted to file_clock to
    // compare it with last_write_time.
    std::tm tm{};
    tm.tm_year = 102;
    tm.tm_mon = 0;
    tm.tm_mday = 2;
    tm.tm_isdst = -1;
    const auto want = std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(std::mktime(&tm)));
    EXPECT_EQ(fs::last_write_time(path2), want);

    ASSERT_EQ(Run({"get", "3", "--quiet", "-o", Out().string()}), kExitOk) << err_.str();
    EXPECT_EQ(out_.str(), "");
    EXPECT_TRUE(fs::exists(Out() / "DSC00003.JPG"));
    ASSERT_EQ(Run({"rm", "4", "--json"}), kExitOk) << err_.str();
    // rm has no name, size or path to report, so these are null in its JSON object.
    EXPECT_EQ(out_.str(), "{\"number\": 4, \"name\": null, \"size\": null, \"path\": null, \"result\": \"erased\"}\n");
}

TEST_F(ZmxCli, JsonKeepsUtf8TextAsItIs) {
    // The first memo holds UTF-16 text with a byte-order mark and must come out as the UTF-8
    // shown. The second holds 8-bit bytes.
    fake::State().files[0].memo = std::string("\xff\xfe" "C\0a\0f\0\xe9\0 \0\xac\x20", 14);
    fake::State().files[1].memo = "caf\xE9";  // a camera's 8-bit text
    ASSERT_EQ(Run({"ls", "--json"}), kExitOk);
    EXPECT_NE(out_.str().find("\"memo\": \"Caf\xC3\xA9 \xE2\x82\xAC\""), std::string::npos) << out_.str();
    // A camera's 8-bit text is Latin-1, turned into UTF-8 once.
    EXPECT_NE(out_.str().find("\"memo\": \"caf\xC3\xA9\""), std::string::npos) << out_.str();
}

// ASCII text is written as ASCII, anything else as UNICODE, and read back
// as it was typed.
TEST_F(ZmxCli, MemoEncodingFollowsTheText) {
    // ASCII text is stored with encoding 1, anything else with encoding 3, and 256 ASCII
    // characters or 128 "é" are still accepted. Each text must read back exactly.
    struct Case {
        std::string text;
        const char* call;
    } cases[] = {
        {"Holiday 2002", "memo 3 encoding 1"},
        {"Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "memo 3 encoding 3"},
        {Repeat("\xC3\xA9", 128), "memo 3 encoding 3"},
        {std::string(256, 'a'), "memo 3 encoding 1"},
    };
    for (const Case& c : cases) {
        fake::State().calls.clear();
        ASSERT_EQ(Run({"memo", "3", c.text}), kExitOk) << err_.str();
        EXPECT_NE(std::find(fake::State().calls.begin(), fake::State().calls.end(), c.call),
                  fake::State().calls.end());
        ASSERT_EQ(Run({"memo", "3"}), kExitOk);
        EXPECT_EQ(out_.str(), c.text + "\n");
    }
}

TEST(MemoText, WrittenAsAsciiOrUtf16) {
    // Encoding 3 yields UTF-16 little-endian bytes with a two-byte zero terminator, and units
    // counts code units without it, so an emoji is 2 units in 6 bytes. Encoding 1 keeps ASCII as
    // it is, with no terminator. Overlong forms, surrogates, values past U+10FFFF and stray
    // continuation bytes are refused.
    struct Case {
        std::string utf8;
        bool valid;
        uint16_t encoding;
        std::string bytes;
        size_t units;
    } cases[] = {
        {"", true, 1, "", 0},
        {"Holiday", true, 1, "Holiday", 7},
        {"h\xC3\xA9\xE2\x82\xAC", true, 3, std::string("h\0\xe9\0\xac\x20\0\0", 8), 3},
        {"\xF0\x9F\x98\x80", true, 3, std::string("\x3d\xd8\x00\xde\0\0", 6), 2},
        {"\xC0\x80", false, 0, "", 0},          // overlong NUL
        {"\xED\xA0\x80", false, 0, "", 0},      // a surrogate written as UTF-8
        {"\xF4\x90\x80\x80", false, 0, "", 0},  // past U+10FFFF
        {"a\x80", false, 0, "", 0},              // a lone continuation byte
    };
    for (const Case& c : cases) {
        MemoBytes m;
        ASSERT_EQ(MemoFromUtf8(c.utf8, &m), c.valid) << c.utf8;
        if (!c.valid) continue;
        EXPECT_EQ(m.encoding, c.encoding) << c.utf8;
        EXPECT_EQ(m.bytes, c.bytes) << c.utf8;
        EXPECT_EQ(m.units, c.units) << c.utf8;
    }
}

TEST(MemoText, DecodedByItsEncodingTag) {
    struct Case {
        uint16_t encoding;
        std::string raw;
        std::string utf8;
    } cases[] = {
        {1, "Holiday", "Holiday"},
        {0, "caf\xE9", "caf\xC3\xA9"},                        // 8-bit text: Latin-1
        {0, "caf\xC3\xA9", "caf\xC3\xA9"},                    // already UTF-8: kept
        {3, std::string("h\0\xe9\0\xac\x20\0\0", 8), "h\xC3\xA9\xE2\x82\xAC"},
        {3, std::string("\x3d\xd8\x00\xde\0\0", 6), "\xF0\x9F\x98\x80"},  // a surrogate pair
        {2, "\x1b$B$3$s\x1b(B", "\xE3\x81\x93\xE3\x82\x93"},       // JIS X 0208 "konn"
    };
    for (const Case& c : cases) {
        // The text is padded with zeros to 256 bytes, so decoding must stop at the terminator and
        // ignore the padding.
        std::string buf = c.raw;
        buf.resize(256, '\0');
        EXPECT_EQ(MemoToUtf8(c.encoding, buf.data(), buf.size()), c.utf8) << c.encoding << " " << c.raw;
    }
    // Counts code points, not bytes: c, a, f, é, space and € make 6.
    EXPECT_EQ(Utf8Characters("caf\xC3\xA9 \xE2\x82\xAC"), 6u);
}

TEST_F(ZmxCli, OnATerminalTheOpenIsAnnounced) {
    // With connectingLine set, the open is announced on stderr. Without it, stderr stays empty.
    env_.connectingLine = true;
    ASSERT_EQ(Run({"--camera", "70", "info"}), kExitOk) << err_.str();
    EXPECT_EQ(err_.str(), "connecting to ZM-70 on COM1 ...\n");
    env_.connectingLine = false;
    ASSERT_EQ(Run({"info"}), kExitOk);
    EXPECT_EQ(err_.str(), "");
}
