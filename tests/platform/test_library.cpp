// Libraries loaded while running: taken only from beside the asking module,
// with the loader's reason when they are missing.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "platform/library.h"

namespace zq::platform {
namespace {

TEST(Library, FoldersOfTheProgramAndOfALoadedLibrary) {
    // Tests and the suite's libraries are built into one folder.
    const std::string bin = std::filesystem::canonical(ZQ_BIN_DIR).string();
    EXPECT_EQ(ProgramFolder(), bin);
    EXPECT_EQ(ModuleFolder(reinterpret_cast<const void*>(&TickCount)), bin);
    int local = 0;
    EXPECT_EQ(ModuleFolder(&local), "");
}

// Run by the test below in a copy of this program started through a link in
// another folder, as /usr/bin/zmx links to the installed program.
TEST(Library, FoldersSeenThroughALinkToTheProgram) {
    const char* expected = std::getenv("ZQ_TEST_REAL_FOLDER");
    if (expected == nullptr) GTEST_SKIP() << "only inside the link test";
    EXPECT_EQ(ProgramFolder(), expected);
    EXPECT_EQ(ModuleFolder(reinterpret_cast<const void*>(&TickCount)), expected);
    static const int inProgram = 0;
    EXPECT_EQ(ModuleFolder(&inProgram), expected);
}

TEST(Library, AProgramStartedThroughALinkFindsTheFolderOfItsRealFile) {
    const std::string bin = std::filesystem::canonical(ZQ_BIN_DIR).string();
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    char dir[] = "/tmp/zqlink-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string link = std::string(dir) + "/program";
    std::filesystem::create_symlink(self, link);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("ZQ_TEST_REAL_FOLDER", bin.c_str(), 1);
        // Started by a relative name from the link's own folder as well.
        if (chdir(dir) != 0) _exit(3);
        execl("./program", "./program", "--gtest_filter=Library.FoldersSeenThroughALinkToTheProgram", nullptr);
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Library, OpensBesideTheModuleOnlyAndFindsItsSymbols) {
    std::string error;
    void* library = OpenLibraryBeside(reinterpret_cast<const void*>(&TickCount), "libzqplatform.so", &error);
    ASSERT_NE(library, nullptr) << error;
    EXPECT_EQ(LibrarySymbol(library, "this_symbol_does_not_exist"), nullptr);
    EXPECT_NE(LibrarySymbol(library, "_ZN2zq8platform9TickCountEv"), nullptr);
    CloseLibrary(library);
    // A library the loader could find elsewhere is not taken from there.
    EXPECT_EQ(OpenLibraryBeside(reinterpret_cast<const void*>(&TickCount), "libc.so.6", &error), nullptr);
    EXPECT_NE(error.find(std::filesystem::canonical(ZQ_BIN_DIR).string()), std::string::npos) << error;
}

TEST(Library, MissingLibraryGivesTheLoadersReason) {
    std::string error;
    EXPECT_EQ(OpenLibraryBeside(reinterpret_cast<const void*>(&TickCount), "libzq-no-such.so", &error), nullptr);
    EXPECT_NE(error.find("libzq-no-such.so"), std::string::npos) << error;
    EXPECT_EQ(OpenLibrary(std::string(ZQ_BIN_DIR) + "/no-such.so", nullptr), nullptr);
    EXPECT_EQ(LibrarySymbol(nullptr, "TickCount"), nullptr);
    CloseLibrary(nullptr);
}

}  // namespace
}  // namespace zq::platform
