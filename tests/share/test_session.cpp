/*
 * Tests how programs share one camera session through the server. The first open starts the server
 * and fixes the port and speed; later opens join it and are counted, and the last close closes the
 * camera. Some failure codes drop every client's session, while others leave the session open.
 * Also covered are the checks made before any request is sent, the ordinal table, values crossing
 * in both directions, handles used on several threads, each client's own memory choice, and how an
 * open is returned when its program ends without closing. Opens and Closes read the camera
 * module's open and close counts through two query calls.
 */
#include <cstring>
#include <thread>
#include <vector>

#include "share_env.h"

namespace {

// All in- and out-values of one ZmxOpenCommPort call: identity[0] carries the model in, and the
// rest of identity, memory, state and the session come back.
struct OpenOut {
    uint32_t result;
    uint16_t port, speed, memory, state;
    uint8_t identity[4];
    ZmxSession session;
};

// Opens with the given port, speed and model and returns the result together with every out-value.
OpenOut OpenWith(uint16_t port, uint16_t speed, uint8_t model) {
    OpenOut o{};
    o.port = port;
    o.speed = speed;
    o.identity[0] = model;
    o.result = ZmxOpenCommPort(&o.session, &o.port, &o.speed, o.identity, &o.memory, &o.state);
    return o;
}

// Reads the camera open count, and the call itself must succeed.
uint16_t Opens(ZmxSession s) {
    uint16_t n = 0;
    EXPECT_EQ(ZmxGetMemoryRestNumber(s, &n), 0u);
    return n;
}

// Reads the camera close count in the same way.
uint16_t Closes(ZmxSession s) {
    uint16_t n = 0;
    EXPECT_EQ(ZmxGetMemoryType(s, &n), 0u);
    return n;
}

}  // namespace

TEST_F(ShareTest, FirstOpenStartsTheServerAndLaterOpensShareIt) {
    EXPECT_EQ(ServerPid(), 0);
    OpenOut a = OpenWith(5, 3, 7);
    ASSERT_EQ(a.result, 0u);
    int server = ServerPid();
    EXPECT_GT(server, 0);
    // identity[1], memory 1 and state 2 are the values the camera module reports on this first
    // open.
    EXPECT_EQ(a.identity[1], 0x21);
    EXPECT_EQ(a.memory, 1);
    EXPECT_EQ(a.state, 2);

    ASSERT_EQ(ZmxSetCurrentState(a.session, 3), 0u);
    ASSERT_EQ(ZmxSetCurrentMemory(a.session, 2), 0u);
    // The joining open asks for speed 7 and model 4, but the running session keeps the first
    // open's speed and identity.
    OpenOut b = OpenWith(5, 7, 4);
    ASSERT_EQ(b.result, 0u);
    EXPECT_EQ(ServerPid(), server) << "a running server is not started again";
    EXPECT_EQ(b.port, 5);
    EXPECT_EQ(b.speed, 3) << "the second client gets the first open's speed";
    EXPECT_EQ(0, std::memcmp(b.identity, a.identity, 4));
    EXPECT_EQ(b.memory, 2) << "current memory and state are read afresh";
    EXPECT_EQ(b.state, 3);
    EXPECT_EQ(Opens(b.session), 1) << "the camera is opened once";

    // a's close is not the last, so it returns 0; b's close is the last and returns the camera's
    // close result.
    EXPECT_EQ(ZmxCloseCommPort(a.session), 0u);
    EXPECT_EQ(ZmxCloseCommPort(b.session), 0x00AB0000u);
}

TEST_F(ShareTest, OpenForAnotherPortIsRefusedAndLeavesTheSessionAlone) {
    OpenOut a = OpenWith(5, 3, 7);
    ASSERT_EQ(a.result, 0u);
    OpenOut b = OpenWith(6, 3, 7);
    // 0xFF9B is the refusal an open for another port gets while the camera is open on port 5.
    EXPECT_EQ(b.result, 0xFF9Bu);
    EXPECT_EQ(b.session, nullptr);
    uint16_t count = 0;
    EXPECT_EQ(ZmxGetTotalFile(a.session, &count), 0u);
    EXPECT_EQ(count, 6);
    EXPECT_EQ(Opens(a.session), 1);
    EXPECT_EQ(ZmxCloseCommPort(a.session), 0x00AB0000u) << "the refused open was not counted";
}

TEST_F(ShareTest, ClosesAreCountedAndTheLastOneClosesTheCamera) {
    // Three opens count as a single camera open, and until the third close the close count stays
    // at 0.
    ZmxSession a = Open();
    ZmxSession b = Open();
    ZmxSession c = Open();
    EXPECT_EQ(ZmxCloseCommPort(a), 0u);
    EXPECT_EQ(Closes(b), 0);
    EXPECT_EQ(ZmxCloseCommPort(b), 0u);
    EXPECT_EQ(ZmxCloseCommPort(c), 0x00AB0000u) << "the camera module's result, detail bits included";

    // The counts carry over into the server's next camera session: d makes the second open and
    // sees the one earlier close.
    ZmxSession d = Open();
    EXPECT_EQ(Opens(d), 2);
    EXPECT_EQ(Closes(d), 1);
    EXPECT_EQ(ZmxCloseCommPort(d), 0x00AB0000u);
}

// Each reset test runs once for each of the failure codes that drop the session.
class ForcedReset : public ShareTest, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(ForcedReset, DropsEveryClientsSession) {
    ZmxSession a = Open();
    ZmxSession b = Open();
    // The failure code comes back as the code of a's call and drops every session: b's next call
    // gets 0xFF4F, and its out-value is zeroed.
    uint32_t failure = ZmxSetISO(a, GetParam());
    EXPECT_EQ(ZmxCode(failure), GetParam());
    uint16_t count = 7;
    EXPECT_EQ(ZmxGetTotalFile(b, &count), 0xFF4Fu);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ZmxGetTotalFile(a, &count), 0xFF4Fu);
    EXPECT_EQ(ZmxCloseCommPort(a), 0xFF4Fu) << "the handle is freed all the same";

    // c opens the camera anew, so the open count is 2 and the one close is the one the reset made.
    ZmxSession c = Open();
    EXPECT_EQ(Opens(c), 2);
    EXPECT_EQ(Closes(c), 1) << "the reset closed the camera";
    EXPECT_EQ(ZmxCloseCommPort(c), 0x00AB0000u);
    EXPECT_EQ(ZmxCloseCommPort(b), 0xFF4Fu);
}

// A program whose session a reset dropped does not get another program's
// new session: its requests are refused and its close leaves that session
// open.
TEST_P(ForcedReset, ADroppedSessionStaysDroppedWhenAnotherProgramOpens) {
    ZmxSession a = Open();
    ZmxSession b = Open();
    EXPECT_EQ(ZmxCode(ZmxSetISO(a, GetParam())), GetParam());
    // c starts a fresh camera session after the reset, while a and b still hold their dropped
    // handles.
    ZmxSession c = Open();
    uint16_t count = 7;
    EXPECT_EQ(ZmxGetTotalFile(b, &count), 0xFF4Fu);
    EXPECT_EQ(ZmxCloseCommPort(b), 0xFF4Fu);
    EXPECT_EQ(ZmxCloseCommPort(a), 0xFF4Fu);
    EXPECT_EQ(ZmxGetTotalFile(c, &count), 0u) << "the two closes must not have closed c's session";
    EXPECT_EQ(Closes(c), 1) << "closed once, by the reset";
    EXPECT_EQ(ZmxCloseCommPort(c), 0x00AB0000u);
}

INSTANTIATE_TEST_SUITE_P(LinkAndCameraFailures, ForcedReset, ::testing::Values(0xFF68, 0xFEFF));

TEST_F(ShareTest, OtherFailuresKeepTheSession) {
    ZmxSession a = Open();
    // 0xFE02 reaches the caller unchanged but leaves the session open.
    EXPECT_EQ(ZmxSetISO(a, 0xFE02), 0xFE02u);
    uint16_t count = 0;
    EXPECT_EQ(ZmxGetTotalFile(a, &count), 0u);
    EXPECT_EQ(ZmxCloseCommPort(a), 0x00AB0000u);
}

TEST_F(ShareTest, ChecksComeBeforeTheServerIsAsked) {
    uint16_t count = 9;
    // The client checks before any request: a null out-pointer gives 0xFF4A, and a null session
    // with a valid out-pointer gives 0xFF4F with the out-value zeroed.
    EXPECT_EQ(ZmxGetTotalFile(nullptr, nullptr), 0xFF4Au);
    EXPECT_EQ(ZmxGetTotalFile(nullptr, &count), 0xFF4Fu);
    EXPECT_EQ(count, 0);
    ZmxConfig config{};
    EXPECT_EQ(ZmxGetConfig(nullptr, &config), 0xFF4Fu) << "the module defaults are not reachable";
    EXPECT_EQ(ZmxSetConfig(nullptr, &config), 0xFF4Fu);
    EXPECT_EQ(ZmxSetMemo(nullptr, 1, nullptr), 0xFF4Au);
    ZmxReceiveRecord rec{};
    // The order of checks is a null Name, then mode 1 without a progress record (both 0xFF4A), and
    // only then the null session.
    EXPECT_EQ(ZmxReceiveDscFile(nullptr, &rec, 0, nullptr), 0xFF4Au) << "null Name";
    char name[14];
    rec.Name = name;
    EXPECT_EQ(ZmxReceiveDscFile(nullptr, &rec, 1, nullptr), 0xFF4Au) << "mode 1 without ZmxProgress";
    EXPECT_EQ(ZmxReceiveDscFile(nullptr, &rec, 0, nullptr), 0xFF4Fu);
    uint16_t state = 5;
    // The open also checks its arguments first, clears state and starts no server.
    EXPECT_EQ(ZmxOpenCommPort(nullptr, nullptr, nullptr, nullptr, nullptr, &state), 0xFF4Au);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(ServerPid(), 0) << "nothing was started";

    char notAHandle[64] = "not a session handle";
    // Memory that never was a handle is refused with 0xFF87.
    EXPECT_EQ(ZmxGetTotalFile(notAHandle, &count), 0xFF87u);
}

TEST_F(ShareTest, OrdinalTableHasTheOperationsAndEmptySlots) {
    int filled = 0;
    // Of ordinals 290 to 400, only 301 to 396 hold operations, minus 303, 304, 328 and 340 to 349:
    // 96 - 3 - 10 = 83 filled slots.
    for (uint32_t ordinal = 290; ordinal <= 400; ++ordinal) {
        void* proc = ZmxProcAddress(ordinal);
        bool empty = ordinal < 301 || ordinal > 396 || ordinal == 303 || ordinal == 304 || ordinal == 328 ||
                     (ordinal >= 340 && ordinal <= 349);
        EXPECT_EQ(proc == nullptr, empty) << ordinal;
        filled += proc != nullptr;
    }
    EXPECT_EQ(filled, 83);
    EXPECT_EQ(ZmxProcAddress(305), reinterpret_cast<void*>(&ZmxGetTotalFile));
    EXPECT_EQ(ZmxProcAddress(396), reinterpret_cast<void*>(&ZmxExtReceiveFile));
}

// Every one-value setting travels by its own request code to the operation
// with the same ordinal: what a Set stores, the matching Get returns.
TEST_F(ShareTest, EverySettingRoundTripsByOrdinal) {
    struct Pair {
        uint32_t get, set;
    };
    // Each pair is a Get ordinal followed by its Set ordinal; each pair gets a different value
    // from 101 upward, so a Get that answers from another setting's storage fails.
    const Pair pairs[] = {{324, 319}, {325, 369}, {326, 320}, {327, 321}, {329, 322}, {330, 373},
                          {331, 323}, {332, 370}, {333, 334}, {355, 354}, {357, 356}, {359, 358},
                          {367, 368}, {371, 372}, {379, 380}, {383, 384}, {385, 386}, {389, 390}};
    using GetProc = uint32_t (*)(ZmxSession, uint16_t*);
    using SetProc = uint32_t (*)(ZmxSession, uint16_t);
    ZmxSession s = Open();
    uint16_t value = 100;
    for (const Pair& p : pairs) {
        ++value;
        ASSERT_EQ(reinterpret_cast<SetProc>(ZmxProcAddress(p.set))(s, value), 0u) << p.set;
        uint16_t got = 0;
        ASSERT_EQ(reinterpret_cast<GetProc>(ZmxProcAddress(p.get))(s, &got), 0u) << p.get;
        EXPECT_EQ(got, value) << p.get;
    }
    EXPECT_EQ(ZmxCloseCommPort(s), 0x00AB0000u);
}

TEST_F(ShareTest, RecordsAndTextsCrossBothWays) {
    ZmxSession s = Open();
    // After the round trip, the clock record is compared byte for byte.
    ZmxDateTime clock{5, 6, 7, 8, 9, 110, {1, 2, 3}};
    ASSERT_EQ(ZmxSetClock(s, &clock), 0u);
    ZmxDateTime back{};
    ASSERT_EQ(ZmxGetClock(s, &back), 0u);
    EXPECT_EQ(0, std::memcmp(&clock, &back, sizeof clock));

    ZmxConfig config{};
    // extra is set before the call and must come back unchanged, while the call fills in the other
    // fields.
    config.extra = 0x7777;
    ASSERT_EQ(ZmxGetConfig(s, &config), 0u);
    EXPECT_EQ(config.timeoutMs, 2200);
    EXPECT_EQ(config.blockSize, 128);
    EXPECT_EQ(config.extra, 0x7777) << "the eleventh word crosses both ways";

    ASSERT_EQ(ZmxSetDistinction(s, "owner of camera"), 0u);
    char owner[21] = "x";
    ASSERT_EQ(ZmxGetDistinction(s, owner), 0u);
    EXPECT_STREQ(owner, "owner of camera");

    std::string memoText(256, 'm');
    // A 256-character memo with encoding 2 fits in a 258-byte buffer on the way back.
    ASSERT_EQ(ZmxSetMemo0(s, 3, 2, memoText.c_str()), 0u);
    char memo[258];
    uint16_t encoding = 0;
    ASSERT_EQ(ZmxGetMemo0(s, 3, &encoding, memo), 0u);
    EXPECT_EQ(std::string(memo), memoText);
    EXPECT_EQ(encoding, 2);
    std::string tooLong(400, 'm');
    EXPECT_EQ(ZmxSetMemo0(s, 3, 2, tooLong.c_str()), 0xFF4Au) << "cut to its buffer, then refused by the camera module";

    uint16_t first = 0, second = 0, third = 0;
    ASSERT_EQ(ZmxGetFileAmount(s, 4, &first, &second), 0u);
    EXPECT_EQ(first, 8);
    EXPECT_EQ(second, 12);
    ASSERT_EQ(ZmxSetRecordParameter(s, 1, 2, 3), 0u);
    ASSERT_EQ(ZmxGetRecordParameter(s, &first, &second, &third), 0u);
    // Weights of 1, 10 and 100 expose any swap: 1 + 2 * 10 + 3 * 100 = 321 only in the order set.
    EXPECT_EQ(first + second * 10 + third * 100, 321);

    char name[14];
    ASSERT_EQ(ZmxGetFileName(s, 2, name), 0u);
    EXPECT_STREQ(name, "ZQX00002.JPG");
    uint32_t size = 0;
    ASSERT_EQ(ZmxGetFileSize(s, 2, &size), 0u);
    EXPECT_EQ(size, 6007u);
    EXPECT_EQ(ZmxGetFileSize(s, 77, &size), 0xFE05u);
    EXPECT_EQ(size, 0u) << "out-values are copied back only on success";
    uint32_t capacity = 0;
    ASSERT_EQ(ZmxGetMemoryCapacity(s, &capacity), 0u);
    EXPECT_EQ(capacity, 0x01000000u);
    ASSERT_EQ(ZmxExtDriveFree(s, 2, &capacity), 0u);
    EXPECT_EQ(capacity, 0x08000002u);

    ZmxExtFileInfo info{};
    ASSERT_EQ(ZmxExtDirectoryFileInfo(s, "/DCIM/PIC1.JPG", &info), 0u);
    EXPECT_STREQ(info.Name, "PIC1.JPG");
    EXPECT_EQ(info.Size, 14u);

    uint16_t number = 4;
    // Without a progress record, ZmxPlay hands back the next number, so 4 becomes 5.
    ASSERT_EQ(ZmxPlay(s, &number, 0, nullptr), 0u);
    EXPECT_EQ(number, 5);
    EXPECT_EQ(ZmxCloseCommPort(s), 0x00AB0000u);
}

TEST_F(ShareTest, HandlesOnSeveralThreadsAreServedSideBySide) {
    constexpr int kThreads = 4;
    // Each of four threads drives its own handle with 200 pairs of queries; counting failures per
    // thread means no counter is shared between threads.
    constexpr int kCalls = 200;
    ZmxSession sessions[kThreads];
    for (auto& s : sessions) s = Open();
    int failures[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                uint16_t count = 0;
                uint32_t capacity = 0;
                failures[t] += ZmxGetTotalFile(sessions[t], &count) != 0 || count != 6;
                failures[t] += ZmxGetMemoryCapacity(sessions[t], &capacity) != 0 || capacity != 0x01000000u;
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << t;
    for (auto& s : sessions) ZmxCloseCommPort(s);
}

TEST_F(ShareTest, EachClientWorksOnTheMemoryItChoseOrFoundAtItsOpen) {
    OpenOut a = OpenWith(5, 3, 7);
    OpenOut b = OpenWith(5, 3, 7);
    ASSERT_EQ(a.result, 0u);
    ASSERT_EQ(b.result, 0u);
    // b joined without choosing a memory, so it found memory 1.
    ASSERT_EQ(b.memory, 1);

    ASSERT_EQ(ZmxSetCurrentMemory(a.session, 2), 0u);
    uint16_t memory = 0;
    EXPECT_EQ(ZmxGetCurrentMemory(b.session, &memory), 0u);
    EXPECT_EQ(memory, 1) << "b never chose a memory: it keeps the one it found at its open";
    EXPECT_EQ(ZmxGetCurrentMemory(a.session, &memory), 0u);
    EXPECT_EQ(memory, 2);

    // The last request before c's open was made for a, on memory 2, so c finds memory 2; b's later
    // choice of 3 changes only b.
    OpenOut c = OpenWith(5, 3, 7);
    ASSERT_EQ(c.result, 0u);
    EXPECT_EQ(c.memory, 2) << "a new client finds the camera where the last request left it";
    ASSERT_EQ(ZmxSetCurrentMemory(b.session, 3), 0u);
    for (auto [session, expected] : {std::pair{a.session, 2}, std::pair{b.session, 3}, std::pair{c.session, 2}}) {
        EXPECT_EQ(ZmxGetCurrentMemory(session, &memory), 0u);
        EXPECT_EQ(memory, expected);
    }
    for (ZmxSession s : {a.session, b.session, c.session}) ZmxCloseCommPort(s);
}

TEST_F(ShareTest, AProgramThatEndsWithoutClosingGivesItsOpenBack) {
    // The test runs once with the child killed by SIGKILL and once with it exiting normally; in
    // neither case does the child close its session.
    for (int how : {SIGKILL, 0}) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ZmxSession s = nullptr;
            uint16_t port = 5, speed = 3, memory = 0, state = 0;
            uint8_t identity[4] = {7, 0, 0, 0};
            // A failed open ends the child with status 1, and the parent's check then fails.
            if (ZmxOpenCommPort(&s, &port, &speed, identity, &memory, &state) != 0) _exit(1);
            if (how != 0) raise(how);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(how != 0 ? WIFSIGNALED(status) : WIFEXITED(status) && WEXITSTATUS(status) == 0);

        // The server learns of the end when the connection closes; an open of
        // another port succeeds once the camera has been closed for it.
        OpenOut other{};
        // Polls up to 100 times, 20 ms apart (about two seconds), while the open on port 6 is
        // still refused with 0xFF9B.
        for (int i = 0; i < 100; ++i) {
            other = OpenWith(6, 3, 7);
            if (other.result != 0xFF9Bu) break;
            usleep(20000);
        }
        ASSERT_EQ(other.result, 0u) << "the ended program's open still holds the camera on its port";
        EXPECT_EQ(ZmxCloseCommPort(other.session), 0x00AB0000u) << "the only open left is this one";
    }
}
