// Hostile request messages for the server: any header, any payload of any
// size, event and block handles pointing anywhere among the descriptors sent.
// The server must answer or drop each one without crashing, reading or
// writing outside the block, or leaking a descriptor. The camera behind it is
// the tests' stand-in (compiled in), with its one slow operation taken out.

#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "platform/ipc.h"
#include "server.h"
#include "zqipc.h"

extern "C" void* ZmxProcAddress(uint32_t ordinal);

namespace {

using namespace zq::ipc;
namespace pf = zq::platform;

zq::host::Backend& StandIn() {
    static zq::host::Backend backend = [] {
        zq::host::Backend b;
        b.procAddress = &ZmxProcAddress;
#define BIND(ordinal, name) b.name = reinterpret_cast<decltype(&::name)>(ZmxProcAddress(ordinal));
        ZMX_OPERATIONS(BIND)
#undef BIND
        return b;
    }();
    return backend;
}

int OpenDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) ++n;
        closedir(d);
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zq::host::Server server(StandIn());
    if (size < 4) return 0;
    uint8_t kind = data[0] % 3 + 1;  // plain, callback, or a block message where none belongs
    uint8_t choice = data[1];
    size_t blockSize = kHeaderSize + data[2] % (kMaxPayload + 1);
    data += 3;
    size -= 3;

    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return 0;
    // The client is gone before it is served, so a relayed callback answers at once.
    close(pair[1]);

    int block = pf::IpcSharedCreate(blockSize);
    int reply = pf::IpcEventCreate();
    int done = pf::IpcEventCreate();
    int extra = (choice & 0x40) ? pf::IpcSharedCreate(4 + (choice & 0x0F)) : pf::IpcEventCreate();
    auto* view = static_cast<uint8_t*>(pf::IpcSharedMap(block, blockSize, true));
    if (view != nullptr) {
        std::memcpy(view, data, size < blockSize ? size : blockSize);
        uint32_t values[4] = {uint32_t(block), uint32_t(reply), uint32_t(done), uint32_t(extra)};
        // Mostly point the header at real objects, so the deeper paths are reached.
        if ((choice & 0x03) != 0) StoreCell(view, kReplyEvent, values[choice & 0x03]);
        if ((choice & 0x0C) != 0) StoreCell(view, kCallbackDoneEvent, values[(choice >> 2) & 0x03]);
        if ((choice & 0x80) != 0) StoreCell(view, kTotalSize, uint32_t(blockSize));
        if ((choice & 0x20) != 0) StoreCell(view, kStatus, 0);
        uint32_t code = LoadCell(view, kRequestCode);
        if (code == 1006) StoreCell(view, kRequestCode, 1025);
        // The stand-in keeps its large files; a few megabytes are plenty here.
        if ((code == 1002 || code == 1004) && blockSize >= kHeaderSize + 2 && GetWord(view + kHeaderSize, 0) > 1002) {
            PutWord(view + kHeaderSize, 0, 1002);
        }
        pf::IpcSharedUnmap(view, blockSize);
    }

    WireMessage m{kind, uint32_t(block), 4, {uint32_t(block), uint32_t(reply), uint32_t(done), uint32_t(extra)}};
    if (size > blockSize) std::memcpy(&m.handle, data + blockSize, size - blockSize < 4 ? size - blockSize : 4);
    int fds[4] = {block, reply, done, extra};
    // The server takes the descriptors over, as it does from a real message.
    int before = OpenDescriptors();
    server.HandleMessage(pair[0], m, sizeof m, fds, 4);
    close(pair[0]);
    // The four descriptors sent and the connection are gone again.
    if (OpenDescriptors() != before - 5) __builtin_trap();
    return 0;
}
