#include <dirent.h>
#include <sys/mman.h>

#include <cstring>
#include <functional>
#include <thread>

#include "share_env.h"

using namespace zq::ipc;
namespace pf = zq::platform;

namespace {

// Connections the server holds, and the request objects (block, events)
// it holds; the latter may include those of the request just answered.
struct Held {
    // Counted from link targets in /proc/<pid>/fd: sockets as connections, memfd and eventfd
    // descriptors as objects.
    int connections = 0;
    int objects = 0;
};

// Returns zeros when the fd folder cannot be opened; "." and ".." fail readlink and are skipped.
Held HeldBy(int pid) {
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    Held held;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            char link[256] = {};
            // The buffer is zero-filled and readlink may write at most 255 bytes, so the target
            // stays terminated.
            if (readlink((dir + "/" + e->d_name).c_str(), link, sizeof link - 1) <= 0) continue;
            std::string target = link;
            // rfind with position 0 is a prefix test.
            held.connections += target.rfind("socket:", 0) == 0;
            held.objects += target.rfind("/memfd:", 0) == 0 || target == "anon_inode:[eventfd]";
        }
        closedir(d);
    }
    return held;
}

// SendRaw's result when the server closed the connection without answering; -2 means the request
// could not be set up, sent or answered.
constexpr int64_t kDropped = -1;

// A client that speaks the protocol by hand, so tests can send what the
// client library never would.
struct RawRequest {
    // The defaults form a plain request with code 1025 and two zero bytes; malformed cases start
    // from such a request and change one thing.
    uint32_t kind = kPlainMessage;
    uint32_t code = 1025;
    std::vector<uint8_t> payload = std::vector<uint8_t>(2, 0);
    // Changes made after the block is filled and before it is sent.
    std::function<void(uint8_t* block, WireMessage& m, std::vector<int>& fds)> tamper;
};

// Creates a connection, a reply event, a callback-done event and a block of header plus payload,
// fills the header and sends the message with the three descriptors.
int64_t SendRaw(const RawRequest& req) {
    std::string path;
    if (!ServerSocketPath(&path, nullptr)) return -2;
    int conn = pf::IpcConnect(path);
    int reply = pf::IpcEventCreate();
    int done = pf::IpcEventCreate();
    size_t size = kHeaderSize + req.payload.size();
    int block = pf::IpcSharedCreate(size);
    auto* view = static_cast<uint8_t*>(pf::IpcSharedMap(block, size, true));
    if (conn < 0 || view == nullptr) return -2;
    StoreCell(view, kTotalSize, uint32_t(size));
    StoreCell(view, kClientProcessId, uint32_t(getpid()));
    StoreCell(view, kReplyEvent, uint32_t(reply));
    StoreCell(view, kRequestCode, req.code);
    // The done event is written into the header only for callback messages but is always sent as
    // the third descriptor.
    if (req.kind == kCallbackMessage) StoreCell(view, kCallbackDoneEvent, uint32_t(done));
    std::memcpy(view + kHeaderSize, req.payload.data(), req.payload.size());
    WireMessage m{req.kind, uint32_t(block), 3, {uint32_t(block), uint32_t(reply), uint32_t(done)}};
    std::vector<int> fds{block, reply, done};
    // Runs after the block is filled and before sending, so it can change header cells, the
    // message or the descriptor list.
    if (req.tamper) req.tamper(view, m, fds);
    int64_t result = -2;
    if (pf::IpcSend(conn, &m, sizeof m, fds.data(), fds.size())) {
        pf::IpcWaitItem items[2];
        items[0].fd = reply;
        items[0].readable = true;
        items[1].fd = conn;
        items[1].hangup = true;
        // Waits up to 30 s for the reply event or a hang-up on the connection.
        pf::IpcWait(items, 2, 30000);
        // A finished status gives the server's result; a closed connection without one gives
        // kDropped; anything else stays -2.
        if (LoadCell(view, kStatus) == kStatusDone) {
            result = LoadCell(view, kResult);
        } else if (items[1].closed) {
            result = kDropped;
        }
    }
    pf::IpcSharedUnmap(view, size);
    for (int fd : {conn, reply, done, block}) pf::IpcClose(fd);
    return result;
}

// Zero bytes with a 16-bit mode word at modeOffset when it fits: Payload(40, 2) puts 2 at bytes
// 34–35, while Payload(2) has no mode.
std::vector<uint8_t> Payload(size_t size, uint16_t mode = 0, size_t modeOffset = 34) {
    std::vector<uint8_t> p(size, 0);
    if (size >= modeOffset + 2) PutWord(p.data(), modeOffset, mode);
    return p;
}

}  // namespace

struct CodeCase {
    uint32_t code;
    bool sessionOpen;
    uint32_t result;
};

class UnknownCodes : public ShareTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(UnknownCodes, AreAnsweredWithoutACall) {
    // For the closed case a session is opened and closed first, so a server is running with no
    // session open; that close is the last one and returns 0x00AB0000.
    ZmxSession s = GetParam().sessionOpen ? Open() : nullptr;
    if (!GetParam().sessionOpen) {
        ZmxSession t = Open();
        ASSERT_EQ(ZmxCloseCommPort(t), 0x00AB0000u);
    }
    RawRequest r;
    r.code = GetParam().code;
    EXPECT_EQ(SendRaw(r), int64_t(GetParam().result));
    if (s != nullptr) {
        EXPECT_EQ(ZmxCloseCommPort(s), 0x00AB0000u);
    }
}

// Codes 999 and 1083 get 0xFF46 with a session open and 0xFF4F without one.
INSTANTIATE_TEST_SUITE_P(Codes, UnknownCodes,
                         ::testing::Values(CodeCase{999, true, 0xFF46}, CodeCase{1083, true, 0xFF46},
                                           CodeCase{999, false, 0xFF4F}, CodeCase{1083, false, 0xFF4F}));

TEST_F(ShareTest, CallbackRequestsNeedACodeAndModeThatCarryOne) {
    ZmxSession s = Open();
    struct Case {
        uint32_t code;
        std::vector<uint8_t> payload;
    };
    // Callback messages with code 1002 in mode 0 or 2, or with codes 1025 and 999, are each
    // expected to get 0xFFFF.
    const Case cases[] = {{1002, Payload(40, 0)}, {1002, Payload(52, 2)}, {1025, Payload(2)}, {999, Payload(2)}};
    for (const Case& c : cases) {
        RawRequest r;
        r.kind = kCallbackMessage;
        r.code = c.code;
        r.payload = c.payload;
        EXPECT_EQ(SendRaw(r), 0xFFFF) << c.code;
    }
    RawRequest plainWithCallback;
    plainWithCallback.code = 1002;
    // A plain message carrying mode 1 is also refused with 0xFFFF.
    plainWithCallback.payload = Payload(48, 1);
    EXPECT_EQ(SendRaw(plainWithCallback), 0xFFFF) << "a client's callback address never reaches the camera code";
    EXPECT_EQ(ZmxCloseCommPort(s), 0x00AB0000u);
}

struct Malformed {
    const char* what;
    int64_t result;
    RawRequest request;
};

TEST_F(ShareTest, MalformedRequestsNeitherCrashNorConfuseTheServer) {
    ZmxSession s = Open();
    int server = ServerPid();
    // Builds a tamper hook that overwrites one header cell.
    auto header = [](size_t offset, uint32_t value) {
        return [=](uint8_t* b, WireMessage&, std::vector<int>&) { StoreCell(b, offset, value); };
    };
    // Each case keeps a valid request apart from one defect and expects either 0xFF87 or a dropped
    // connection.
    std::vector<Malformed> cases = {
        {"size field disagrees with the block", 0xFF87, {kPlainMessage, 1025, Payload(2), header(kTotalSize, 44)}},
        {"status not pending", 0xFF87, {kPlainMessage, 1025, Payload(2), header(kStatus, 1)}},
        {"payload too long for the code", 0xFF87, {kPlainMessage, 1025, Payload(6), nullptr}},
        {"payload of another progress mode", 0xFF87, {kPlainMessage, 1002, Payload(40, 2), nullptr}},
        {"callback-done event that is not one", 0xFF87,
         {kCallbackMessage, 1002, Payload(48, 1),
          [](uint8_t* b, WireMessage&, std::vector<int>&) { StoreCell(b, kCallbackDoneEvent, LoadCell(b, 0) + 999); }}},
        {"reply event that is not one", kDropped,
         {kPlainMessage, 1025, Payload(2),
          [](uint8_t* b, WireMessage& m, std::vector<int>&) { StoreCell(b, kReplyEvent, m.values[0]); }}},
        {"block handle not sent", kDropped,
         {kPlainMessage, 1025, Payload(2), [](uint8_t*, WireMessage& m, std::vector<int>&) { m.handle = 4321; }}},
        {"block that is not sealed shared memory", kDropped,
         {kPlainMessage, 1025, Payload(2),
          [](uint8_t*, WireMessage&, std::vector<int>& fds) {
              // The real block is swapped for memory whose size its owner
              // could still change under the server.
              int loose = memfd_create("loose", MFD_CLOEXEC);
              // An unsealed 42-byte memfd replaces the real block descriptor.
              ASSERT_EQ(ftruncate(loose, 42), 0);
              fds[0] = loose;
          }}},
        {"send naming the reply event as its data", 0xFF87,
         {kPlainMessage, 1003,
          [] {
              // A send with stated size 1024 at payload offset 12 whose data handle at offset 8 is
              // replaced by the reply event's number.
              auto p = Payload(40, 0);
              PutDword(p.data(), 12, 1024);
              return p;
          }(),
          [](uint8_t* b, WireMessage& m, std::vector<int>&) { PutDword(b + kHeaderSize, 8, m.values[1]); }}},
    };
    for (const Malformed& c : cases) {
        EXPECT_EQ(SendRaw(c.request), c.result) << c.what;
    }

    // Texts without their NUL are cut inside their buffers.
    RawRequest owner;
    // 21 'A' bytes with no NUL; ZmxGetDistinction then gives back 20 of them, so the text is cut
    // to fit its terminator.
    owner.code = 1064;
    owner.payload.assign(21, 'A');
    EXPECT_EQ(SendRaw(owner), 0);
    char text[21];
    ASSERT_EQ(ZmxGetDistinction(s, text), 0u);
    EXPECT_EQ(std::string(text), std::string(20, 'A'));

    // The same server process must answer and keep serving the open session.
    EXPECT_EQ(ServerPid(), server);
    uint16_t count = 0;
    EXPECT_EQ(ZmxGetTotalFile(s, &count), 0u);
    EXPECT_EQ(ZmxCloseCommPort(s), 0x00AB0000u);
}

TEST_F(ShareTest, AHandleCarriesOneCallAtATime) {
    ZmxSession s = Open();
    ZmxSession other = Open();
    uint32_t slow = 1;
    std::thread t([&] { slow = ZmxFormatMemory(s); });
    WaitUntilHeld();
    uint16_t count = 0;
    EXPECT_EQ(ZmxGetTotalFile(s, &count), 0xFF87u);
    ReleaseCamera();
    t.join();
    EXPECT_EQ(slow, 0u);
    EXPECT_EQ(ZmxGetTotalFile(s, &count), 0u);
    // After release both handles work again.
    EXPECT_EQ(ZmxGetTotalFile(other, &count), 0u);
    ZmxCloseCommPort(other);
    ZmxCloseCommPort(s);
}

TEST_F(ShareTest, AClientReturnsAtOnceWhenTheServerDiesDuringItsCall) {
    ZmxSession s = Open();
    uint32_t result = 0;
    // The server is killed while it holds the format call; the blocked client must return 0xFFFF,
    // and the close of its handle gets 0xFFFF too.
    std::thread t([&] { result = ZmxFormatMemory(s); });
    WaitUntilHeld();
    KillServer();
    t.join();
    EXPECT_EQ(result, 0xFFFFu);
    EXPECT_EQ(ZmxCloseCommPort(s), 0xFFFFu) << "and the handle is freed";

    ZmxSession again = Open();
    EXPECT_NE(again, nullptr) << "the next open starts a new server";
    ZmxCloseCommPort(again);
}

namespace {
// Kills its own process at the first 0x10 report, so the client dies in the middle of its call.
int DieAtFirstProgress(int event, uint32_t, uintptr_t) {
    if (event == 0x10) raise(SIGKILL);
    return 0;
}
}  // namespace

TEST_F(ShareTest, AClientThatDiesDuringItsCallDoesNotHoldTheServer) {
    ZmxSession mine = Open();
    int server = ServerPid();
    // Requests of our own let the server see the end of ServerPid's probe
    // connection first.
    auto settledCount = [&] {
        // Three requests of our own before reading the server's descriptors.
        uint16_t count = 0;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(ZmxGetTotalFile(mine, &count), 0u);
        return HeldBy(server);
    };
    Held baseline = settledCount();
    // Each pass forks a child that opens a session and receives file 1, then file 1002, dying at
    // the first progress report.
    for (uint16_t file : {1, 1002}) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ZmxSession s = Open();
            char name[14];
            ZmxReceiveRecord rec{file, name, nullptr, 0, 0};
            ZmxProgress progress{&DieAtFirstProgress, 0, nullptr, 0, 0};
            ZmxReceiveDscFile(s, &rec, 1, &progress);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Death by signal shows the callback ran inside the transfer.
        ASSERT_TRUE(WIFSIGNALED(status));

        uint16_t count = 0;
        EXPECT_EQ(ZmxGetTotalFile(mine, &count), 0u) << "served at once, not after a day";
        // Connections must return to the baseline, and at most two objects may remain, those of
        // the last request answered.
        Held now = settledCount();
        EXPECT_EQ(now.connections, baseline.connections) << "the dead client's connection is closed";
        EXPECT_LE(now.objects, 2) << "its block and events are released";
    }
    EXPECT_EQ(ZmxCloseCommPort(mine), 0x00AB0000u)
        << "the dead clients' opens were given back, so this close is the last and closes the camera";
}

TEST_F(ShareTest, ASendBlockLargerThanAnyCameraHoldsIsRefusedUnread) {
    ZmxSession s = Open();
    // The size the request states, and the size of the mapping it brings.
    for (auto [stated, size] : {std::pair{kMaxDataBlock + 1, kMaxDataBlock + 1}, std::pair{1024u, kMaxDataBlock + 4096}}) {
        RawRequest send;
        send.code = 1003;
        send.payload = Payload(40, 0);
        PutDword(send.payload.data(), 12, stated);
        send.tamper = [size](uint8_t* b, WireMessage& m, std::vector<int>& fds) {
            // Untouched pages of shared memory cost nothing until the server
            // would copy them.
            int data = pf::IpcSharedCreate(size_t(size) + 4);
            ASSERT_GE(data, 0);
            auto* view = static_cast<uint8_t*>(pf::IpcSharedMap(data, 4, true));
            ASSERT_NE(view, nullptr);
            PutDword(view, 0, size);
            pf::IpcSharedUnmap(view, 4);
            // Puts the data handle at payload offset 8 and appends it as a fourth message value
            // and descriptor.
            PutDword(b + kHeaderSize, 8, uint32_t(data));
            m.values[m.count++] = uint32_t(data);
            fds.push_back(data);
        };
        EXPECT_EQ(SendRaw(send), 0xFF87) << size;
    }
    // The same oversized send made through the client library must fail with 0xFF87 too.
    ZqMem big = ZqMemAlloc(size_t(kMaxDataBlock) + 1);
    ASSERT_NE(big, nullptr);
    ZmxSendRecord rec{0, "BIG.JPG", big, kMaxDataBlock + 1, 1};
    EXPECT_EQ(ZmxSendDscFile(s, &rec, 0, nullptr), 0xFF87u) << "the client library refuses it before copying";
    ZqMemFree(big);

    ZqMem small = ZqMemAlloc(1024);
    // A 1024-byte send must still succeed after the refusals.
    ZmxSendRecord ok{0, "SMALL.JPG", small, 1024, 1};
    EXPECT_EQ(ZmxSendDscFile(s, &ok, 0, nullptr), 0u) << "ordinary sends still go through";
    ZqMemFree(small);
    EXPECT_EQ(ZmxCloseCommPort(s), 0x00AB0000u);
}
