/*
 * Tests the connection settings layer. It covers parsing the camera type list, the ordered checks
 * of ResolveConnectionParams and their error texts, the ConnectionForm model behind the settings
 * dialog, and where dcctrl.dat is placed, loaded and saved. Resolve cases inject a USB search that
 * returns a fixed name, so no device is touched. File tests each work in a fresh folder named
 * after a tag and the process id, then remove it. Cases that rely on permissions skip under root,
 * because permissions do not stop root from writing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "settings/connection.h"
#include "settings/ini.h"

namespace fs = std::filesystem;
using namespace zq::settings;

namespace {

// The tag and process id keep folders apart between tests and between parallel runs. Anything a
// previous run with the same id left behind is removed first.
fs::path FreshDir(const std::string& tag) {
    fs::path d = fs::temp_directory_path() /
                 ("zq-conn-" + tag + "-" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

// The built-in list gives four models in order. Only the second is thumbnail capable, and all four
// have SecondDigit 1.
TEST(CameraTypeList, ParsesTheFourModels) {
    auto t = ParseCameraTypeList(kCameraTypeList);
    ASSERT_EQ(t.size(), 4u);
    const char* names[] = {"ZM-1", "ZM-2", "ZM-50", "ZM-70"};
    const uint16_t codes[] = {2, 4, 7, 8};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(t[i].Name, names[i]);
        EXPECT_EQ(t[i].ModelCode, codes[i]);
        EXPECT_EQ(t[i].SecondDigit, 1);
        EXPECT_EQ(t[i].ThumbnailCapable, i == 1 ? 1 : 0);
    }
}

// Entries are split on ';'. Empty entries, entries without a comma, entries with an empty name and
// entries with non-digit codes are dropped. Each digit of the code is its own field: "123" gives
// ThumbnailCapable 3 from its last digit, and "901" gives ModelCode 9 from its first.
TEST(CameraTypeList, LeavesOutMalformedEntries) {
    auto t = ParseCameraTypeList("LONG NAME,123;;bad;X,1a2;,123;Y,901");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].Name, "LONG NAME");
    EXPECT_EQ(t[0].ThumbnailCapable, 3);
    EXPECT_EQ(t[1].Name, "Y");
    EXPECT_EQ(t[1].ModelCode, 9);
}

// The expected output fields default to zero and are checked only when error is None.
struct ResolveCase {
    const char* type;
    const char* speed;
    const char* port;
    const char* usbPort;  // what the USB search finds
    ConnectionError error;
    uint16_t model = 0, portNumber = 0, speedCode = 0, usb = 0;
};

class ResolveTest : public ::testing::TestWithParam<ResolveCase> {};

// The output starts at 99 so the test can see that a failing check leaves it untouched. The lambda
// holds its own copy of usbPort and stands in for the USB search.
TEST_P(ResolveTest, ChecksInOrder) {
    const ResolveCase& c = GetParam();
    ConnectionSettings s{c.type, c.speed, c.port, false};
    ConnectionParams p{99, 99, 99, 99};
    std::string usb = c.usbPort;
    ConnectionError e = ResolveConnectionParams(s, &p, [usb] { return usb; });
    EXPECT_EQ(e, c.error);
    if (c.error == ConnectionError::None) {
        EXPECT_EQ(p.ModelCode, c.model);
        EXPECT_EQ(p.PortNumber, c.portNumber);
        EXPECT_EQ(p.SpeedCode, c.speedCode);
        EXPECT_EQ(p.UsbFlag, c.usb);
    } else {
        EXPECT_EQ(p.ModelCode, 99) << "failed check must leave the output alone";
    }
}

// Names match regardless of case. Speeds map 2400→0, 4800→1, 9600→2, 38400→4, 57600→5 and
// 115200→7. "usb" takes its port number from the search (COM12 gives 12) and sets UsbFlag. Type is
// checked before speed and speed before port, so ZM-9 with a bad speed and port still reports
// CameraType. Ports run from 1 to 256, and "USB" with nothing found is a port error.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveTest,
    ::testing::Values(
        ResolveCase{"ZM-70", "115200", "COM1", "", ConnectionError::None, 8, 1, 7, 0},
        ResolveCase{"zm-2", "9600", "com3", "", ConnectionError::None, 4, 3, 2, 0},
        ResolveCase{"ZM-1", "2400", "COM7", "", ConnectionError::None, 2, 7, 0, 0},
        ResolveCase{"ZM-50", "4800", "COM256", "", ConnectionError::None, 7, 256, 1, 0},
        ResolveCase{"ZM-50", "57600", "COM12", "", ConnectionError::None, 7, 12, 5, 0},
        ResolveCase{"ZM-70", "38400", "usb", "COM12", ConnectionError::None, 8, 12, 4, 1},
        ResolveCase{"ZM-9", "115200", "COM1", "", ConnectionError::CameraType},
        ResolveCase{"ZM-9", "12345", "COM0", "", ConnectionError::CameraType},
        ResolveCase{"", "115200", "COM1", "", ConnectionError::CameraType},
        ResolveCase{"ZM-70", "12345", "COM0", "", ConnectionError::Speed},
        ResolveCase{"ZM-70", "fast", "COM1", "", ConnectionError::Speed},
        ResolveCase{"ZM-70", "115200", "COM0", "", ConnectionError::Port},
        ResolveCase{"ZM-70", "115200", "COM257", "", ConnectionError::Port},
        ResolveCase{"ZM-70", "115200", "COM65537", "", ConnectionError::Port},
        ResolveCase{"ZM-70", "115200", "COM", "", ConnectionError::Port},
        ResolveCase{"ZM-70", "115200", "COMx", "", ConnectionError::Port},
        ResolveCase{"ZM-70", "115200", "/dev/ttyS0", "", ConnectionError::Port},
        ResolveCase{"ZM-70", "115200", "USB", "", ConnectionError::Port}));

// The Fetch and Store camera-type texts differ only in the double space before "Select"; None
// gives an empty text.
TEST(ConnectionMessages, AreTheProgramsTexts) {
    EXPECT_EQ(ConnectionErrorMessage(ConnectionError::CameraType, SettingsProgram::Fetch),
              "Camera type specification error. Select from \nZM-1, ZM-2, ZM-50 and ZM-70.");
    EXPECT_EQ(ConnectionErrorMessage(ConnectionError::CameraType, SettingsProgram::Store),
              "Camera type specification error.  Select from \nZM-1, ZM-2, ZM-50 and ZM-70.");
    EXPECT_EQ(ConnectionErrorMessage(ConnectionError::Speed, SettingsProgram::Fetch),
              "Transmission speed specification error. Select from \n9600/19200/38400/57600/115200.");
    EXPECT_EQ(ConnectionErrorMessage(ConnectionError::Port, SettingsProgram::Store),
              "COM port specification error. Select from \nCOM1 to COM4, or USB.");
    EXPECT_EQ(ConnectionErrorMessage(ConnectionError::None, SettingsProgram::Store), "");
}

// A USB port found adds a fifth port choice. An unknown type or port selects index 0 but keeps its
// text in the settings. An unknown speed selects the last speed, 115200, and is rewritten to it.
// Thumbnail is enabled only for ZM-2. Speed is disabled only when USB is chosen and was found;
// "USB" with nothing found shows COM1.
TEST(ConnectionForm, SelectsFromTheSettings) {
    struct Case {
        ConnectionSettings in;
        std::string usb;
        int type, speed, port;
        bool thumbEnabled, speedEnabled;
        ConnectionSettings after;  // what would be written back
    } cases[] = {
        {{"zm-2", "9600", "COM2", true}, "", 1, 0, 1, true, true, {"zm-2", "9600", "COM2", true}},
        {{"ZM-9", "12345", "COM7", false}, "", 0, 4, 0, false, true, {"ZM-9", "115200", "COM7", false}},
        {{"ZM-70", "57600", "USB", false}, "", 3, 3, 0, false, true, {"ZM-70", "57600", "USB", false}},
        {{"ZM-50", "115200", "usb", false}, "COM5", 2, 4, 4, false, false, {"ZM-50", "115200", "usb", false}},
    };
    for (const Case& c : cases) {
        ConnectionForm f(c.in, c.usb);
        SCOPED_TRACE(c.in.DcType + "/" + c.in.Speed + "/" + c.in.Port);
        EXPECT_EQ(f.cameraTypes(), (std::vector<std::string>{"ZM-1", "ZM-2", "ZM-50", "ZM-70"}));
        EXPECT_EQ(f.speeds(), (std::vector<std::string>{"9600", "19200", "38400", "57600", "115200"}));
        EXPECT_EQ(f.ports().size(), c.usb.empty() ? 4u : 5u);
        EXPECT_EQ(f.cameraTypeIndex(), c.type);
        EXPECT_EQ(f.speedIndex(), c.speed);
        EXPECT_EQ(f.portIndex(), c.port);
        EXPECT_EQ(f.thumbnailEnabled(), c.thumbEnabled);
        EXPECT_EQ(f.speedEnabled(), c.speedEnabled);
        EXPECT_EQ(f.thumbnailChecked(), c.in.ThumbUpload);
        EXPECT_EQ(f.settings().DcType, c.after.DcType);
        EXPECT_EQ(f.settings().Speed, c.after.Speed);
        EXPECT_EQ(f.settings().Port, c.after.Port);
    }
}

// System ports follow COM1 to COM4 without repeating COM2, then USB comes last. A stored port
// matching a system port in any case is selected at its place. An unknown one shows COM1, and in
// every case the setting keeps its original text.
TEST(ConnectionForm, SystemPortsComeAfterCom1ToCom4UnderTheirComNames) {
    struct Case {
        std::string port;
        int index;
    } cases[] = {
        {"COM7", 5},   // exists on the system: shown as itself
        {"com6", 4},
        {"COM9", 0},   // exists nowhere: COM1 shown, COM9 kept
        {"USB", 6},
    };
    for (const Case& c : cases) {
        ConnectionForm f({"ZM-70", "115200", c.port, false}, "COM6", {"COM2", "COM6", "COM7"});
        SCOPED_TRACE(c.port);
        EXPECT_EQ(f.ports(), (std::vector<std::string>{"COM1", "COM2", "COM3", "COM4", "COM6", "COM7", "USB"}));
        EXPECT_EQ(f.portIndex(), c.index);
        EXPECT_EQ(f.settings().Port, c.port);
    }
}

// Default settings plus a found USB port give five port choices. Choosing USB disables speed and a
// COM port enables it again; ZM-2 enables the thumbnail and ZM-1 disables it.
TEST(ConnectionForm, ChoicesUpdateTheSettingsAndTheRules) {
    ConnectionForm f(ConnectionSettings{}, "COM9");
    ASSERT_EQ(f.ports().back(), "USB");
    EXPECT_TRUE(f.SelectPort(4));
    EXPECT_FALSE(f.speedEnabled());
    EXPECT_EQ(f.settings().Port, "USB");
    EXPECT_TRUE(f.SelectPort(1));
    EXPECT_TRUE(f.speedEnabled());
    EXPECT_EQ(f.settings().Port, "COM2");

    EXPECT_TRUE(f.SelectCameraType(1));
    EXPECT_TRUE(f.thumbnailEnabled());
    EXPECT_EQ(f.settings().DcType, "ZM-2");
    EXPECT_TRUE(f.SelectCameraType(0));
    EXPECT_FALSE(f.thumbnailEnabled());

    EXPECT_TRUE(f.SelectSpeed(2));
    EXPECT_EQ(f.settings().Speed, "38400");
    f.ToggleThumbnail();
    EXPECT_TRUE(f.settings().ThumbUpload);
    f.ToggleThumbnail();
    EXPECT_FALSE(f.settings().ThumbUpload);

    // No current selection: the setting stays.
    EXPECT_FALSE(f.SelectCameraType(-1));
    EXPECT_FALSE(f.SelectSpeed(5));
    EXPECT_FALSE(f.SelectPort(-1));
    EXPECT_EQ(f.settings().DcType, "ZM-1");
    EXPECT_EQ(f.settings().Speed, "38400");
    EXPECT_EQ(f.settings().Port, "COM2");
}

// A missing file loads ZM-70, 115200, COM1 and no thumbnail upload. The last save argument decides
// whether ThumbUpload is written at all: false leaves the key out, and true writes it as 1 after
// the other keys.
TEST(ConnectionFile, DefaultsRoundTripAndKeys) {
    fs::path d = FreshDir("file");
    const std::string path = (d / "dcctrl.dat").string();
    ConnectionSettings s = LoadConnectionSettings(path);
    EXPECT_EQ(s.DcType, "ZM-70");
    EXPECT_EQ(s.Speed, "115200");
    EXPECT_EQ(s.Port, "COM1");
    EXPECT_FALSE(s.ThumbUpload);

    ASSERT_TRUE(SaveConnectionSettings(path, {"ZM-2", "9600", "COM7", true}, false));
    EXPECT_EQ(IniReadString(path, "DC Section", "ThumbUpload", "absent"), "absent");
    ASSERT_TRUE(SaveConnectionSettings(path, {"ZM-2", "9600", "COM7", true}, true));
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "[DC Section]\nDC Type=ZM-2\nSpeed=9600\nPort=COM7\nThumbUpload=1\n");
    s = LoadConnectionSettings(path);
    EXPECT_EQ(s.DcType, "ZM-2");
    EXPECT_EQ(s.Speed, "9600");
    EXPECT_EQ(s.Port, "COM7");
    EXPECT_TRUE(s.ThumbUpload);
    fs::remove_all(d);
}

// A writable program folder keeps the file beside the programs. Once the folder is read-only, the
// path moves to the config folder, and SettingsPathIn creates that folder. Write access is
// restored before remove_all so the folder can be deleted.
TEST(ConnectionFile, PathBesideTheProgramOrInTheConfigFolder) {
    fs::path d = FreshDir("path");
    fs::create_directories(d / "bin");
    EXPECT_EQ(SettingsPathIn((d / "bin").string(), (d / "cfg").string()), (d / "bin" / "dcctrl.dat").string());
    if (::geteuid() == 0) {
        fs::remove_all(d);
        GTEST_SKIP() << "root may write into any folder; run as a user to test the fallback";
    }
    fs::permissions(d / "bin", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(SettingsPathIn((d / "bin").string(), (d / "cfg").string()), (d / "cfg" / "dcctrl.dat").string());
    EXPECT_TRUE(fs::is_directory(d / "cfg"));
    fs::permissions(d / "bin", fs::perms::owner_all);
    fs::remove_all(d);
}

// Where the settings go for each state of the program folder. "fileMode" 0
// means no file beside the programs.
struct PlaceCase {
    const char* name;
    // Puts the installed marker file in the program folder.
    bool installed;
    fs::perms folderMode;
    fs::perms fileMode;
    bool needsUser;  // root writes anywhere, so the case says nothing as root
    // True when the path should be the one in the program folder rather than the one in the config
    // folder.
    bool expectBeside;
};

class SettingsPlace : public ::testing::TestWithParam<PlaceCase> {};

// The program folder is used only when it has no installed marker and both the folder and any
// existing file there are writable. Otherwise the config folder is used: the first load starts
// from the file beside the programs when there is one, and after a save the next lookup reads the
// saved copy.
TEST_P(SettingsPlace, BesideTheProgramsOnlyWhenASaveCanReplaceTheFileThere) {
    const PlaceCase& c = GetParam();
    if (c.needsUser && ::geteuid() == 0) GTEST_SKIP() << "root may write into any folder; run as a user";
    fs::path d = FreshDir(std::string("place-") + c.name);
    const fs::path bin = d / "bin";
    const fs::path cfg = d / "cfg";
    fs::create_directories(bin);
    if (c.installed) std::ofstream(bin / kInstalledMarkerName) << "installed\n";
    if (c.fileMode != fs::perms::none) {
        ASSERT_TRUE(IniWriteString((bin / "dcctrl.dat").string(), "DC Section", "Port", "COM3"));
        fs::permissions(bin / "dcctrl.dat", c.fileMode);
    }
    // The folder mode is set last so the file could first be written into the folder.
    fs::permissions(bin, c.folderMode);

    const std::string path = SettingsPathIn(bin.string(), cfg.string());
    if (c.expectBeside) {
        EXPECT_EQ(path, (bin / "dcctrl.dat").string());
    } else {
        EXPECT_EQ(path, (cfg / "dcctrl.dat").string());
        // The settings beside the programs are the starting point, and the
        // file found is the one that saves.
        EXPECT_EQ(LoadConnectionSettings(path).Port, c.fileMode != fs::perms::none ? "COM3" : "COM1");
        EXPECT_TRUE(SaveConnectionSettings(path, {"ZM-2", "9600", "COM2", false}, false));
        EXPECT_EQ(LoadConnectionSettings(SettingsPathIn(bin.string(), cfg.string())).Port, "COM2")
            << "a second look finds the saved file, not a fresh copy";
    }
    // Write access is restored so remove_all can delete the folder.
    fs::permissions(bin, fs::perms::owner_all);
    fs::remove_all(d);
}

// All modes are owner-only bits, which is all the placement checks look at.
constexpr fs::perms kRw = fs::perms::owner_read | fs::perms::owner_write;
constexpr fs::perms kRo = fs::perms::owner_read;
constexpr fs::perms kRx = fs::perms::owner_read | fs::perms::owner_exec;
constexpr fs::perms kAll = fs::perms::owner_all;
constexpr fs::perms kNone = fs::perms::none;

// An installed suite always uses the config folder, even when everything is writable; a read-only
// file or folder does too, and those cases skip under root.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsPlace,
    ::testing::Values(PlaceCase{"WritableFolder", false, kAll, kNone, false, true},
                      PlaceCase{"WritableFolderAndFile", false, kAll, kRw, false, true},
                      PlaceCase{"InstalledSuite", true, kAll, kNone, false, false},
                      PlaceCase{"InstalledSuiteWithSiteFile", true, kAll, kRw, false, false},
                      PlaceCase{"ReadOnlyFile", false, kAll, kRo, true, false},
                      PlaceCase{"WritableFileInReadOnlyFolder", false, kRx, kRw, true, false},
                      PlaceCase{"ReadOnlyFolder", false, kRx, kNone, true, false}),
    [](const auto& tp) { return std::string(tp.param.name); });

// With the marker present and a file in both folders, the config copy is read and the
// program-folder copy does not replace it.
TEST(ConnectionFile, ExistingSettingsInTheConfigFolderAreNotOverwritten) {
    fs::path d = FreshDir("keep");
    fs::create_directories(d / "bin");
    fs::create_directories(d / "cfg");
    std::ofstream(d / "bin" / kInstalledMarkerName) << "installed\n";
    ASSERT_TRUE(IniWriteString((d / "bin" / "dcctrl.dat").string(), "DC Section", "Port", "COM3"));
    ASSERT_TRUE(IniWriteString((d / "cfg" / "dcctrl.dat").string(), "DC Section", "Port", "COM4"));
    EXPECT_EQ(LoadConnectionSettings(SettingsPathIn((d / "bin").string(), (d / "cfg").string())).Port, "COM4");
    fs::remove_all(d);
}

// The save fails without creating the missing folder, and the message names the path and says it
// "could not be saved".
TEST(ConnectionFile, SaveIntoAMissingFolderFailsAndSaysWhere) {
    fs::path d = FreshDir("missing");
    const std::string path = (d / "gone" / "dcctrl.dat").string();
    EXPECT_FALSE(SaveConnectionSettings(path, ConnectionSettings{}, true));
    EXPECT_FALSE(fs::exists(d / "gone"));
    const std::string text = SettingsNotSavedMessage(path);
    EXPECT_NE(text.find(path), std::string::npos);
    EXPECT_NE(text.find("could not be saved"), std::string::npos);
    fs::remove_all(d);
}

}  // namespace
