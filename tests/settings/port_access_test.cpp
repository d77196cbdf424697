/*
 * Checks the advice given when a serial device exists but the user cannot open it. No advice is
 * given for a missing device, an empty path, an openable device, or a COM number without a device.
 * Otherwise the advice names the device, the adduser command for the given user, the need to log
 * in again, and a udev rule. XDG_RUNTIME_DIR points at a private folder, so COM numbers registered
 * here stay out of the user's real port directory.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "platform/runtime.h"
#include "settings/connection.h"

namespace fs = std::filesystem;
using namespace zq::settings;

namespace {

// Each test gets its own root holding a runtime folder and a plain file named like a tty.
class PortAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("zq-access-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "run");
        // Leaves the runtime folder open to its owner only.
        fs::permissions(root_ / "run", fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
        // Stands in for a device node; only its permissions matter here.
        device_ = root_ / "ttyUSB0";
        std::ofstream(device_) << "";
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
    fs::path device_;
};

// A file the user can open needs no advice, and neither do COM9, which was never registered, or
// COM0.
TEST_F(PortAccessTest, NoAdviceWhenPermissionIsNotTheProblem) {
    EXPECT_EQ(DevicePermissionAdvice((root_ / "missing").string(), "ann"), "");
    EXPECT_EQ(DevicePermissionAdvice("", "ann"), "");
    EXPECT_EQ(DevicePermissionAdvice(device_.string(), "ann"), "");
    EXPECT_EQ(PortPermissionAdvice("COM9"), "") << "a COM number without a device";
    EXPECT_EQ(PortPermissionAdvice("COM0"), "");
}

TEST_F(PortAccessTest, ADeviceClosedToTheUserNamesItsGroupAndTheWayIn) {
    // Root ignores file permission bits, so the closed device would still open and no advice would
    // come back.
    if (::geteuid() == 0) GTEST_SKIP() << "root may open any device; run as a user";
    // With every permission bit cleared, an open by an ordinary user fails.
    fs::permissions(device_, fs::perms::none);
    const std::string advice = DevicePermissionAdvice(device_.string(), "ann");
    EXPECT_NE(advice.find(device_.string()), std::string::npos) << advice;
    EXPECT_NE(advice.find("sudo adduser ann "), std::string::npos) << advice;
    EXPECT_NE(advice.find("log in again"), std::string::npos) << advice;
    EXPECT_NE(advice.find("udev rule"), std::string::npos) << advice;

    // The same advice through a COM number of the port directory.
    ASSERT_TRUE(zq::platform::RegisterComPort(7, device_.string(), nullptr));
    // The COM name is matched regardless of case, so com7 finds the device registered under 7.
    const std::string viaCom = PortPermissionAdvice("com7");
    EXPECT_NE(viaCom.find(device_.string()), std::string::npos) << viaCom;
    // A device path given directly gets advice too.
    EXPECT_EQ(PortPermissionAdvice(device_.string()).empty(), false);
}

}  // namespace
