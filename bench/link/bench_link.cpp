// Link throughput: CRC, frame encoding and decoding, a whole data-frame
// transfer over the in-memory line, and the CPU a waiting read costs.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/memline.h"
#include "zqlink.h"

namespace {

namespace pf = zq::platform;
using namespace zq::link;

// Produces deterministic pseudo-random bytes from a linear congruential step seeded with 1,
// keeping bits 16 to 23 of the state. The first step gives x = 1103527590, and x >> 16 = 16838,
// whose low byte is 198.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> out(n);
    uint32_t x = 1;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return out;
}

void BM_Crc(benchmark::State& state) {
    const auto data = Pattern(static_cast<size_t>(state.range(0)));
    // DoNotOptimize keeps the CRC from being discarded as unused. Arguments of 1 KiB and 64 KiB
    // show the cost per byte at both sizes.
    for (auto _ : state) benchmark::DoNotOptimize(LinkCrc16(data.data(), data.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc)->Arg(1024)->Arg(64 * 1024);

void BM_EncodeFrame(benchmark::State& state) {
    const auto data = Pattern(static_cast<size_t>(state.range(0)));
    // Payloads over 128 bytes use the long form, so Arg 128 measures the short form and Arg 1024
    // the long one. The same flag goes to DecodeFrame.
    const bool longForm = state.range(0) > 128;
    std::vector<uint8_t> out;
    // Capacity is reserved once, and clear() keeps it, so the loop times encoding rather than
    // vector growth.
    out.reserve(4096);
    for (auto _ : state) {
        out.clear();
        EncodeFrame(&out, kDataFrameCommand, data.data(), static_cast<uint16_t>(data.size()), true, 7, longForm);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_EncodeFrame)->Arg(128)->Arg(1024);

void BM_DecodeFrame(benchmark::State& state) {
    const auto data = Pattern(static_cast<size_t>(state.range(0)));
    const bool longForm = state.range(0) > 128;
    std::vector<uint8_t> frame;
    // The frame is encoded once with TotalRule::CameraSends, and the loop reuses f, so only the
    // decode and its check are timed.
    EncodeFrame(&frame, kDataFrameCommand, data.data(), static_cast<uint16_t>(data.size()), true, 7, longForm,
                TotalRule::CameraSends);
    DecodedFrame f;
    for (auto _ : state) {
        // The expected payload length is passed so the decode can check the frame against it.
        const LinkResult r = DecodeFrame(frame.data(), frame.size(), longForm, data.size(), &f);
        if (r != kLinkOk) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(f.data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_DecodeFrame)->Arg(128)->Arg(1024);

// The work one data frame costs on both ends, without the line: the camera
// encodes it (CRC included), the PC decodes and checks it.
void BM_EncodeDecodeRoundTrip(benchmark::State& state) {
    const auto data = Pattern(1024);
    std::vector<uint8_t> frame;
    frame.reserve(4096);
    DecodedFrame f;
    for (auto _ : state) {
        frame.clear();
        EncodeFrame(&frame, kDataFrameCommand, data.data(), 1024, true, 7, true, TotalRule::CameraSends);
        if (DecodeFrame(frame.data(), frame.size(), true, 1024, &f) != kLinkOk) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(f.data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024);
}
BENCHMARK(BM_EncodeDecodeRoundTrip);

// A whole RecvDataFrame of 256 KiB over the in-memory line; the camera runs
// on its own thread and waits for each ACK unless noAck is set.
void BM_DataFrameTransfer(benchmark::State& state) {
    const bool noAck = state.range(0) != 0;
    constexpr uint32_t kSize = 256 * 1024;
    const auto file = Pattern(kSize);
    std::vector<std::vector<uint8_t>> frames;
    // Splits 256 KiB into 256 frames of 1024 bytes. The sequence numbers 0 to 255 fit in uint8_t,
    // and the last flag is true only at at = 261120.
    for (uint32_t at = 0, seq = 0; at < kSize; at += 1024, ++seq) {
        std::vector<uint8_t> fr;
        EncodeFrame(&fr, kDataFrameCommand, file.data() + at, 1024, at + 1024 == kSize, static_cast<uint8_t>(seq),
                    true, TotalRule::CameraSends);
        frames.push_back(std::move(fr));
    }
    pf::PortHandle pc, cam;
    // The two ends of one in-memory line: pc goes to the link record, and cam is driven by the
    // camera thread.
    pf::CreateMemLine(&pc, &cam);
    LinkConfig config;
    config.timeoutMs = 2000;
    config.retries = 3;
    config.blockSize = 1024;
    config.noAck = noAck ? 1 : 0;
    ZqMem link = NewLinkRecord(pc, config, 0);
    ZqMem block = ZqMemAlloc(kSize);

    for (auto _ : state) {
        // Called at the start of every iteration, before the camera thread writes anything.
        DiscardReadAhead();
        // The thread captures frames, cam and noAck by reference. They outlive it because it is
        // joined within the same iteration.
        std::thread camera([&] {
            uint8_t ack[2];
            for (const auto& fr : frames) {
                size_t w = 0;
                pf::WritePort(cam, fr.data(), fr.size(), &w);
                if (!noAck) {
                    size_t got = 0, have = 0;
                    // ReadPort may return fewer bytes than asked, so the thread keeps reading
                    // until both ACK bytes have arrived before it sends the next frame.
                    while (have < 2) {
                        pf::WaitReadable(cam, 2000);
                        pf::ReadPort(cam, ack + have, 2 - have, &got);
                        have += got;
                    }
                }
            }
            // In noAck mode the thread reads once, up to 2 bytes, only after every frame has been
            // written.
            if (noAck) {
                size_t got = 0;
                pf::WaitReadable(cam, 2000);
                pf::ReadPort(cam, ack, 2, &got);
            }
        });
        // size is reset to kSize each iteration because RecvDataFrame takes it, and block, by
        // pointer.
        uint32_t size = kSize;
        const uint16_t r = RecvDataFrame(link, &block, &size, nullptr);
        // The thread is joined before r is checked. A std::thread destroyed while still joinable
        // calls std::terminate.
        camera.join();
        if (r != kLinkOk) state.SkipWithError("transfer failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
    ZqMemFree(block);
    ZqMemFree(link);
    pf::ClosePort(pc);
    pf::ClosePort(cam);
}
// Arg 0 waits for an ACK after each frame, and Arg 1 does not. Real time is used because the work
// is split between two threads.
BENCHMARK(BM_DataFrameTransfer)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Returns user plus system CPU time of the whole process in milliseconds. For example, 1 s user, 0
// µs and 200000 µs system gives 1000 + 200 = 1200.
double ProcessCpuMs() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

// A frame read from a camera that never answers, with a 500 ms limit; the
// counter scales the process CPU it cost to a 10 s wait.
void BM_SilentReadCpu(benchmark::State& state) {
    // Nothing is ever written to cam, so every ReadRecvData must end in kLinkTimeout after about
    // 500 ms.
    pf::PortHandle pc, cam;
    pf::CreateMemLine(&pc, &cam);
    LinkConfig config;
    config.timeoutMs = 500;
    config.blockSize = 128;
    ZqMem link = NewLinkRecord(pc, config, 0);
    std::vector<uint8_t> buffer(kFrameBufferSize);
    double cpu = 0;
    for (auto _ : state) {
        uint8_t command;
        uint16_t length, isLast, sequence;
        // CPU time is taken just around the read, so setup and the counter code are left out.
        const double before = ProcessCpuMs();
        const uint16_t r = ReadRecvData(link, &command, buffer.data(), &length, &isLast, &sequence);
        cpu += ProcessCpuMs() - before;
        if (r != kLinkTimeout) state.SkipWithError("expected a time-out");
    }
    state.counters["cpu_ms_per_10s_wait"] =
        benchmark::Counter(cpu / static_cast<double>(state.iterations()) * (10000.0 / config.timeoutMs));
    ZqMemFree(link);
    pf::ClosePort(pc);
    pf::ClosePort(cam);
}
// Four iterations keep the run near 2 s, since each read waits out its full limit.
BENCHMARK(BM_SilentReadCpu)->Iterations(4)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
