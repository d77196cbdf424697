// Libraries loaded while running: taken only from beside the asking module,
// with the loader's reason when they are missing.

#include <gtest/gtest.h>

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
