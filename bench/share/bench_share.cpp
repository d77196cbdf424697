// Cost of the shared access itself: zmxshare -> zmxhost -> a stand-in camera
// that answers at once (tests/share/fakecam.cpp), so only the transport is
// measured.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/ipc.h"
#include "zmxshare.h"
#include "zqipc.h"

namespace {

// One server and one open session for the whole program.
class Shared {
public:
    // mkdtemp fills in the XXXXXX in place. If it fails, session_ stays null and dir_ stays empty,
    // and every benchmark then skips with "no server".
    Shared() {
        char dir[] = "/tmp/zqbench-XXXXXX";
        if (mkdtemp(dir) == nullptr) return;
        dir_ = dir;
        // Both variables are set in this process before the session is opened, overwriting any
        // earlier values.
        setenv("XDG_RUNTIME_DIR", dir, 1);
        setenv("ZQ_ZMXHOST_BACKEND", ZQ_BIN_DIR "/libzqfakecam.so", 1);
        uint16_t port = 5, speed = 7, memory = 0, state = 0;
        uint8_t identity[4] = {7, 0, 0, 0};
        // Any nonzero result leaves session_ null, which the benchmarks read as no server.
        if (ZmxOpenCommPort(&session_, &port, &speed, identity, &memory, &state) != 0) session_ = nullptr;
    }
    // Runs at program exit. It closes the session, then connects to the server socket to learn the
    // peer's process id. It kills that process with SIGKILL and reaps it with waitpid, then
    // removes the directory. The error_code overload keeps a failed removal from throwing.
    ~Shared() {
        if (session_ != nullptr) ZmxCloseCommPort(session_);
        std::string path;
        if (zq::ipc::ServerSocketPath(&path, nullptr)) {
            int fd = zq::platform::IpcConnect(path);
            int pid = 0;
            if (fd >= 0 && zq::platform::IpcPeerCredentials(fd, &pid, nullptr) && pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
            zq::platform::IpcClose(fd);
        }
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    ZmxSession session() const { return session_; }

private:
    std::string dir_;
    ZmxSession session_ = nullptr;
};

// The function-local static is constructed once, on the first benchmark's call, and is shared by
// every benchmark until exit.
Shared& Server() {
    static Shared shared;
    return shared;
}

void BM_RequestRoundTrip(benchmark::State& state) {
    ZmxSession s = Server().session();
    // SkipWithError returns void, so returning its call ends the benchmark at once.
    if (s == nullptr) return state.SkipWithError("no server");
    uint16_t count = 0;
    for (auto _ : state) {
        if (ZmxGetTotalFile(s, &count) != 0) return state.SkipWithError("request failed");
        benchmark::DoNotOptimize(count);
    }
}
// Nine repetitions, reporting only their aggregates. Real time is used because the request is
// served in other processes, whose CPU this thread's time does not include.
BENCHMARK(BM_RequestRoundTrip)->Repetitions(9)->ReportAggregatesOnly(true)->UseRealTime();

constexpr uint16_t kSixteenMiBFile = 1016;
// 16 << 20 = 16,777,216 bytes. BM_BlockToClient16MiB requires the received DataSize to equal it.
constexpr size_t kSixteenMiB = size_t(16) << 20;

void BM_BlockToClient16MiB(benchmark::State& state) {
    ZmxSession s = Server().session();
    if (s == nullptr) return state.SkipWithError("no server");
    char name[14];
    for (auto _ : state) {
        ZmxReceiveRecord rec{kSixteenMiBFile, name, nullptr, 0, 0};
        if (ZmxReceiveDscFile(s, &rec, 0, nullptr) != 0 || rec.DataSize != kSixteenMiB) {
            return state.SkipWithError("receive failed");
        }
        // Each received block is freed within its iteration.
        ZqMemFree(rec.Data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSixteenMiB));
}
BENCHMARK(BM_BlockToClient16MiB)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BlockToServer16MiB(benchmark::State& state) {
    ZmxSession s = Server().session();
    if (s == nullptr) return state.SkipWithError("no server");
    // The 16 MiB source block is filled once with 0x42, outside the timed loop.
    ZqMem data = ZqMemAlloc(kSixteenMiB);
    std::memset(ZqMemLock(data), 0x42, kSixteenMiB);
    ZqMemUnlock(data);
    for (auto _ : state) {
        ZmxSendRecord rec{0, "bench.avi", data, uint32_t(kSixteenMiB), 6};
        if (ZmxSendDscFile(s, &rec, 0, nullptr) != 0) return state.SkipWithError("send failed");
        // Erasing the file just sent is left out of the timing, so only the send is measured.
        state.PauseTiming();
        // The number the send reported in rec.FileNumber selects the file to erase.
        uint16_t number = rec.FileNumber;
        ZmxEraseFile(s, &number);
        state.ResumeTiming();
    }
    ZqMemFree(data);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSixteenMiB));
}
BENCHMARK(BM_BlockToServer16MiB)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime()->Unit(benchmark::kMillisecond);

// The hand-over alone, as either side does it: the sender turns its block
// into a mapping, the receiver turns the mapping into a new block.
void BM_HandOver16MiB(benchmark::State& state) {
    ZqMem data = ZqMemAlloc(kSixteenMiB);
    std::memset(ZqMemLock(data), 0x42, kSixteenMiB);
    ZqMemUnlock(data);
    for (auto _ : state) {
        // A negative descriptor means the mapping failed. MappingToBlock must also succeed and
        // return exactly 16 MiB.
        int fd = zq::ipc::BlockToMapping(data, kSixteenMiB);
        ZqMem copy = nullptr;
        uint32_t size = 0;
        if (fd < 0 || !zq::ipc::MappingToBlock(fd, &copy, &size) || size != kSixteenMiB) {
            return state.SkipWithError("hand-over failed");
        }
        ZqMemFree(copy);
    }
    ZqMemFree(data);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSixteenMiB));
}
BENCHMARK(BM_HandOver16MiB)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
