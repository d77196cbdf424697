// The whole chain on a simulated camera: programs -> libzmxshare.so ->
// zmxhost -> libzmxcmd.so -> libzm1cmd.so -> pseudo-terminal -> camsim.

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "share_env.h"

class CamsimTest : public ShareTest {
protected:
    // Builds on ShareTest's private runtime folder, then skips the test when camsim or
    // libzmxcmd.so is missing; GTEST_SKIP only leaves SetUp, so TearDown still runs with camsim_
    // at -1. Otherwise it removes ZQ_ZMXHOST_BACKEND so the server is not pointed at
    // libzqfakecam.so, starts camsim and polls for its ready file up to 500 times every 10 ms,
    // about 5 s.
    void SetUp() override {
        ShareTest::SetUp();
        if (access(ZQ_BIN_DIR "/camsim", X_OK) != 0 || access(ZQ_BIN_DIR "/libzmxcmd.so", R_OK) != 0) {
            GTEST_SKIP() << "needs camsim and libzmxcmd.so in " ZQ_BIN_DIR " (build the whole tree)";
        }
        unsetenv("ZQ_ZMXHOST_BACKEND");
        // Set here, before any test opens a session and so before the client library starts the
        // server.
        setenv("ZQ_TEST_PAUSE_DIVISOR", "50", 1);
        std::string ready = runtime_ + "/camsim.ready";
        std::vector<std::string> args{"--model", "ZM-70", "--port", "COM7", "--ready-file", ready};
        // ExtraArgs is virtual and called from SetUp, once the object is fully built, so a
        // subclass override runs and can prepare files before camsim starts.
        for (const std::string& a : ExtraArgs()) args.push_back(a);
        // IpcSpawn writes camsim's process id into camsim_, which TearDown later signals.
        ASSERT_TRUE(zq::platform::IpcSpawn(ZQ_BIN_DIR "/camsim", args, &camsim_));
        for (int i = 0; i < 500 && !std::ifstream(ready).good(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(std::ifstream(ready).good()) << "camsim did not come up";
    }

    // ShareTest::TearDown kills the server and removes the runtime folder first; camsim is
    // terminated and reaped afterwards.
    void TearDown() override {
        ShareTest::TearDown();
        // The check skips the kill when SetUp was skipped before camsim was spawned.
        if (camsim_ > 0) {
            kill(camsim_, SIGTERM);
            waitpid(camsim_, nullptr, 0);
        }
        // Unset so the value does not carry over to later tests in the same process.
        unsetenv("ZQ_TEST_PAUSE_DIVISOR");
    }

    // Arguments for camsim beyond the model and port.
    virtual std::vector<std::string> ExtraArgs() { return {}; }

    // Process id of camsim; -1 until SetUp spawns it.
    int camsim_ = -1;
};

namespace {

// Progress callback whose context is the address of an int counter; it counts only event 0x10 and
// returns 0 for every event.
int CountProgress(int event, uint32_t, uintptr_t context) {
    if (event == 0x10) ++*reinterpret_cast<int*>(context);
    return 0;
}

}  // namespace

TEST_F(CamsimTest, TwoProgramsShareOneCameraSession) {
    ZmxSession a = nullptr;
    ZmxSession b = nullptr;
    uint16_t port = 7, speed = 7, memory = 0, state = 0;
    uint8_t identity[4] = {7, 0, 0, 0};
    // The first open on port 7 at speed 7 must keep the identity bytes it was given.
    ASSERT_EQ(ZmxCode(ZmxOpenCommPort(&a, &port, &speed, identity, &memory, &state)), 0);
    EXPECT_EQ(identity[0], 7);

    uint16_t port2 = 7, speed2 = 2, memory2 = 0, state2 = 0;
    uint8_t identity2[4] = {7, 0, 0, 0};
    // The second program asks for speed 2 on the same port; the server answers from the session
    // already open, so speed, identity and memory all come back equal to the first program's.
    ASSERT_EQ(ZmxCode(ZmxOpenCommPort(&b, &port2, &speed2, identity2, &memory2, &state2)), 0);
    EXPECT_EQ(speed2, 7) << "the second program gets the working speed of the first";
    EXPECT_EQ(0, std::memcmp(identity, identity2, 4));
    EXPECT_EQ(memory2, memory);

    uint16_t countA = 0, countB = 0;
    // Both handles must see the same camera, so their file counts agree and the camera is not
    // empty.
    ASSERT_EQ(ZmxCode(ZmxGetTotalFile(a, &countA)), 0);
    ASSERT_EQ(ZmxCode(ZmxGetTotalFile(b, &countB)), 0);
    EXPECT_EQ(countA, countB);
    ASSERT_GT(countA, 0);

    char name[14];
    // Asks for file 1 with a 14-byte name buffer; Data and DataSize are filled in by the receive.
    ZmxReceiveRecord rec{1, name, nullptr, 0, 0};
    int steps = 0;
    // Passes the address of steps as the callback context, so CountProgress counts the reports of
    // this transfer.
    ZmxProgress progress{&CountProgress, reinterpret_cast<uintptr_t>(&steps), nullptr, 0, 0};
    ASSERT_EQ(ZmxCode(ZmxReceiveDscFile(b, &rec, 1, &progress)), 0);
    EXPECT_GT(rec.DataSize, 0u);
    // The returned block belongs to the caller: its ZqMemSize must match DataSize, and it is
    // released with ZqMemFree.
    EXPECT_EQ(ZqMemSize(rec.Data), rec.DataSize);
    EXPECT_GT(steps, 0);
    EXPECT_NE(rec.FileType, 0);
    ZqMemFree(rec.Data);

    // The first close returns 0 raw; the second, being the last, is compared through ZmxCode
    // because it closes the camera.
    EXPECT_EQ(ZmxCloseCommPort(a), 0u);
    EXPECT_EQ(ZmxCode(ZmxCloseCommPort(b)), 0) << "the last close closes the camera";
}

namespace {

// Files of a camera with both memories filled, told apart by name and bytes.
struct MemoryFile {
    // Folder under the files directory: "internal" or "card".
    const char* memory;
    const char* name;
};
// Three internal and two card files, so the tests expect counts of 3 and 2 and names INT… or CRD…
// depending on the memory.
constexpr MemoryFile kMemoryFiles[] = {{"internal", "INT00001.JPG"}, {"internal", "INT00002.JPG"},
                                       {"internal", "INT00003.JPG"}, {"card", "CRD00001.JPG"},
                                       {"card", "CRD00002.JPG"}};

// Bytes unique to each name: length 700 + 13 per character, so "CRD00002.JPG" (12 characters)
// gives 856 bytes, and byte i is name[i % 12] + i, truncated to 8 bits.
std::vector<uint8_t> ContentOf(const std::string& name) {
    std::vector<uint8_t> bytes(700 + name.size() * 13);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(name[i % name.size()] + i);
    return bytes;
}

// The zero-filled buffer keeps the string terminated even if the call writes nothing.
std::string NameOf(ZmxSession s, uint16_t file) {
    char name[14] = {};
    EXPECT_EQ(ZmxCode(ZmxGetFileName(s, file, name)), 0);
    return name;
}

// Reports a failed call as a test failure and returns the count, which stays 0 then.
uint16_t CountOf(ZmxSession s) {
    uint16_t count = 0;
    EXPECT_EQ(ZmxCode(ZmxGetTotalFile(s, &count)), 0);
    return count;
}

}  // namespace

class TwoMemoryCamsimTest : public CamsimTest {
protected:
    // Writes each file to runtime_/files/<memory>/<name> before camsim starts, so camsim gets the
    // folder through --files and TearDown removes it along with the runtime folder.
    std::vector<std::string> ExtraArgs() override {
        std::string dir = runtime_ + "/files";
        for (const MemoryFile& f : kMemoryFiles) {
            std::filesystem::create_directories(dir + "/" + f.memory);
            std::ofstream out(dir + "/" + f.memory + "/" + f.name, std::ios::binary);
            std::vector<uint8_t> bytes = ContentOf(f.name);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        return {"--files", dir};
    }

    // Uses EXPECT rather than ASSERT so it can return a value; callers assert the handle is not
    // null.
    ZmxSession OpenCamera() {
        ZmxSession s = nullptr;
        uint16_t port = 7, speed = 7, memory = 0, state = 0;
        uint8_t identity[4] = {7, 0, 0, 0};
        EXPECT_EQ(ZmxCode(ZmxOpenCommPort(&s, &port, &speed, identity, &memory, &state)), 0);
        return s;
    }
};

TEST_F(TwoMemoryCamsimTest, ProgramsOnDifferentMemoriesEachGetAndEraseTheirOwnFiles) {
    ZmxSession card = OpenCamera();
    ASSERT_NE(card, nullptr);
    // The card program selects memory 1 and the internal one memory 0; the counts below show 1 is
    // the card.
    ASSERT_EQ(ZmxCode(ZmxSetCurrentMemory(card, 1)), 0);
    ZmxSession internal = OpenCamera();
    ASSERT_NE(internal, nullptr);
    ASSERT_EQ(ZmxCode(ZmxSetCurrentMemory(internal, 0)), 0);

    // Two rounds so each query follows one made by the other program on the other memory; the
    // server must switch memory for every request, not only once.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(NameOf(card, 1), "CRD00001.JPG");
        EXPECT_EQ(NameOf(internal, 1), "INT00001.JPG");
        EXPECT_EQ(CountOf(card), 2);
        EXPECT_EQ(CountOf(internal), 3);
    }

    char name[14];
    // Receives the second card file with no progress callback and checks its name and bytes
    // against ContentOf.
    ZmxReceiveRecord rec{2, name, nullptr, 0, 0};
    ASSERT_EQ(ZmxCode(ZmxReceiveDscFile(card, &rec, 0, nullptr)), 0);
    EXPECT_STREQ(name, "CRD00002.JPG");
    std::vector<uint8_t> expected = ContentOf("CRD00002.JPG");
    ASSERT_EQ(rec.DataSize, expected.size());
    // ZqMemLock gives a readable pointer to the block; it is unlocked before the block is freed.
    auto* bytes = static_cast<const uint8_t*>(ZqMemLock(rec.Data));
    EXPECT_EQ(0, std::memcmp(bytes, expected.data(), expected.size()));
    ZqMemUnlock(rec.Data);
    ZqMemFree(rec.Data);

    // The copying program erases what it copied while the other one has the
    // camera on its own memory.
    EXPECT_EQ(NameOf(internal, 3), "INT00003.JPG");
    // ZmxEraseFile takes the file number through a pointer.
    uint16_t erase = 2;
    ASSERT_EQ(ZmxCode(ZmxEraseFile(card, &erase)), 0);
    // Erasing card file 2 leaves one card file, while the internal count and file 2's name there
    // stay unchanged.
    EXPECT_EQ(CountOf(card), 1);
    EXPECT_EQ(CountOf(internal), 3) << "nothing of the internal memory was erased";
    EXPECT_EQ(NameOf(internal, 2), "INT00002.JPG");

    EXPECT_EQ(ZmxCode(ZmxCloseCommPort(card)), 0);
    EXPECT_EQ(ZmxCode(ZmxCloseCommPort(internal)), 0);
}

namespace {

// entered is set when the callback starts; released is set by the test to wake it, or by Stall
// itself when it gives up waiting.
struct StalledProgram {
    std::atomic<bool> entered{false};
    std::atomic<bool> released{false};
};

// A program that stops answering at the first report of its transfer (a
// stopped process, a frozen desktop) and wakes up 20 s later.
int Stall(int, uint32_t, uintptr_t context) {
    // Polls up to 2000 times every 10 ms, about 20 s, unless the test releases it sooner.
    auto* p = reinterpret_cast<StalledProgram*>(context);
    p->entered = true;
    for (int i = 0; i < 2000 && !p->released; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Set even after the full wait, so the test's check that released is still false shows whether
    // the other open had to wait out the stall.
    p->released = true;
    return 0;
}

}  // namespace

TEST_F(CamsimTest, AProgramThatStopsAnsweringLosesItsTransferNotTheCamera) {
    // Set before this first open, which starts the server, and removed right after so later tests
    // start their servers without it.
    setenv("ZQ_ZMXHOST_CALLBACK_LIMIT_MS", "1500", 1);
    ZmxSession stalled = nullptr;
    uint16_t port = 7, speed = 7, memory = 0, state = 0;
    uint8_t identity[4] = {7, 0, 0, 0};
    ASSERT_EQ(ZmxCode(ZmxOpenCommPort(&stalled, &port, &speed, identity, &memory, &state)), 0);
    unsetenv("ZQ_ZMXHOST_CALLBACK_LIMIT_MS");

    StalledProgram program;
    uint32_t stalledResult = 0;
    // The transfer runs on its own thread because its callback blocks; the main thread waits until
    // the callback has been entered.
    std::thread transfer([&] {
        char name[14];
        ZmxReceiveRecord rec{1, name, nullptr, 0, 0};
        ZmxProgress progress{&Stall, reinterpret_cast<uintptr_t>(&program), nullptr, 0, 0};
        stalledResult = ZmxReceiveDscFile(stalled, &rec, 1, &progress);
        ZqMemFree(rec.Data);
    });
    while (!program.entered) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    ZmxSession other = nullptr;
    uint16_t port2 = 7, speed2 = 7, memory2 = 0, state2 = 0;
    uint8_t identity2[4] = {7, 0, 0, 0};
    // This open happens while the first program's callback is stalled; it must return before the
    // 20 s stall ends.
    uint32_t opened = ZmxOpenCommPort(&other, &port2, &speed2, identity2, &memory2, &state2);
    EXPECT_FALSE(program.released) << "the other program waited until the stalled one woke up";
    ASSERT_EQ(ZmxCode(opened), 0);
    char name[14];
    ZmxReceiveRecord rec{1, name, nullptr, 0, 0};
    int steps = 0;
    ZmxProgress progress{&CountProgress, reinterpret_cast<uintptr_t>(&steps), nullptr, 0, 0};
    // A second transfer on the same camera must succeed while the first program is still stalled.
    EXPECT_EQ(ZmxCode(ZmxReceiveDscFile(other, &rec, 1, &progress)), 0) << "the camera was left usable";
    EXPECT_GT(rec.DataSize, 0u);
    ZqMemFree(rec.Data);

    // Wakes the stalled callback and joins the thread; the stalled receive must then report
    // 0xFF61, which the assertion message calls a cancelled transfer.
    program.released = true;
    transfer.join();
    EXPECT_EQ(ZmxCode(stalledResult), 0xFF61) << "the stalled program learns that its transfer was cancelled";
    EXPECT_EQ(ZmxCode(ZmxCloseCommPort(other)), 0);
    EXPECT_EQ(ZmxCode(ZmxCloseCommPort(stalled)), 0);
}
