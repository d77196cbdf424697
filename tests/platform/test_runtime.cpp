#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/runtime.h"
#include "platform/serial.h"
#include "test_support.h"

using namespace zq::platform;

TEST(Runtime, CreatesAPrivateFolderUnderXdgRuntimeDir) {
    ScopedRuntimeDir runtime;
    std::string path, error;
    ASSERT_TRUE(RuntimeDir(&path, &error)) << error;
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
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    chmod(path.c_str(), 0755);
    std::string error;
    EXPECT_FALSE(RuntimeDir(nullptr, &error));
    EXPECT_NE(error.find("open to other users"), std::string::npos) << error;
    // Nor is a port looked up through it.
    EXPECT_FALSE(RegisterComPort(9, "/dev/null", &error));
}

TEST(Runtime, PortDirectoryNamesAndFreeNumbers) {
    ScopedRuntimeDir runtime;
    int n = FindFreeComNumber(5);
    EXPECT_EQ(n, 5);
    ASSERT_TRUE(RegisterComPort(5, "/dev/pts/999", nullptr));
    EXPECT_EQ(FindFreeComNumber(5), 6);
    EXPECT_EQ(ComPortDevicePath(5), "/dev/pts/999");
    ASSERT_TRUE(RegisterComPort(5, "/dev/pts/998", nullptr));  // re-registering replaces
    EXPECT_EQ(ComPortDevicePath(5), "/dev/pts/998");
    EXPECT_TRUE(UnregisterComPort(5));
    EXPECT_EQ(ComPortDevicePath(5), "");
    EXPECT_EQ(ComPortDevicePath(3), "/dev/ttyS2");  // COM1..COM4 without an entry
    EXPECT_EQ(ComPortDevicePath(0), "");
    EXPECT_EQ(ComPortDevicePath(257), "");
    EXPECT_FALSE(RegisterComPort(0, "/dev/null", nullptr));
}
