// Receiving a 1 MB file from the camera simulator at 115200 baud with the
// simulator pacing its bytes like the real line, with and without per-frame
// acknowledgements. Reports the payload rate and how close it comes to the
// most the line can carry for that file.

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "camsim/camsim.h"
#include "platform/memblock.h"
#include "platform/pty.h"
#include "platform/runtime.h"
#include "zm1cmd.h"
#ifdef ZQ_HAVE_SCRIPT_CAMERA
#include "script_camera.h"
#endif

namespace {

constexpr uint32_t kFileSize = 1 << 20;
constexpr double kLineBytesPerSecond = 115200.0 / 10;  // 8 data bits, start and stop bit
constexpr size_t kBlock = 1024;
// Long-form frame: DLE SOH, command, two length bytes, the data (a 0x10 is
// sent twice), DLE ETX/ETB, two CRC bytes, two total bytes, the sequence.
constexpr size_t kFrameOverhead = 2 + 1 + 2 + 2 + 2 + 2 + 1;

std::vector<uint8_t> FileContents() {
    std::vector<uint8_t> d(kFileSize);
    std::mt19937 rng(7);
    for (auto& b : d) b = static_cast<uint8_t>(rng());
    return d;
}

// The bytes the camera puts on the line for this file's data frames.
double LineBytes(const std::vector<uint8_t>& d) {
    double n = 0;
    for (size_t at = 0; at < d.size(); at += kBlock) {
        const size_t len = std::min(kBlock, d.size() - at);
        n += kFrameOverhead + len;
        for (size_t i = at; i < at + len; ++i) n += d[i] == 0x10;
    }
    return n;
}

std::string TempDir(const char* tag) {
    std::string t = std::string("/tmp/zm1bench-") + tag + "-XXXXXX";
    return mkdtemp(t.data());
}

// Opens a session with the camera on COM `com` and receives file 1 once per
// iteration.
void ReceiveTheFile(benchmark::State& state, uint16_t com) {
    Zm1Session session = nullptr;
    uint16_t port = com, speed = 7;
    uint8_t identity[4] = {7, 0, 0, 0};
    uint16_t memory = 0, cameraState = 0;
    if ((Zm1OpenCommPort(&session, &port, &speed, identity, &memory, &cameraState) & 0xFFFF) != 0) {
        state.SkipWithError("the session does not open");
        return;
    }
    for (auto _ : state) {
        char name[14];
        FileTransferRecord rec{1, name, nullptr, 0, 0};
        const uint32_t r = Zm1ReceiveDscFile(session, &rec, 0, nullptr);
        if ((r & 0xFFFF) != 0 || rec.DataSize != kFileSize) state.SkipWithError(Zm1ResultText(r));
        ZqMemFree(rec.Data);
    }
    Zm1CloseCommPort(session);
}

// The payload rate, and how much of the most the line can carry for these
// contents it reached.
void ReportAgainstTheLine(benchmark::State& state, const std::vector<uint8_t>& contents) {
    const double maximum = kFileSize * kLineBytesPerSecond / LineBytes(contents);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
    state.counters["payload_max_Bps"] = maximum;
    state.counters["of_max_percent"] =
        benchmark::Counter(kFileSize * 100.0 / maximum, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ReceiveOneMegabyte(benchmark::State& state) {
    const bool noAck = state.range(0) != 0;
    const std::vector<uint8_t> contents = FileContents();
    const std::string files = TempDir("files");
    std::ofstream(files + "/BIG00001.JPG", std::ios::binary)
        .write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));

    zq::camsim::CameraOptions o;
    o.model = zq::camsim::Model::ZM70;
    o.noAck = noAck;
    o.baudPacing = true;
    o.filesDir = files;
    std::string error;
    auto camera = zq::camsim::Camera::Create(o, &error);
    zq::platform::PortHandle master = zq::platform::kNoPort;
    std::string slave;
    const int com = noAck ? 201 : 202;
    if (!camera || zq::platform::OpenPtyMaster(&master, &slave) != zq::platform::PortResult::Ok ||
        !zq::platform::RegisterComPort(com, slave, &error)) {
        state.SkipWithError(("no simulated camera: " + error).c_str());
        return;
    }
    std::atomic<bool> stop{false};
    std::thread runner([&] { camera->Run(master, stop); });

    ReceiveTheFile(state, static_cast<uint16_t>(com));
    stop = true;
    runner.join();
    zq::platform::UnregisterComPort(com);
    zq::platform::ClosePort(master);
    std::error_code ec;
    std::filesystem::remove_all(files, ec);

    ReportAgainstTheLine(state, contents);
}

#ifdef ZQ_HAVE_SCRIPT_CAMERA
// The same transfer from a camera whose line keeps its schedule exactly
// (small slices on a schedule that late wake-ups do not push back), to tell
// the module's own cost from the pacing of the peer.
void BM_ReceiveOneMegabyteExactLine(benchmark::State& state) {
    const bool noAck = state.range(0) != 0;
    const std::vector<uint8_t> contents = FileContents();
    zqtest::ScriptCamera camera(7, noAck, [&](uint8_t command, const zqtest::Bytes&, zqtest::ScriptCamera::Context& cam) {
        if (command != 0xA0) return cam.Reply(command, 0x01, 0x00);
        zqtest::Bytes announcement{'B', 'I', 'G', '0', '0', '0', '0', '1', '.', 'J', 'P', 'G'};
        for (int i = 0; i < 4; ++i) announcement.push_back(static_cast<uint8_t>(kFileSize >> (8 * i)));
        cam.Reply(command, 0x00, 0x00, announcement);
        cam.SendData(contents);
    });
    camera.SetLineRate(static_cast<uint32_t>(kLineBytesPerSecond));
    const int com = noAck ? 203 : 204;
    std::string error;
    if (!camera.Start(com, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    ReceiveTheFile(state, static_cast<uint16_t>(com));
    camera.Stop();
    ReportAgainstTheLine(state, contents);
}
BENCHMARK(BM_ReceiveOneMegabyteExactLine)->Arg(1)->Arg(0)->ArgName("noAck")->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
#endif

// One iteration takes about a minute and a half: the line is the limit.
BENCHMARK(BM_ReceiveOneMegabyte)->Arg(1)->Arg(0)->ArgName("noAck")->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    const std::string runtime = TempDir("runtime");
    chmod(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(runtime, ec);
    return 0;
}
