// Throughput of a file copied from the simulated camera through the link
// library on the in-memory line: the simulator's own overhead without
// pacing, and the line rate it keeps with --baud-pacing at 115200 baud.

#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>

#include "camsim/camsim.h"
#include "platform/clock.h"
#include "platform/memblock.h"
#include "platform/memline.h"
#include "zqlink.h"

namespace {

using namespace zq;

// Holds both ends of an in-memory line with the simulator running on its own thread until stop is
// set, plus the link settings that every exchange copies when it builds its record.
struct Bench {
    platform::PortHandle pc = platform::kNoPort, cam = platform::kNoPort;
    std::unique_ptr<camsim::Camera> camera;
    std::atomic<bool> stop{false};
    std::thread thread;
    link::LinkConfig config;

    // Set-up is not timed. The two opening exchanges run with 128-byte blocks; only after them
    // does config switch to 1024-byte blocks and the requested acknowledgement mode. Their results
    // are not checked.
    Bench(bool pacing, bool noAck) {
        platform::SetPauseDivisor(1000);
        platform::CreateMemLine(&pc, &cam);
        camsim::CameraOptions o;
        o.model = camsim::Model::ZM70;
        o.baudPacing = pacing;
        o.noAck = noAck;
        std::string error;
        camera = camsim::Camera::Create(o, &error);
        thread = std::thread([this] { camera->Run(cam, stop); });
        DiscardReadAhead();
        config.timeoutMs = 2200;
        config.retries = 6;
        config.altRetries = 16;
        config.closeDelayMs = 1000;
        config.blockSize = 128;
        uint8_t id[6];
        Exchange(0x31, {0, 0, 0}, id, sizeof id);
        uint8_t ok[2];
        Exchange(0x32, {7}, ok, sizeof ok);
        config.blockSize = 1024;
        config.noAck = noAck ? 1 : 0;
    }
    ~Bench() {
        stop = true;
        thread.join();
        platform::ClosePort(pc);
        platform::ClosePort(cam);
    }
    // Each call builds a fresh link record from config as it is at that moment, so changes to
    // config apply to the next exchange. capacity is taken by value, so the caller's buffer size
    // stays unchanged. Returns the link's result code, 0 for success.
    uint16_t Exchange(uint8_t cmd, std::vector<uint8_t> data, uint8_t* reply, uint16_t capacity) {
        ZqMem rec = link::NewLinkRecord(pc, config, 0);
        uint8_t replyCmd = 0;
        const uint16_t r =
            SendRecvCommand(rec, cmd, data.data(), uint16_t(data.size()), &replyCmd, reply, &capacity, nullptr);
        ZqMemFree(rec);
        return r;
    }
    // Copies file 1; the number of bytes, 0 on failure.
    uint32_t CopyFile() {
        uint8_t reply[18];
        if (Exchange(0xA0, {1, 0}, reply, sizeof reply) != 0) return 0;
        // The announced size is little-endian in reply bytes 14 to 17; bytes 00 00 10 00 give
        // 0x00100000, 1048576. reply[17] is widened first because shifting a promoted int by 24
        // could overflow for bytes from 0x80 up.
        uint32_t size = reply[14] | reply[15] << 8 | reply[16] << 16 | uint32_t(reply[17]) << 24;
        ZqMem rec = link::NewLinkRecord(pc, config, 0);
        ZqMem block = ZqMemAlloc(size);
        const uint16_t r = RecvDataFrame(rec, &block, &size, nullptr);
        ZqMemFree(block);
        ZqMemFree(rec);
        // size is passed by pointer to RecvDataFrame, so the count returned is the one it left
        // there.
        return r == 0 ? size : 0;
    }
};

// range(0) turns pacing on and range(1) acknowledgement-free mode. Each run gets one Bench, so the
// session set-up stays outside the loop. The loop stops at the first failed copy.
void BM_CopyFile(benchmark::State& state) {
    Bench b(state.range(0) != 0, state.range(1) != 0);
    int64_t bytes = 0;
    for (auto _ : state) {
        const uint32_t n = b.CopyFile();
        if (n == 0) {
            state.SkipWithError("transfer failed");
            break;
        }
        bytes += n;
    }
    state.SetBytesProcessed(bytes);
}

BENCHMARK(BM_CopyFile)
    ->ArgNames({"pacing", "noack"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Paced runs are fixed at two iterations, because each copy takes as long as the line needs.
BENCHMARK(BM_CopyFile)
    ->ArgNames({"pacing", "noack"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
