/*
 * Checks that libzmxcmd.so's ordinal table and its Zmx entry points behave like the command module
 * they forward to. The first test loads the library the way a loader would and compares every
 * table slot against the exported symbol of the same name. The other two call each operation once
 * through Zmx and once through Zm1 and require identical 32-bit results and outputs: first with no
 * camera, then on a live session. The live session is opened against a camsim process spawned into
 * a temporary runtime folder, and the test kills that process and removes the folder when it
 * finishes.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/clock.h"
#include "platform/ipc.h"
#include "zm1cmd.h"
#include "zmx.h"

namespace {

// Ordinals in 301..396 that must have no entry: 303, 304, 328 and 340 to 349, thirteen in all. For
// example, 345 gives true and 339 gives false.
bool EmptySlot(uint32_t ordinal) {
    return ordinal == 303 || ordinal == 304 || ordinal == 328 || (ordinal >= 340 && ordinal <= 349);
}

}  // namespace

// The table is what the server binds by, so it is checked as a loader sees
// it: by ordinal, against the exported names.
TEST(ZmxcmdOrdinals, EveryOperationByOrdinalAndNameAndNoOtherSlot) {
    // RTLD_NOW resolves every symbol at load time, so an unresolved dependency fails the ASSERT
    // here rather than at the first call through the table.
    void* lib = dlopen(ZQ_BIN_DIR "/libzmxcmd.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    // The table function maps an ordinal to a function pointer and returns null for a slot that
    // holds nothing.
    auto table = reinterpret_cast<void* (*)(uint32_t)>(dlsym(lib, "ZmxProcAddress"));
    ASSERT_NE(table, nullptr);
    int filled = 0;
// Each expansion checks one operation: the stringified name is looked up with dlsym and must equal
// the table entry for its ordinal. Each expansion also adds one to filled.
#define CHECK_ORDINAL(ordinal, name)                      \
    EXPECT_EQ(table(ordinal), dlsym(lib, #name)) << #name; \
    ++filled;
    // ZMX_OPERATIONS applies the macro it is given to every (ordinal, name) pair, so no operation
    // can be skipped by hand.
    ZMX_OPERATIONS(CHECK_ORDINAL)
#undef CHECK_ORDINAL
    EXPECT_EQ(filled, 83);
    // Probes below the range, at its edges, inside the empty slots and beyond 396; all of them
    // must come back null.
    for (uint32_t ordinal : {0u, 300u, 303u, 304u, 328u, 340u, 345u, 349u, 397u, 1000u}) {
        EXPECT_EQ(table(ordinal), nullptr) << ordinal;
    }
    // Every ordinal in the range is filled exactly when EmptySlot says it is not empty.
    for (uint32_t ordinal = 301; ordinal <= 396; ++ordinal) {
        EXPECT_EQ(table(ordinal) == nullptr, EmptySlot(ordinal)) << ordinal;
    }
    dlclose(lib);
}

// Without a camera: the command module's own refusals and defaults come back
// unchanged.
TEST(ZmxcmdDispatch, ReturnsTheCommandModulesAnswersUnchanged) {
    // Both configs start identical, with the same 0x1111 sentinel in the trailing field, so the
    // memcmp after the calls shows whether either call wrote differently.
    ZmxConfig viaZmx{};
    Zm1Config viaZm1{};
    viaZmx.extra = 0x1111;
    viaZm1.spare = 0x1111;
    EXPECT_EQ(ZmxGetConfig(nullptr, &viaZmx), Zm1GetConfig(nullptr, &viaZm1));
    // The byte compare over sizeof viaZmx relies on ZmxConfig and Zm1Config having the same
    // layout.
    EXPECT_EQ(0, std::memcmp(&viaZmx, &viaZm1, sizeof viaZmx));

    ZmxConfig bad = viaZmx;
    // The same altered config goes to both calls, reinterpreted as Zm1Config, and only the two
    // return codes are compared.
    bad.blockSize = 100;
    EXPECT_EQ(ZmxSetConfig(nullptr, &bad), Zm1SetConfig(nullptr, reinterpret_cast<Zm1Config*>(&bad)));

    uint16_t a = 1, b = 1;
    EXPECT_EQ(ZmxGetTotalFile(nullptr, &a), Zm1GetTotalFile(nullptr, &b));
    EXPECT_EQ(ZmxReceiveDscFile(nullptr, nullptr, 0, nullptr), Zm1ReceiveDscFile(nullptr, nullptr, 0, nullptr));
    // Port 0 makes the open fail. The other inputs are nonzero so that both calls see the same
    // non-default values.
    uint16_t port = 0, speed = 7, memory = 9, state = 9;
    uint8_t identity[4] = {7, 0, 0, 0};
    ZmxSession viaZmxSession = nullptr;
    Zm1Session viaZm1Session = nullptr;
    uint32_t zmx = ZmxOpenCommPort(&viaZmxSession, &port, &speed, identity, &memory, &state);
    uint32_t zm1 = Zm1OpenCommPort(&viaZm1Session, &port, &speed, identity, &memory, &state);
    // ZmxCode extracts the code part of the 32-bit result; nonzero here means the open was
    // refused.
    EXPECT_NE(ZmxCode(zmx), 0) << "port 0 names no port";
    EXPECT_EQ(zmx, zm1);
    // A refused open must leave the session handle null.
    EXPECT_EQ(viaZmxSession, nullptr);
}

// On a live session the same call made both ways gives the same 32 bits,
// detail byte included, and the same outputs.
TEST(ZmxcmdDispatch, BitForBitOnALiveSession) {
    // Skips rather than fails when camsim has not been built.
    if (access(ZQ_BIN_DIR "/camsim", X_OK) != 0) GTEST_SKIP() << "needs camsim in " ZQ_BIN_DIR;
    zq::platform::SetPauseDivisor(50);
    // mkdtemp replaces the XXXXXX in place, so dir holds the created path from here on.
    char dir[] = "/tmp/zqdispatch-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // Set before the spawn so that the child inherits it.
    setenv("XDG_RUNTIME_DIR", dir, 1);
    std::string ready = std::string(dir) + "/ready";
    int camsim = -1;
    ASSERT_TRUE(zq::platform::IpcSpawn(ZQ_BIN_DIR "/camsim", {"--model", "ZM-50", "--port", "COM9", "--ready-file", ready},
                                       &camsim));
    // Polls for at most 500 × 10 ms = 5 s. If the ready file never appears, the loop ends anyway
    // and the open below fails the test.
    for (int i = 0; i < 500 && !std::ifstream(ready).good(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    ZmxSession session = nullptr;
    // Port 9 corresponds to the "--port COM9" given to camsim.
    uint16_t port = 9, speed = 4, memory = 0, state = 0;
    uint8_t identity[4] = {5, 0, 0, 0};
    uint32_t opened = ZmxOpenCommPort(&session, &port, &speed, identity, &memory, &state);
    ASSERT_EQ(ZmxCode(opened), 0) << std::hex << opened;
    // The same handle is passed as a Zm1Session, so both call paths act on one live session.
    auto s1 = static_cast<Zm1Session>(session);

    uint16_t x = 0, y = 0;
    EXPECT_EQ(ZmxGetTotalFile(session, &x), Zm1GetTotalFile(s1, &y));
    EXPECT_EQ(x, y);
    EXPECT_EQ(ZmxGetCurrentState(session, &x), Zm1GetCurrentState(s1, &y));
    EXPECT_EQ(x, y);
    uint32_t big = 0, big1 = 0;
    EXPECT_EQ(ZmxGetMemoryCapacity(session, &big), Zm1GetMemoryCapacity(s1, &big1));
    EXPECT_EQ(big, big1);
    // A drive index of 0 on a ZM-50 is refused with 0xFF46, and the Zm1 call must return the
    // identical 32 bits.
    uint32_t refused = ZmxExtDriveCapacity(session, 0, &big);
    EXPECT_EQ(refused, Zm1ExtDriveCapacity(s1, 0, &big1));
    EXPECT_EQ(ZmxCode(refused), 0xFF46) << "the external drive is the ZM-70's alone";
    // The buffers are zero-filled, so EXPECT_STREQ compares valid strings even if a call writes
    // nothing.
    char name[14] = {}, name1[14] = {};
    EXPECT_EQ(ZmxGetFileName(session, 1, name), Zm1GetFileName(s1, 1, name1));
    EXPECT_STREQ(name, name1);

    EXPECT_EQ(ZmxCode(ZmxCloseCommPort(session)), 0);
    // SIGTERM stops camsim, and waitpid reaps it before its folder is removed.
    kill(camsim, SIGTERM);
    waitpid(camsim, nullptr, 0);
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing during the test.
    std::filesystem::remove_all(dir, ec);
}
