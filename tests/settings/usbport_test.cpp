/*
 * Tests the search for the camera's USB serial link over a fake sysfs and /dev tree built under a
 * temporary root, together with the COM numbering the platform layer keeps under XDG_RUNTIME_DIR.
 * Each fake tty is backed by a real pseudo-terminal slave so that opening it works, and reaches
 * its USB ids through sys/class/tty/<name>/device. The tests cover which ids are taken for the
 * camera, numbers handed out from 5 upward, reuse and stale entries, a full number range, the port
 * listing, and the check that a path is a terminal device.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/pty.h"
#include "platform/runtime.h"
#include "platform/serial.h"
#include "settings/connection.h"

namespace fs = std::filesystem;
using namespace zq::settings;
namespace zp = zq::platform;

namespace {

// A fake /sys and /dev: each tty is a pseudo-terminal's slave linked into
// dev/, and a USB device folder in sys/devices carrying the ids.
class UsbPortTest : public ::testing::Test {
protected:
    // Every test starts from an empty tree and a fresh owner-only runtime folder, so COM
    // registrations from one test are not seen by the next.
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("zq-usb-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "run");
        fs::permissions(root_ / "run", fs::perms::owner_all);
        fs::create_directories(root_ / "sys" / "class" / "tty");
        fs::create_directories(root_ / "dev");
        ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    }
    void TearDown() override {
        // The pty masters stay open until here, so the slaves linked in dev/ can be opened
        // throughout the test.
        for (zp::PortHandle h : masters_) zp::ClosePort(h);
        fs::remove_all(root_);
    }

    // Lays out one tty as sysfs does: dev/<tty> links to a pty slave, the USB device folder holds
    // idVendor and idProduct, and the class entry's device link points at the interface folder,
    // two levels below the ids.
    void AddTty(const std::string& tty, const std::string& vendor, const std::string& product) {
        zp::PortHandle master = zp::kNoPort;
        std::string slave;
        // An ASSERT in a void helper returns only from the helper, and the calling test goes on.
        ASSERT_EQ(zp::OpenPtyMaster(&master, &slave), zp::PortResult::Ok);
        masters_.push_back(master);
        fs::create_symlink(slave, root_ / "dev" / tty);
        fs::path usb = root_ / "sys" / "devices" / ("usb-" + tty) / "1-1";
        fs::path iface = usb / "1-1:1.0" / tty;
        fs::create_directories(iface);
        // The ids end in a newline, as sysfs files do.
        std::ofstream(usb / "idVendor") << vendor << "\n";
        std::ofstream(usb / "idProduct") << product << "\n";
        fs::create_directories(root_ / "sys" / "class" / "tty" / tty);
        fs::create_directory_symlink(iface, root_ / "sys" / "class" / "tty" / tty / "device");
    }
    std::string Dev(const std::string& tty) const { return (root_ / "dev" / tty).string(); }
    // Returns a COM name such as "COM5", or an empty string when no camera link is found.
    std::string Find() const { return FindUsbSerialPortIn((root_ / "sys").string(), (root_ / "dev").string()); }

    fs::path root_;
    std::vector<zp::PortHandle> masters_;
};

// Only the second tty carries the matching ids, so it gets the first free number, 5, registered
// under its dev/ path rather than the pty it links to.
TEST_F(UsbPortTest, FindsTheCameraLinkAndGivesItAComNumber) {
    AddTty("ttyUSB0", "067b", "2303");
    AddTty("ttyUSB1", "0e4d", "2201");
    EXPECT_EQ(Find(), "COM5");
    EXPECT_EQ(zp::ComPortDevicePath(5), Dev("ttyUSB1"));
    // A second search reuses the number the device already has.
    EXPECT_EQ(Find(), "COM5");
    // The next free number being 6 shows that the repeated search added no second entry.
    EXPECT_EQ(zp::FindFreeComNumber(5), 6);
}

// Three empty results: no ttys, a tty with another product id, and a matching tty whose dev/ entry
// is gone.
TEST_F(UsbPortTest, NothingFoundGivesAnEmptyName) {
    EXPECT_EQ(Find(), "");
    AddTty("ttyACM0", "0e4d", "2202");
    EXPECT_EQ(Find(), "");
    // A tty whose device no longer exists in dev/ fails the open test.
    AddTty("ttyACM1", "0E4D", "2201");
    fs::remove(root_ / "dev" / "ttyACM1");
    EXPECT_EQ(Find(), "");
}

TEST_F(UsbPortTest, PortHeldByAnotherProgramStillCounts) {
    AddTty("ttyUSB0", "0e4d", "2201");
    zp::PortHandle held = zp::kNoPort;
    // Another open handle on the device does not stop the search from finding it.
    ASSERT_EQ(zp::OpenPortPath(Dev("ttyUSB0"), &held), zp::PortResult::Ok);
    EXPECT_EQ(Find(), "COM5");
    zp::ClosePort(held);
}

TEST_F(UsbPortTest, HigherNumbersWhenTheLowOnesAreTaken) {
    // With 5 through 11 registered for /dev/null, the camera gets 12. Resolving USB settings
    // through this finder then gives port 12 and the USB flag, and number 12 opens.
    for (int n = 5; n <= 11; ++n) ASSERT_TRUE(zp::RegisterComPort(n, "/dev/null", nullptr));
    AddTty("ttyUSB3", "0e4d", "2201");
    const std::string name = Find();
    EXPECT_EQ(name, "COM12");
    ConnectionParams p;
    ConnectionSettings s{"ZM-70", "115200", "USB", false};
    ASSERT_EQ(ResolveConnectionParams(s, &p, [this] { return Find(); }), ConnectionError::None);
    EXPECT_EQ(p.PortNumber, 12);
    EXPECT_EQ(p.UsbFlag, 1);
    zp::PortHandle h = zp::kNoPort;
    ASSERT_EQ(zp::OpenPortNumber(12, &h), zp::PortResult::Ok);
    zp::ClosePort(h);
}

TEST_F(UsbPortTest, TheStableNameComesFirst) {
    AddTty("ttyUSB0", "0e4d", "2201");
    // A second link to the same slave, named zqcamera, is registered in place of ttyUSB0.
    fs::create_symlink(fs::read_symlink(root_ / "dev" / "ttyUSB0"), root_ / "dev" / "zqcamera");
    EXPECT_EQ(Find(), "COM5");
    EXPECT_EQ(zp::ComPortDevicePath(5), Dev("zqcamera"));
    // The rule's name alone, without the USB ids in sysfs, is enough.
    fs::remove_all(root_ / "sys" / "class" / "tty" / "ttyUSB0");
    EXPECT_EQ(Find(), "COM5");
}

}  // namespace

// A child process takes COM5 for the device and exits without giving it up, leaving an entry
// InspectComEntry calls Stale. ComNameForDevice must then register 5 anew for the device instead
// of moving on to 6.
TEST_F(UsbPortTest, AnEntryOfAnEndedSimulatorIsNotTakenForTheDevice) {
    AddTty("ttyUSB0", "0e4d", "2201");
    // A simulator that held COM5 for the same path and was killed.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        zp::ComPortHold hold;
        // _exit skips gtest's teardown and the static destructors in the child, so only the exit
        // status reports whether the hold was taken.
        _exit(zp::HoldComPort(5, Dev("ttyUSB0"), &hold, nullptr) == zp::ComClaim::Held ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(zp::InspectComEntry(5, nullptr, nullptr), zp::ComEntry::Stale);

    std::string error;
    EXPECT_EQ(ComNameForDevice(Dev("ttyUSB0"), &error), "COM5") << error;
    EXPECT_EQ(zp::InspectComEntry(5, nullptr, nullptr), zp::ComEntry::Device) << "registered anew for the device";
    zp::PortHandle h = zp::kNoPort;
    EXPECT_EQ(zp::OpenPortNumber(5, &h), zp::PortResult::Ok);
    zp::ClosePort(h);
}

TEST_F(UsbPortTest, AFullPortDirectorySaysSo) {
    // With 5 through 256 all registered, the device gets no name, and the error mentions "taken".
    for (int n = 5; n <= 256; ++n) ASSERT_TRUE(zp::RegisterComPort(n, "/dev/null", nullptr));
    AddTty("ttyUSB0", "0e4d", "2201");
    std::string error;
    EXPECT_EQ(ComNameForDevice(Dev("ttyUSB0"), &error), "");
    EXPECT_NE(error.find("taken"), std::string::npos) << error;
}

namespace {

// ttyS0 has a device folder and is listed, while ttyS5 has none and is left out, giving three
// ports: ttyS0 as COM1, ttyUSB0 under its registered COM5, and ttyACM0 shown as COM6 without being
// registered. Only ttyACM0 has the camera's ids.
TEST_F(UsbPortTest, ListsEntriesSerialAndUsbPortsEachWithItsComName) {
    AddTty("ttyUSB0", "067b", "2303");
    AddTty("ttyACM0", "0e4d", "2201");
    // A ttyS with hardware behind it, and one of the kernel's placeholders.
    std::ofstream(root_ / "dev" / "ttyS0").put('\0');
    std::ofstream(root_ / "dev" / "ttyS5").put('\0');
    fs::create_directories(root_ / "sys" / "class" / "tty" / "ttyS0" / "device");
    ASSERT_EQ(ComNameForDevice(Dev("ttyUSB0")), "COM5");

    const auto ports = ListSystemPortsIn((root_ / "sys").string(), (root_ / "dev").string());
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].comName, "COM1");
    EXPECT_EQ(ports[0].device, Dev("ttyS0"));
    EXPECT_EQ(ports[0].kind, "serial");
    EXPECT_EQ(ports[1].comName, "COM5");
    EXPECT_TRUE(ports[1].registered);
    EXPECT_EQ(ports[1].kind, "USB serial");
    EXPECT_EQ(ports[1].usbId, "067b:2303");
    EXPECT_FALSE(ports[1].cameraLink);
    EXPECT_EQ(ports[2].comName, "COM6");
    EXPECT_FALSE(ports[2].registered);
    EXPECT_EQ(ports[2].kind, "USB ACM");
    EXPECT_TRUE(ports[2].cameraLink);
    // Listing enters nothing.
    EXPECT_EQ(zp::FindFreeComNumber(5), 6);
}

// Each case pairs a path with the start of the expected problem text, where an empty text means
// the path is accepted. /dev/null is a device but not a terminal, so it is refused.
TEST_F(UsbPortTest, OnlyTerminalDevicesAreTakenAsPorts) {
    AddTty("ttyUSB0", "067b", "2303");
    const std::string fifo = (root_ / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(root_ / "plain") << "x";
    struct Case {
        std::string path;
        const char* problem;
    } cases[] = {
        {Dev("ttyUSB0"), ""},
        {(root_ / "plain").string(), "is a regular file"},
        {root_.string(), "is a folder"},
        {fifo, "is a FIFO"},
        {"/dev/null", "is not a terminal device"},
        {(root_ / "none").string(), "does not exist"},
    };
    for (const Case& c : cases) {
        const std::string problem = TerminalDeviceProblem(c.path);
        // rfind(prefix, 0) == 0 checks that the problem text begins with the expected words and
        // allows more detail after them.
        if (*c.problem == '\0')
            EXPECT_EQ(problem, "") << c.path;
        else
            EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << c.path << ": " << problem;
    }
}

}  // namespace
