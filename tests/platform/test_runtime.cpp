/*
 * Tests the per-user runtime folder and the COM port directory kept inside it. The folder is
 * chosen in a set order among the XDG runtime folder, the user's run folder and a cache folder
 * under home. It must be a real folder of mode 0700 owned by the user; otherwise it is refused,
 * and an error names it and says what is wrong. Port entries map COM numbers to device paths. A
 * hold is kept by a live process until its lock is released. A device entry lasts while its device
 * exists, and a killed holder's entry is stale and taken over. Concurrent holders each get a
 * distinct number.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/pty.h"
#include "platform/runtime.h"
#include "platform/serial.h"
#include "test_support.h"

using namespace zq::platform;

TEST(Runtime, CreatesAPrivateFolderUnderXdgRuntimeDir) {
    ScopedRuntimeDir runtime;
    std::string path, error;
    ASSERT_TRUE(RuntimeDir(&path, &error)) << error;
    // The folder is the zq subfolder of the scoped runtime base.
    EXPECT_EQ(path, runtime.path() + "/zq");
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_TRUE(RuntimeSubdir("ipc", &path, &error)) << error;
    EXPECT_EQ(path, runtime.path() + "/zq/ipc");
}

TEST(Runtime, RefusesAFolderOpenToOthers) {
    ScopedRuntimeDir runtime;
    std::string path = runtime.path() + "/zq";
    // mkdir's mode is reduced by the umask, so the following chmod sets exactly 0755; the same
    // pattern recurs wherever a test needs a precise mode.
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    chmod(path.c_str(), 0755);
    std::string error;
    // RuntimeDir accepts a null path pointer when only the verdict and the error are wanted.
    EXPECT_FALSE(RuntimeDir(nullptr, &error));
    EXPECT_NE(error.find("open to other users"), std::string::npos) << error;
    // Nor is a port looked up through it.
    EXPECT_FALSE(RegisterComPort(9, "/dev/null", &error));
}

TEST(Runtime, PortDirectoryNamesAndFreeNumbers) {
    ScopedRuntimeDir runtime;
    // FindFreeComNumber returns the first number from its argument upward that has no entry: 5
    // while empty, 6 once 5 is registered.
    int n = FindFreeComNumber(5);
    EXPECT_EQ(n, 5);
    ASSERT_TRUE(RegisterComPort(5, "/dev/pts/999", nullptr));
    EXPECT_EQ(FindFreeComNumber(5), 6);
    EXPECT_EQ(ComPortDevicePath(5), "/dev/pts/999");
    ASSERT_TRUE(RegisterComPort(5, "/dev/pts/998", nullptr));  // re-registering replaces
    EXPECT_EQ(ComPortDevicePath(5), "/dev/pts/998");
    EXPECT_TRUE(UnregisterComPort(5));
    EXPECT_EQ(ComPortDevicePath(5), "");
    // COM3 has no entry and falls back to the serial device one below its number; 0 and 257 lie
    // outside the accepted range and give "".
    EXPECT_EQ(ComPortDevicePath(3), "/dev/ttyS2");  // COM1..COM4 without an entry
    EXPECT_EQ(ComPortDevicePath(0), "");
    EXPECT_EQ(ComPortDevicePath(257), "");
    EXPECT_FALSE(RegisterComPort(0, "/dev/null", nullptr));
}

namespace {

std::string MakeTempRoot() {
    char tmpl[] = "/tmp/zqplaces-XXXXXX";
    // mkdtemp replaces the XXXXXX in place and returns null on failure, which becomes "" and is
    // caught by each caller's ASSERT.
    const char* made = mkdtemp(tmpl);
    return made ? made : "";
}

void RemoveTree(const std::string& path) {
    // The path is wrapped in single quotes for the shell; the result of system is discarded on
    // purpose by the cast.
    std::string cmd = "rm -rf '" + path + "'";
    (void)!system(cmd.c_str());
}

// Root may hand a folder to another user; anyone else cannot, and skips.
bool GiveToAnotherUser(const std::string& path) {
    // The test only gives the folder away when running as uid 0 and chown succeeds; otherwise the
    // caller skips.
    return getuid() == 0 && chown(path.c_str(), 65534, 65534) == 0;
}

struct PlacesCase {
    const char* name;
    bool xdg;              // XDG_RUNTIME_DIR set (to <root>/xdg)
    const char* userRun;   // "", "own" or "foreign": state of <root>/runuser
    const char* expected;  // the folder chosen, below <root>
};

class RuntimePlacesTest : public ::testing::TestWithParam<PlacesCase> {};

TEST_P(RuntimePlacesTest, ChoosesAFolderNoOtherUserCanCreateFirst) {
    const PlacesCase& c = GetParam();
    const std::string root = MakeTempRoot();
    ASSERT_FALSE(root.empty());
    // Each case fills RuntimePlaces directly, so RuntimeDirIn is tested without touching the
    // process environment.
    RuntimePlaces places;
    ASSERT_EQ(mkdir((root + "/home").c_str(), 0700), 0);
    places.home = root + "/home";
    places.userRunDir = root + "/runuser";
    if (c.xdg) {
        ASSERT_EQ(mkdir((root + "/xdg").c_str(), 0700), 0);
        places.xdgRuntimeDir = root + "/xdg";
    } else {
        // A relative XDG path counts as absent; the case expects the choice to fall through to the
        // run folder or home.
        places.xdgRuntimeDir = "relative/ignored";
    }
    // The run folder exists only for the "own" and "foreign" cases; with "" it is missing, so home
    // is chosen.
    if (std::string(c.userRun) != "") {
        ASSERT_EQ(mkdir(places.userRunDir.c_str(), 0700), 0);
    }
    if (std::string(c.userRun) == "foreign" && !GiveToAnotherUser(places.userRunDir)) {
        RemoveTree(root);
        GTEST_SKIP() << "needs root to give a folder to another user";
    }
    std::string path, error;
    EXPECT_TRUE(RuntimeDirIn(places, &path, &error)) << error;
    EXPECT_EQ(path, root + c.expected);
    struct stat st{};
    // lstat rather than stat is used, so a symlink at the chosen place would fail the S_ISDIR
    // check.
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The chosen folder must end with mode 0700 and be owned by the calling user, whichever of the
    // three places was used.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());
    RemoveTree(root);
}

INSTANTIATE_TEST_SUITE_P(
    Places, RuntimePlacesTest,
    ::testing::Values(PlacesCase{"XdgWins", true, "own", "/xdg/zq"},
                      PlacesCase{"OwnRunUser", false, "own", "/runuser/zq"},
                      PlacesCase{"NoRunUserMeansHomeCache", false, "", "/home/.cache/zq/run"},
                      PlacesCase{"ForeignRunUserIsPassedOver", false, "foreign", "/home/.cache/zq/run"}),
    [](const ::testing::TestParamInfo<PlacesCase>& param) { return std::string(param.param.name); });

struct RefusedCase {
    const char* name;
    const char* folder;  // below <root>; the folder that is refused
    const char* fault;   // "mode", "owner" or "file"
    const char* reason;
};

class RuntimeRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

// A refused folder is named in the message with what is wrong with it, so
// the user can repair it.
TEST_P(RuntimeRefusedTest, NamesTheFolderAndWhatIsWrong) {
    const RefusedCase& c = GetParam();
    const std::string root = MakeTempRoot();
    ASSERT_FALSE(root.empty());
    RuntimePlaces places;
    places.home = root + "/home";
    // The run folder never exists here, so any folder not under /xdg is looked for in the home
    // cache.
    places.userRunDir = root + "/no-such-runuser";
    // rfind with position 0 only checks for the prefix: XDG is configured just for the cases whose
    // refused folder starts with /xdg.
    if (std::string(c.folder).rfind("/xdg", 0) == 0) places.xdgRuntimeDir = root + "/xdg";
    const std::string folder = root + c.folder;
    const std::string parent = folder.substr(0, folder.rfind('/'));
    // mkdir -p builds every parent of the folder under test, so only that last component carries
    // the fault.
    ASSERT_EQ(system(("mkdir -p '" + parent + "'").c_str()), 0);
    const std::string fault = c.fault;
    if (fault == "file") {
        // creat leaves a plain file where the folder should be, giving the "not a folder" refusal.
        ASSERT_EQ(close(creat(folder.c_str(), 0600)), 0);
    } else {
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        if (fault == "mode") {
            // The folder is made with 0700 first and then opened to the group, so the refusal
            // reports mode 0750.
            ASSERT_EQ(chmod(folder.c_str(), 0750), 0);
        }
        if (fault == "owner" && !GiveToAnotherUser(folder)) {
            RemoveTree(root);
            GTEST_SKIP() << "needs root to give a folder to another user";
        }
    }
    std::string path = "untouched", error;
    EXPECT_FALSE(RuntimeDirIn(places, &path, &error));
    // A refusal leaves the output path as it was, so "untouched" must survive.
    EXPECT_EQ(path, "untouched");
    // rfind at position 0 requires the message to start with the refused folder's full path
    // followed by " is refused: ".
    EXPECT_EQ(error.rfind(folder + " is refused: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    RemoveTree(root);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, RuntimeRefusedTest,
    ::testing::Values(RefusedCase{"XdgFolderOpenToGroup", "/xdg/zq", "mode", "open to other users (mode 0750"},
                      RefusedCase{"XdgFolderOfAnotherUser", "/xdg/zq", "owner", "belongs to another user"},
                      RefusedCase{"HomeFolderOpenToGroup", "/home/.cache/zq/run", "mode", "open to other users"},
                      RefusedCase{"HomeFolderIsAFile", "/home/.cache/zq/run", "file", "not a folder"},
                      RefusedCase{"HomeParentOfAnotherUser", "/home/.cache/zq", "owner", "belongs to another user"}),
    [](const ::testing::TestParamInfo<RefusedCase>& param) { return std::string(param.param.name); });

}  // namespace

TEST(Runtime, WithoutXdgRuntimeDirTheFolderIsInTheHomeCache) {
    ScopedRuntimeDir scratch;
    const std::string home = scratch.path() + "/home";
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    const char* oldHome = getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    // Without XDG_RUNTIME_DIR the choice goes to the system run folder for this uid, or to the
    // home cache when that folder is missing or not owned by the user.
    unsetenv("XDG_RUNTIME_DIR");
    setenv("HOME", home.c_str(), 1);
    std::string path, error;
    const bool ok = RuntimeDir(&path, &error);
    // HOME is restored before any ASSERT can return early, so a failure does not leave later tests
    // with the scratch home.
    if (oldHome) setenv("HOME", savedHome.c_str(), 1);
    else unsetenv("HOME");
    ASSERT_TRUE(ok) << error;
    struct stat st{};
    if (stat(("/run/user/" + std::to_string(getuid())).c_str(), &st) == 0 && st.st_uid == getuid())
        EXPECT_EQ(path, "/run/user/" + std::to_string(getuid()) + "/zq");
    else
        EXPECT_EQ(path, home + "/.cache/zq/run");
}

namespace {

bool PathExists(const std::string& path) {
    struct stat st{};
    // lstat also reports a dangling symlink as present, so the checks after release see any
    // leftover entry.
    return lstat(path.c_str(), &st) == 0;
}

// A child process that holds a COM number for devicePath until it is killed.
pid_t HoldInChild(int comNumber, const std::string& devicePath) {
    // The pipe makes the parent wait until the child's hold is either in place or refused.
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        ComPortHold hold;
        // The child reports 'y' or 'n' and then pauses forever, so its hold lasts until the test
        // kills it.
        const char held = HoldComPort(comNumber, devicePath, &hold, nullptr) == ComClaim::Held ? 'y' : 'n';
        (void)!write(ready[1], &held, 1);
        for (;;) pause();
    }
    close(ready[1]);
    char held = 0;
    // A failed fork, or a child that exits before writing, ends the read with no byte, so ok is
    // false in both cases.
    const bool ok = read(ready[0], &held, 1) == 1 && held == 'y';
    close(ready[0]);
    // A child that could not hold is killed and reaped here, so the caller only sees -1.
    if (!ok && pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

}  // namespace

// A simulator killed with SIGKILL leaves its entry behind, and its device
// path is soon given to another pseudo-terminal: another simulator's line.
// Such an entry names no port, and the next program that wants the number
// gets it.
TEST(PortDirectory, AKilledHoldersEntryIsStaleNamesNoPortAndIsTakenOver) {
    ScopedRuntimeDir runtime;
    PortHandle otherSimulator;
    std::string otherLine;
    // A real pseudo-terminal is opened so the held device path exists, like a running simulator's
    // line.
    ASSERT_EQ(OpenPtyMaster(&otherSimulator, &otherLine), PortResult::Ok);
    const pid_t holder = HoldInChild(30, otherLine);
    ASSERT_GT(holder, 0);
    std::string device;
    EXPECT_EQ(InspectComEntry(30, &device, nullptr), ComEntry::Held);
    EXPECT_EQ(ComPortDevicePath(30), otherLine);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);

    // After SIGKILL the entry is stale yet still records its device path; ComPortDevicePath and
    // OpenPortNumber no longer hand it out.
    EXPECT_EQ(InspectComEntry(30, &device, nullptr), ComEntry::Stale);
    EXPECT_EQ(device, otherLine);
    EXPECT_EQ(ComPortDevicePath(30), "");
    PortHandle port = kNoPort;
    EXPECT_EQ(OpenPortNumber(30, &port), PortResult::NotFound);
    EXPECT_EQ(port, kNoPort);
    EXPECT_NE(LastPortErrorText().find("COM30 names no port: the program that registered it"), std::string::npos)
        << LastPortErrorText();
    // A stale entry counts as free, so the search stops at 30 itself.
    EXPECT_EQ(FindFreeComNumber(30), 30);

    ComPortHold hold;
    std::string error;
    ASSERT_EQ(HoldComPort(30, "/dev/pts/new-line", &hold, &error), ComClaim::Held) << error;
    EXPECT_EQ(hold.comNumber, 30);
    EXPECT_EQ(InspectComEntry(30, &device, nullptr), ComEntry::Held);
    EXPECT_EQ(device, "/dev/pts/new-line");
    // Releasing resets lockFd to -1 and removes both the entry and its lock file.
    ReleaseComPort(&hold);
    EXPECT_EQ(hold.lockFd, -1);
    EXPECT_EQ(InspectComEntry(30, nullptr, nullptr), ComEntry::None);
    EXPECT_FALSE(PathExists(runtime.path() + "/zq/ports/COM30"));
    EXPECT_FALSE(PathExists(runtime.path() + "/zq/ports/COM30.lock"));
    ClosePort(otherSimulator);
}

TEST(PortDirectory, ALiveHoldKeepsEveryoneElseOff) {
    ScopedRuntimeDir runtime;
    ComPortHold first, second;
    std::string error;
    ASSERT_EQ(HoldComPort(31, "/dev/pts/first", &first, &error), ComClaim::Held) << error;
    // While the first hold lives, a second claim fails, and the error names the holder's device
    // path.
    EXPECT_EQ(HoldComPort(31, "/dev/pts/second", &second, &error), ComClaim::Taken);
    EXPECT_EQ(error, "COM31 is held by another running program (/dev/pts/first)");
    EXPECT_FALSE(RegisterComPort(31, "/dev/null", &error));
    EXPECT_NE(error.find("held by another running program"), std::string::npos) << error;
    EXPECT_FALSE(UnregisterComPort(31));
    EXPECT_EQ(ComPortDevicePath(31), "/dev/pts/first");
    // The held 31 is skipped, so the free search and HoldFreeComPort both land on 32.
    EXPECT_EQ(FindFreeComNumber(31), 32);
    ASSERT_EQ(HoldFreeComPort(31, "/dev/pts/second", &second, &error), ComClaim::Held) << error;
    EXPECT_EQ(second.comNumber, 32);
    ReleaseComPort(&second);
    ReleaseComPort(&first);
    // A second release of an already released hold does nothing.
    ReleaseComPort(&first);  // a second release does nothing
    EXPECT_EQ(InspectComEntry(31, nullptr, nullptr), ComEntry::None);
    EXPECT_EQ(InspectComEntry(32, nullptr, nullptr), ComEntry::None);
}

// Entries made for devices (the USB search, a path given to zmx) have no
// holder: they stay valid while the device exists and are only replaced
// once it is gone.
TEST(PortDirectory, DeviceEntriesLastWhileTheirDeviceExists) {
    ScopedRuntimeDir runtime;
    std::string error, device;
    ASSERT_TRUE(RegisterComPort(12, "/dev/null", &error)) << error;
    ASSERT_TRUE(RegisterComPort(13, "/nonexistent/ttyUSB9", &error)) << error;
    // An entry for an existing device has no lock file and reports Device rather than Held.
    EXPECT_EQ(InspectComEntry(12, &device, nullptr), ComEntry::Device);
    EXPECT_EQ(device, "/dev/null");
    EXPECT_FALSE(PathExists(runtime.path() + "/zq/ports/COM12.lock"));
    ComPortHold hold;
    EXPECT_EQ(HoldComPort(12, "/dev/pts/sim", &hold, &error), ComClaim::Taken);
    EXPECT_EQ(error, "COM12 is already taken by /dev/null");
    EXPECT_EQ(ComPortDevicePath(12), "/dev/null");
    // COM13's device path does not exist, so its entry gives way and the simulator's hold replaces
    // it.
    ASSERT_EQ(HoldComPort(13, "/dev/pts/sim", &hold, &error), ComClaim::Held) << error;
    EXPECT_EQ(ComPortDevicePath(13), "/dev/pts/sim");
    ReleaseComPort(&hold);
    EXPECT_TRUE(UnregisterComPort(12));
    // Unregistering succeeds once; a second call finds no entry and returns false.
    EXPECT_FALSE(UnregisterComPort(12));
    EXPECT_EQ(HoldComPort(0, "/dev/pts/sim", &hold, &error), ComClaim::Failed);
    EXPECT_EQ(HoldComPort(257, "/dev/pts/sim", &hold, &error), ComClaim::Failed);
}

// Simulators started at the same moment each get a number of their own.
TEST(PortDirectory, SimultaneousHoldersNeverShareANumber) {
    ScopedRuntimeDir runtime;
    constexpr int kHolders = 8;
    std::vector<ComPortHold> holds(kHolders);
    std::vector<ComClaim> claims(kHolders, ComClaim::Failed);
    std::vector<std::thread> threads;
    for (int i = 0; i < kHolders; ++i)
        threads.emplace_back([&, i] {
            claims[i] = HoldFreeComPort(5, "/dev/pts/sim" + std::to_string(i), &holds[i], nullptr);
        });
    for (auto& t : threads) t.join();
    std::set<int> numbers;
    for (int i = 0; i < kHolders; ++i) {
        ASSERT_EQ(claims[i], ComClaim::Held) << i;
        numbers.insert(holds[i].comNumber);
        EXPECT_EQ(ComPortDevicePath(holds[i].comNumber), holds[i].devicePath);
    }
    // Eight distinct numbers prove that no two holders shared one.
    EXPECT_EQ(numbers.size(), size_t(kHolders));
    for (auto& h : holds) ReleaseComPort(&h);
}

TEST(PortDirectory, ARefusedRuntimeFolderIsNamedWhenAPortIsLookedUp) {
    ScopedRuntimeDir runtime;
    ASSERT_EQ(mkdir((runtime.path() + "/zq").c_str(), 0777), 0);
    // With mode 0777 every port lookup fails as Unavailable. The exact message gives the folder,
    // its mode and the required 0700.
    chmod((runtime.path() + "/zq").c_str(), 0777);
    std::string error;
    EXPECT_EQ(InspectComEntry(9, nullptr, &error), ComEntry::Unavailable);
    EXPECT_EQ(error, runtime.path() + "/zq is refused: it is open to other users (mode 0777, it must be 0700)");
    ComPortHold hold;
    EXPECT_EQ(HoldFreeComPort(5, "/dev/pts/sim", &hold, &error), ComClaim::Failed);
    EXPECT_NE(error.find(runtime.path() + "/zq is refused"), std::string::npos) << error;
    PortHandle port = kNoPort;
    // OpenPortNumber reports NotFound here, and only LastPortErrorText shows that the cause is the
    // refused folder.
    EXPECT_EQ(OpenPortNumber(9, &port), PortResult::NotFound);
    EXPECT_NE(LastPortErrorText().find(runtime.path() + "/zq is refused"), std::string::npos) << LastPortErrorText();
}
