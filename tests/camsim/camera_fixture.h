/*
 * Test harness that runs a simulated Camera on its own thread at one end of an in-memory line and
 * drives the PC end with the link library's send and receive calls. Each CameraOnLine call builds
 * a fresh link record from config_ and worker_ and frees it afterwards, so the block size, noAck
 * and worker values that Open sets from the identification reply apply to every later call.
 * CallbackLog records the link's callback calls and, from a chosen index on, returns nonzero. Cat
 * and Options are small helpers for building payloads and camera options with short timings.
 */
#pragma once

// A simulated camera on one end of an in-memory line, and the PC's side of
// the line driven through the project's link library, as the command module
// drives it.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "camsim/camsim.h"
#include "platform/clock.h"
#include "platform/memblock.h"
#include "platform/memline.h"
#include "zqlink.h"

namespace zq::camsim::testing {

using Bytes = std::vector<uint8_t>;

// Result of one exchange: the link result, the command byte that came back and the reply data,
// which is empty when the result is nonzero.
struct Reply {
    uint16_t result = 0;
    uint8_t command = 0;
    Bytes data;
};

// Records the link's callback calls; from the call with index `cancelAt` on
// it answers nonzero, as a pressed Stop button keeps doing.
struct CallbackLog {
    struct Call {
        int code;
        uint32_t value;
    };
    std::vector<Call> calls;
    // With -1 it never cancels; with cancelAt 2, calls 0 and 1 get 0 and call 2 and every later
    // call get 1.
    int cancelAt = -1;
    static int Proc(int code, uint32_t value, uintptr_t context) {
        // The context is the CallbackLog address that Record packs, so the log must outlive any
        // link call that uses the callback.
        auto* log = reinterpret_cast<CallbackLog*>(context);
        log->calls.push_back({code, value});
        return log->cancelAt >= 0 && static_cast<int>(log->calls.size()) - 1 >= log->cancelAt ? 1 : 0;
    }
    LinkCallback Record() { return LinkCallback{&Proc, reinterpret_cast<uintptr_t>(this)}; }
};

class CameraOnLine {
public:
    explicit CameraOnLine(CameraOptions options) {
        platform::SetPauseDivisor(20);
        EXPECT_EQ(platform::CreateMemLine(&pc_, &cam_), platform::PortResult::Ok);
        std::string error;
        camera_ = Camera::Create(options, &error);
        EXPECT_TRUE(camera_) << error;
        // The camera thread runs only if Create succeeded, and it runs until the destructor sets
        // stop_.
        if (camera_) thread_ = std::thread([this] { camera_->Run(cam_, stop_); });
        DiscardReadAhead();
        // Link settings copied into every link record this fixture creates; Open later replaces
        // blockSize and noAck.
        config_.timeoutMs = 700;
        config_.retries = 6;
        config_.spareTimeoutMs = 2200;
        config_.altRetries = 16;
        config_.closeDelayMs = 1000;
        config_.setupDelayMs = 10;
        config_.setupRetries = 20;
        config_.blockSize = 128;
    }
    ~CameraOnLine() {
        // The thread is stopped and joined before either port is closed, so the camera never works
        // on a closed port.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        platform::ClosePort(pc_);
        platform::ClosePort(cam_);
    }

    Camera& camera() { return *camera_; }
    platform::PortHandle pcEnd() const { return pc_; }
    platform::PortHandle cameraEnd() const { return cam_; }
    link::LinkConfig& config() { return config_; }
    // Returned by reference so a test can change the worker value used by later records.
    uint16_t& worker() { return worker_; }

    // One exchange as the command module makes it.
    Reply Exchange(uint8_t cmd, const Bytes& data, uint16_t capacity = 300, const LinkCallback* cb = nullptr) {
        Reply r;
        r.data.resize(capacity);
        // The length is passed in as the buffer's capacity and comes back as the number of bytes
        // received.
        uint16_t length = capacity;
        ZqMem link = link::NewLinkRecord(pc_, config_, worker_);
        r.result = SendRecvCommand(link, cmd, data.empty() ? nullptr : data.data(), uint16_t(data.size()), &r.command,
                                   r.data.data(), &length, cb);
        ZqMemFree(link);
        // On success the buffer is cut to the received length; on failure it is emptied.
        r.data.resize(r.result == 0 ? length : 0);
        return r;
    }

    // Receives a data stream of the announced size; the received bytes (as
    // many as arrived) in *out.
    uint16_t ReceiveData(uint32_t size, Bytes* out, const LinkCallback* cb = nullptr) {
        ZqMem link = link::NewLinkRecord(pc_, config_, worker_);
        // A zero size still gets a 1-byte block. The receive takes the block's address and may
        // give back another block, so the copy is capped at that block's size.
        ZqMem block = ZqMemAlloc(size ? size : 1);
        uint32_t got = size;
        const uint16_t r = RecvDataFrame(link, &block, &got, cb);
        const auto* p = static_cast<const uint8_t*>(ZqMemLock(block));
        out->assign(p, p + std::min<size_t>(got, ZqMemSize(block)));
        ZqMemUnlock(block);
        ZqMemFree(block);
        ZqMemFree(link);
        return r;
    }

    uint16_t SendData(const Bytes& data, const LinkCallback* cb = nullptr) {
        ZqMem link = link::NewLinkRecord(pc_, config_, worker_);
        ZqMem block = ZqMemAlloc(data.size());
        std::copy(data.begin(), data.end(), static_cast<uint8_t*>(ZqMemLock(block)));
        ZqMemUnlock(block);
        const uint16_t r = SendDataFrame(link, block, uint32_t(data.size()), cb);
        ZqMemFree(block);
        ZqMemFree(link);
        return r;
    }

    // Only receives a reply for the command, without sending a request first.
    Reply ReceiveReply(uint8_t cmd, uint16_t capacity) {
        Reply r;
        r.data.resize(capacity);
        uint16_t length = capacity;
        ZqMem link = link::NewLinkRecord(pc_, config_, worker_);
        r.result = RecvCommand(link, cmd, nullptr, 0, &r.command, r.data.data(), &length, nullptr);
        ZqMemFree(link);
        r.data.resize(r.result == 0 ? length : 0);
        return r;
    }

    // Identification and speed change, then the link set up as the command
    // module sets it for the camera that answered.
    Bytes Open(uint8_t speedCode = 5) {
        // Defaults are restored first, so a second Open identifies the camera with the same
        // settings as the first.
        config_.blockSize = 128;
        config_.noAck = 0;
        worker_ = 0;
        const Reply id = Exchange(0x31, {0, 0, 0}, 6);
        EXPECT_EQ(id.result, 0);
        EXPECT_EQ(id.data.size(), 6u);
        // It returns early when the reply is short, so the indexing below never runs past the
        // data.
        if (id.data.size() != 6) return {};
        const Reply speed = Exchange(0x32, {speedCode}, 2);
        EXPECT_EQ(speed.result, 0);
        EXPECT_EQ(speed.data, (Bytes{0, 0}));
        // Identification byte 2 at 7 or above selects 1024-byte blocks and worker 1, otherwise 128
        // and 0; for example 8 gives 1024. A nonzero byte 5 sets noAck.
        config_.blockSize = id.data[2] >= 7 ? 1024 : 128;
        config_.noAck = id.data[5] ? 1 : 0;
        worker_ = id.data[2] >= 7 ? 1 : 0;
        // Returns the identification bytes from index 2 on, four of the six.
        return Bytes(id.data.begin() + 2, id.data.end());
    }

private:
    platform::PortHandle pc_ = platform::kNoPort;
    platform::PortHandle cam_ = platform::kNoPort;
    std::unique_ptr<Camera> camera_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    link::LinkConfig config_;
    uint16_t worker_ = 0;
};

// Appends b to a copy of a.
inline Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Variant -1 is the default; the play, record and acknowledgement times are kept short for tests.
inline CameraOptions Options(Model m, int variant = -1) {
    CameraOptions o;
    o.model = m;
    o.variant = variant;
    o.playMs = 600;
    o.recordMs = 600;
    o.ackTimeoutMs = 900;
    return o;
}

}  // namespace zq::camsim::testing
