/*
 * Tests file data crossing between the camera and the calling program through the server. It
 * covers progress callbacks relayed in order that can cancel the transfer, blocks received and
 * sent whole, empty files and empty blocks, lists returned as blocks, the window hook in dialog
 * modes, and which program's display a progress window uses. Watcher records each callback along
 * with the record fields at that moment. Bytes, Block and Expected convert between ZqMem blocks
 * and byte vectors.
 */
#include <cstring>
#include <vector>

#include "share_env.h"

namespace {

// A snapshot of one callback: its event and value, plus the record's name, type, size or file
// number as they stood during the call.
struct Seen {
    int event;
    uint32_t value;
    std::string name;
    uint16_t type;
    uint32_t size;
    uint16_t fileNumber;
};

// What the application's callback saw, and when to cancel.
struct Watch {
    // The record pointers choose which fields Watcher copies; cancelAtCall is the zero-based call
    // that answers 1, and -1 never matches.
    std::vector<Seen> seen;
    ZmxReceiveRecord* receive = nullptr;
    ZmxSendRecord* send = nullptr;
    ZmxExtReceiveRecord* ext = nullptr;
    int cancelAtCall = -1;
};

// The context holds the Watch's address. Each call appends a snapshot and answers 1 when that
// snapshot's index equals cancelAtCall; with cancelAtCall set to 2, the third call cancels.
int Watcher(int event, uint32_t value, uintptr_t context) {
    auto* w = reinterpret_cast<Watch*>(context);
    Seen s{event, value, "", 0, 0, 0};
    if (w->receive) s = {event, value, w->receive->Name, w->receive->FileType, w->receive->DataSize, 0};
    if (w->send) s.fileNumber = w->send->FileNumber;
    if (w->ext) s = {event, value, w->ext->Path, 0, w->ext->DataSize, 0};
    w->seen.push_back(s);
    return int(w->seen.size()) - 1 == w->cancelAtCall ? 1 : 0;
}

// Copies a block's bytes into a vector and leaves an empty block unlocked.
std::vector<uint8_t> Bytes(ZqMem block) {
    std::vector<uint8_t> out(ZqMemSize(block));
    if (!out.empty()) {
        std::memcpy(out.data(), ZqMemLock(block), out.size());
        ZqMemUnlock(block);
    }
    return out;
}

ZqMem Block(const std::vector<uint8_t>& bytes) {
    ZqMem b = ZqMemAlloc(bytes.size());
    if (!bytes.empty()) {
        std::memcpy(ZqMemLock(b), bytes.data(), bytes.size());
        ZqMemUnlock(b);
    }
    return b;
}

// Received file n must be n * 3000 + 7 bytes, with byte i equal to (i * 31 + n) mod 256; file 3 is
// therefore 9007 bytes.
std::vector<uint8_t> Expected(uint16_t n) {
    std::vector<uint8_t> v(n * 3000u + 7);
    for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(i * 31 + n);
    return v;
}

}  // namespace

TEST_F(ShareTest, ProgressCallbacksArriveInOrderWithTheRecordFilledAtBegin) {
    ZmxSession s = Open();
    char name[14] = "stale";
    // The name starts as "stale", which shows it was overwritten by the time of the begin
    // callback.
    ZmxReceiveRecord rec{3, name, nullptr, 0, 0};
    Watch w;
    w.receive = &rec;
    ZmxProgress progress{&Watcher, reinterpret_cast<uintptr_t>(&w), nullptr, 0, 0};
    ASSERT_EQ(ZmxReceiveDscFile(s, &rec, 1, &progress), 0u);

    // Seven callbacks: a begin event (1) carrying the size, five events (0x10) carrying 0, 25, 50,
    // 75 and 100, and an end event (2).
    ASSERT_EQ(w.seen.size(), 7u);
    EXPECT_EQ(w.seen[0].event, 1);
    EXPECT_EQ(w.seen[0].value, 9007u);
    EXPECT_EQ(w.seen[0].name, "ZQX00003.JPG") << "name, type and size are known at begin";
    EXPECT_EQ(w.seen[0].type, 1);
    EXPECT_EQ(w.seen[0].size, 9007u);
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(w.seen[i].event, 0x10);
        EXPECT_EQ(w.seen[i].value, uint32_t(25 * (i - 1)));
    }
    EXPECT_EQ(w.seen[6].event, 2);
    EXPECT_EQ(Bytes(rec.Data), Expected(3));
    EXPECT_STREQ(rec.Name, "ZQX00003.JPG");
    ZqMemFree(rec.Data);
    ZmxCloseCommPort(s);
}

TEST_F(ShareTest, AnAnswerOfTheCallbackCancelsTheTransfer) {
    ZmxSession s = Open();
    char name[14];
    ZmxReceiveRecord rec{2, name, nullptr, 0, 0};
    Watch w;
    w.cancelAtCall = 2;
    ZmxProgress progress{&Watcher, reinterpret_cast<uintptr_t>(&w), nullptr, 0, 0};
    // The third call answers 1, so the transfer ends with 0xFF61 and hands back no block.
    EXPECT_EQ(ZmxReceiveDscFile(s, &rec, 1, &progress), 0xFF61u);
    EXPECT_EQ(w.seen.size(), 3u);
    EXPECT_EQ(rec.Data, nullptr);
    uint16_t count = 0;
    EXPECT_EQ(ZmxGetTotalFile(s, &count), 0u) << "the session goes on";
    ZmxCloseCommPort(s);
}

TEST_F(ShareTest, BlocksTravelWholeInBothDirections) {
    ZmxSession s = Open();
    struct Case {
        uint16_t number;
        uint16_t mode;
    };
    for (Case c : {Case{1, 0}, Case{5, 1}, Case{4, 2}}) {
        char name[14];
        ZmxReceiveRecord rec{c.number, name, nullptr, 0, 0};
        Watch w;
        int window = 0;
        // Each file is received in a different progress mode, with a window, and must arrive
        // whole.
        ZmxProgress progress{&Watcher, reinterpret_cast<uintptr_t>(&w), &window, 1, 2};
        ASSERT_EQ(ZmxReceiveDscFile(s, &rec, c.mode, &progress), 0u) << c.number;
        EXPECT_EQ(Bytes(rec.Data), Expected(c.number));
        EXPECT_EQ(rec.DataSize, Expected(c.number).size());
        ZqMemFree(rec.Data);
    }

    std::vector<uint8_t> picture(5120);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t(i ^ (i >> 8));
    ZqMem data = Block(picture);
    // FileNumber goes in as 77 and is replaced by the number the camera assigns, 100, before the
    // begin callback.
    ZmxSendRecord out{77, "/home/user/pictures/a very long path/picture.jpg", data, 5120, 1};
    Watch w;
    w.send = &out;
    ZmxProgress progress{&Watcher, reinterpret_cast<uintptr_t>(&w), nullptr, 0, 0};
    ASSERT_EQ(ZmxSendDscFile(s, &out, 1, &progress), 0u);
    EXPECT_EQ(out.FileNumber, 100);
    ASSERT_FALSE(w.seen.empty());
    EXPECT_EQ(w.seen[0].fileNumber, 100) << "the new number is known at begin";
    EXPECT_EQ(Bytes(data), picture) << "the caller's block stays as it was";
    // A second send, of the block's first 1024 bytes and without a callback, gets the next number,
    // 101.
    ZmxSendRecord quiet{77, "b.jpg", data, 1024, 1};
    ASSERT_EQ(ZmxSendDscFile(s, &quiet, 0, nullptr), 0u);
    EXPECT_EQ(quiet.FileNumber, 101) << "the new number also comes back without a callback";
    ZqMemFree(data);

    char name[14];
    ZmxReceiveRecord back{100, name, nullptr, 0, 0};
    ASSERT_EQ(ZmxReceiveDscFile(s, &back, 0, nullptr), 0u);
    EXPECT_EQ(Bytes(back.Data), picture);
    ZqMemFree(back.Data);

    ZmxReceiveRecord thumb{2, name, nullptr, 0, 0};
    ASSERT_EQ(ZmxReceiveThumbnailData(s, &thumb, 0, nullptr), 0u);
    EXPECT_EQ(thumb.DataSize, 160u);
    ZqMemFree(thumb.Data);
    ZmxCloseCommPort(s);
}

TEST_F(ShareTest, AnEmptyFileArrivesAsANullBlock) {
    ZmxSession s = Open();
    char name[14];
    // Data and DataSize start as non-null and 99, which shows that both are overwritten for the
    // empty file 6.
    ZmxReceiveRecord rec{6, name, reinterpret_cast<ZqMem>(&name), 99, 0};
    EXPECT_EQ(ZmxReceiveDscFile(s, &rec, 0, nullptr), 0u);
    EXPECT_EQ(rec.Data, nullptr);
    EXPECT_EQ(rec.DataSize, 0u);
    EXPECT_EQ(rec.FileType, 3);
    ZmxCloseCommPort(s);
}

TEST_F(ShareTest, AnEmptySendBlockCrossesAsHandleZero) {
    ZmxSession s = Open();
    // A zero-size block with DataSize 0 crosses as handle zero and reaches the camera module,
    // which refuses it.
    ZqMem empty = ZqMemAlloc(0);
    ZmxSendRecord rec{0, "x.jpg", empty, 0, 1};
    EXPECT_EQ(ZmxSendDscFile(s, &rec, 0, nullptr), 0xFF4Au) << "the camera module was asked and refused";
    rec.DataSize = 4096;
    EXPECT_EQ(ZmxSendDscFile(s, &rec, 0, nullptr), 0xFF87u) << "data announced without a block";
    rec.Data = nullptr;
    EXPECT_EQ(ZmxSendDscFile(s, &rec, 0, nullptr), 0xFF87u);
    ZqMemFree(empty);
    ZmxCloseCommPort(s);
}

TEST_F(ShareTest, ListsAndExternalFilesComeBackAsBlocks) {
    ZmxSession s = Open();
    uint16_t count = 0;
    ZqMem list = nullptr;
    ASSERT_EQ(ZmxExtDriveList(s, &count, &list), 0u);
    EXPECT_EQ(count, 2);
    // The two drives come back as a 32-byte block.
    EXPECT_EQ(ZqMemSize(list), 32u);
    ZqMemFree(list);
    ASSERT_EQ(ZmxExtDirectoryFileList(s, "/DCIM", &count, &list), 0u);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(ZqMemSize(list), 3 * sizeof(ZmxExtFileInfo));
    // The block holds ZmxExtFileInfo records back to back, and the third one is F2.JPG.
    EXPECT_STREQ(static_cast<ZmxExtFileInfo*>(ZqMemLock(list))[2].Name, "F2.JPG");
    ZqMemUnlock(list);
    ZqMemFree(list);

    char path[130] = "/DCIM/100ZQ/ZQX00001.JPG";
    ZmxExtReceiveRecord rec{path, nullptr, 0};
    Watch w;
    w.ext = &rec;
    ZmxProgress progress{&Watcher, reinterpret_cast<uintptr_t>(&w), nullptr, 0, 0};
    ASSERT_EQ(ZmxExtReceiveFile(s, &rec, 1, &progress), 0u);
    EXPECT_EQ(rec.DataSize, 2400u);
    EXPECT_EQ(ZqMemSize(rec.Data), 2400u);
    ASSERT_FALSE(w.seen.empty());
    EXPECT_EQ(w.seen[0].size, 2400u);
    EXPECT_EQ(w.seen[0].name, "/DCIM/100ZQ/ZQX00001.JPG") << "the path as the camera reports it, at begin";
    ZqMemFree(rec.Data);

    // The six-byte buffer holds five characters and a terminator, so the reported path comes back
    // cut to /A/B1.
    char shortPath[6] = "/a/b1";
    ZmxExtReceiveRecord small{shortPath, nullptr, 0};
    Watch w2;
    w2.ext = &small;
    ZmxProgress progress2{&Watcher, reinterpret_cast<uintptr_t>(&w2), nullptr, 0, 0};
    ASSERT_EQ(ZmxExtReceiveFile(s, &small, 1, &progress2), 0u);
    EXPECT_STREQ(shortPath, "/A/B1") << "a longer path is cut to the caller's buffer";
    ZqMemFree(small.Data);
    ZmxCloseCommPort(s);
}

namespace {
// Every call of the window hook, in order, as a pair of window and enable flag.
std::vector<std::pair<void*, int>> gHookCalls;
void RecordHook(void* window, int enable) { gHookCalls.emplace_back(window, enable); }
}  // namespace

TEST_F(ShareTest, DialogModesDisableTheCallersWindowForTheCall) {
    ZmxSession s = Open();
    ZmxShareSetWindowHook(&RecordHook);
    int window = 0;
    char name[14];
    struct Case {
        uint16_t file;
        uint32_t result;
    };
    // File 1 succeeds and file 77 fails with 0xFE05; in both cases, mode 2 disables the window
    // before the call and enables it again afterwards.
    for (Case c : {Case{1, 0}, Case{77, 0xFE05}}) {
        gHookCalls.clear();
        ZmxReceiveRecord rec{c.file, name, nullptr, 0, 0};
        ZmxProgress progress{nullptr, 0, &window, 1, 1};
        EXPECT_EQ(ZmxReceiveDscFile(s, &rec, 2, &progress), c.result);
        ZqMemFree(rec.Data);
        ASSERT_EQ(gHookCalls.size(), 2u);
        EXPECT_EQ(gHookCalls[0], std::make_pair(static_cast<void*>(&window), 0));
        EXPECT_EQ(gHookCalls[1], std::make_pair(static_cast<void*>(&window), 1)) << "enabled again after an error";
    }
    gHookCalls.clear();
    ZmxProgress noWindow{nullptr, 0, nullptr, 0, 0};
    // Without a window from the caller, mode 3 calls no hook.
    EXPECT_EQ(ZmxRecord(s, 3, &noWindow), 0u) << "the server owns the progress window";
    EXPECT_TRUE(gHookCalls.empty());
    ZmxShareSetWindowHook(nullptr);
    ZmxCloseCommPort(s);
}

TEST_F(ShareTest, PlayAndRecordRelayTheCallersOwnCallback) {
    ZmxSession s = Open();
    Watch w;
    ZmxProgress progress{&Watcher, reinterpret_cast<uintptr_t>(&w), nullptr, 0, 0};
    uint16_t number = 3;
    // In mode 1, ZmxPlay relays the caller's callback through seven events, and the number moves
    // from 3 to 4.
    ASSERT_EQ(ZmxPlay(s, &number, 1, &progress), 0u);
    EXPECT_EQ(number, 4);
    ASSERT_EQ(w.seen.size(), 7u);
    EXPECT_EQ(w.seen[0].event, 1);
    EXPECT_EQ(w.seen[6].event, 2);

    Watch cancel;
    cancel.cancelAtCall = 1;
    ZmxProgress stop{&Watcher, reinterpret_cast<uintptr_t>(&cancel), nullptr, 0, 0};
    // Cancelling at the second call ends the recording with 0xFF61, and mode 1 with no callback is
    // refused with 0xFF4A.
    EXPECT_EQ(ZmxRecord(s, 1, &stop), 0xFF61u);
    EXPECT_EQ(cancel.seen.size(), 2u);
    ZmxProgress noCallback{nullptr, 0, nullptr, 0, 0};
    EXPECT_EQ(ZmxRecord(s, 1, &noCallback), 0xFF4Au);
    ZmxCloseCommPort(s);
}

TEST_F(ShareTest, ProgressWindowsGoOnTheDisplayOfTheProgramThatAsks) {
    // With no display variables set, the program that starts the server has no display.
    for (const char* name : zq::ipc::kDisplayVariables) unsetenv(name);
    int window = 0;
    ZmxProgress dialog{nullptr, 0, &window, 0, 0};

    // A program on a terminal starts the server, which so has no display.
    ZmxSession terminal = Open();
    EXPECT_EQ(ZmxRecord(terminal, 2, &dialog), 0xFF83u) << "a program without a display gets no window";

    // The second program opens with a display, which the server then uses for its windows in modes
    // 2 and 3.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ZmxSession desktop = Open();
    EXPECT_EQ(ZmxRecord(desktop, 2, &dialog), 0u) << "the server takes the desktop program's display";
    EXPECT_EQ(ZmxRecord(desktop, 3, &dialog), 0u);
    EXPECT_EQ(ZmxRecord(terminal, 3, &dialog), 0xFF83u) << "nor does the terminal program get one later";

    ZmxCloseCommPort(terminal);
    ZmxCloseCommPort(desktop);
}
