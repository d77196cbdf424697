// How sending depends on the image library the command module loads at run
// time: from the module's own folder first, refused with 0xFF44 when the
// library or a function it needs is missing. Each case runs a copy of the
// command module from a folder of its own, with or without a stand-in
// library beside it.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "xfer_fixture.h"

namespace zqtest {
namespace {

namespace fs = std::filesystem;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new XferEnvironment);

struct ModuleCopy {
    fs::path dir;
    void* handle = nullptr;
    decltype(&Zm1OpenCommPort) open = nullptr;
    decltype(&Zm1CloseCommPort) close = nullptr;
    decltype(&Zm1SendDscFile) send = nullptr;

    // A folder with the command module and its link library, and the
    // stand-in image library when asked for.
    bool Load(bool withPartialLibrary, std::string* error) {
        char tmpl[] = "/tmp/zm1copy-XXXXXX";
        dir = mkdtemp(tmpl);
        const fs::path bin = ZQ_BIN_DIR;
        for (const char* f : {"libzm1cmd.so", "libzqlink.so"}) fs::copy_file(bin / f, dir / f);
        if (withPartialLibrary) fs::copy_file(bin / "libzm1xfer_partial_exifkit.so", dir / "libexifkit.so");
        handle = dlopen((dir / "libzm1cmd.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            *error = dlerror();
            return false;
        }
        open = reinterpret_cast<decltype(open)>(dlsym(handle, "Zm1OpenCommPort"));
        close = reinterpret_cast<decltype(close)>(dlsym(handle, "Zm1CloseCommPort"));
        send = reinterpret_cast<decltype(send)>(dlsym(handle, "Zm1SendDscFile"));
        return open && close && send;
    }
    // The copy stays loaded; only its folder goes.
    ~ModuleCopy() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

struct LibraryCase {
    const char* what;
    bool partialLibrary;
    uint8_t model;
    uint8_t variant;
    uint8_t firstByte;
    uint16_t result;
    bool announced;
};

class ImageLibraryTest : public ::testing::TestWithParam<LibraryCase> {};

TEST_P(ImageLibraryTest, SendDependsOnTheLibraryBesideTheModule) {
    const LibraryCase& c = GetParam();
    ModuleCopy m;
    std::string error;
    ASSERT_TRUE(m.Load(c.partialLibrary, &error)) << error;
    bool announced = false;
    ScriptCamera camera(c.model, false, [&](uint8_t command, const Bytes&, ScriptCamera::Context& cam) {
        if (command != 0xA1) return cam.Reply(command, 0x01, 0x00);
        announced = true;
        cam.Reply(command, 0x00, 0x00, {4, 0});
        Bytes data;
        cam.ReceiveData(&data);
    }, c.variant);
    static int com = 160;
    ASSERT_TRUE(camera.Start(com, &error)) << error;
    Zm1Session session = nullptr;
    uint16_t port = static_cast<uint16_t>(com++), speed = 7;
    uint8_t identity[4] = {c.model, 0, 0, 0};
    uint16_t memory = 0, state = 0;
    ASSERT_EQ(m.open(&session, &port, &speed, identity, &memory, &state) & 0xFFFF, 0u);

    Bytes file = Pattern(2048);
    file[0] = c.firstByte;
    char name[] = "x.jpg";
    FileTransferRecord rec{0, name, NewBlock(file), 2048, 1};
    EXPECT_EQ(m.send(session, &rec, 0, nullptr) & 0xFFFF, c.result);
    EXPECT_EQ(announced, c.announced);
    ZqMemFree(rec.Data);
    m.close(session);
    camera.Stop();
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, ImageLibraryTest,
    ::testing::Values(LibraryCase{"missing", false, 4, 1, 0xFF, 0xFF44, false},
                      LibraryCase{"besideTheModule", true, 4, 1, 0xFF, 0, true},
                      LibraryCase{"outOfMemory", true, 4, 1, 0x10, 0xFF87, false},
                      LibraryCase{"noModifyForFirstZm1", true, 3, 0, 0xFF, 0xFF44, false}),
    [](const auto& p) { return std::string(p.param.what); });

}  // namespace
}  // namespace zqtest
