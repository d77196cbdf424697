#pragma once

// Test support for the link: a PC side (a link record on one end of a line)
// and a scripted camera on the other end that speaks raw bytes.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/memline.h"
#include "platform/pty.h"
#include "platform/serial.h"
#include "zqlink.h"

namespace zq::link::test {

using Bytes = std::vector<uint8_t>;
namespace pf = zq::platform;

// A frame as the camera sends it (its total counts a doubled header byte twice).
inline Bytes Frame(uint8_t command, const Bytes& data, bool isLast, uint8_t sequence, bool longForm = false,
                   TotalRule rule = TotalRule::CameraSends) {
    Bytes out;
    EncodeFrame(&out, command, data.data(), static_cast<uint16_t>(data.size()), isLast, sequence, longForm, rule);
    return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes Pattern(size_t n, uint32_t seed = 7) {
    Bytes out(n);
    uint32_t x = seed;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return out;
}

// The camera's end of the line. Reads are buffered so that frames and
// control sequences can be taken one after the other from the byte stream.
class CameraPeer {
public:
    CameraPeer(pf::PortHandle port, bool longForm) : port_(port), longForm_(longForm) {}

    void Write(const Bytes& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            size_t w = 0;
            ASSERT_EQ(pf::WritePort(port_, bytes.data() + done, bytes.size() - done, &w), pf::PortResult::Ok);
            done += w;
            if (w == 0) pf::WaitWritable(port_, 100);
        }
        pf::WaitDrained(port_, 2000);
    }
    void SendFrame(uint8_t command, const Bytes& data, bool isLast, uint8_t sequence) {
        Write(Frame(command, data, isLast, sequence, longForm_));
    }
    void Ack() { Write({kDle, kAck}); }
    void Nak() { Write({kDle, kNak}); }

    // Next frame the PC sent; nullopt when none arrives in time.
    std::optional<DecodedFrame> ReadFrame(uint32_t timeoutMs = 3000) {
        const uint32_t start = pf::TickCount();
        for (;;) {
            DecodedFrame f;
            const LinkResult r = DecodeFrame(buf_.data(), buf_.size(), longForm_, 65535, &f, TotalRule::PcSends);
            if (r != kLinkTimeout) {
                buf_.erase(buf_.begin(), buf_.begin() + static_cast<long>(f.consumed));
                EXPECT_EQ(r, kLinkOk) << "PC sent a bad frame";
                return f;
            }
            if (!Fill(start, timeoutMs)) return std::nullopt;
        }
    }

    // Second byte of the next DLE x control sequence; -1 when none came.
    int ReadControl(uint32_t timeoutMs = 3000) {
        const uint32_t start = pf::TickCount();
        while (buf_.size() < 2)
            if (!Fill(start, timeoutMs)) return -1;
        EXPECT_EQ(buf_[0], kDle);
        const int code = buf_[1];
        buf_.erase(buf_.begin(), buf_.begin() + 2);
        return code;
    }

    // Everything that arrives until the line stays quiet for quietMs.
    Bytes Drain(uint32_t quietMs) {
        for (;;) {
            if (!Fill(pf::TickCount(), quietMs)) break;
        }
        Bytes out;
        out.swap(buf_);
        return out;
    }

private:
    bool Fill(uint32_t start, uint32_t timeoutMs) {
        for (;;) {
            uint8_t tmp[8192];
            size_t got = 0;
            pf::ReadPort(port_, tmp, sizeof tmp, &got);
            if (got > 0) {
                buf_.insert(buf_.end(), tmp, tmp + got);
                return true;
            }
            if (pf::TickExpired(start, timeoutMs)) return false;
            pf::WaitReadable(port_, 20);
        }
    }

    pf::PortHandle port_;
    bool longForm_;
    Bytes buf_;
};

// What the line under test is made of.
enum class LineKind { Memory, Pty };

inline std::string LineName(const testing::TestParamInfo<LineKind>& info) {
    return info.param == LineKind::Memory ? "MemLine" : "Pty";
}

// A link record on the PC end of a fresh line and a camera on the other.
class LinkFixture {
public:
    explicit LinkFixture(LineKind kind = LineKind::Memory, uint16_t blockSize = 128) {
        pf::SetPauseDivisor(50);
        DiscardReadAhead();
        if (kind == LineKind::Memory) {
            EXPECT_EQ(pf::CreateMemLine(&pc, &cam), pf::PortResult::Ok);
        } else {
            std::string slave;
            EXPECT_EQ(pf::OpenPtyMaster(&cam, &slave), pf::PortResult::Ok);
            EXPECT_EQ(pf::OpenPortPath(slave, &pc), pf::PortResult::Ok);
            EXPECT_EQ(pf::ConfigurePort(pc, 115200), pf::PortResult::Ok);
        }
        config.timeoutMs = 2000;
        config.retries = 3;
        config.blockSize = blockSize;
        link = NewLinkRecord(pc, config, 0);
        peer.emplace(cam, blockSize == kLongBlockSize);
    }
    ~LinkFixture() {
        if (camera.joinable()) camera.join();
        ZqMemFree(link);
        pf::ClosePort(pc);
        pf::ClosePort(cam);
        DiscardReadAhead();
    }
    LinkFixture(const LinkFixture&) = delete;
    LinkFixture& operator=(const LinkFixture&) = delete;

    void Set(LinkField field, uint16_t value) { ASSERT_TRUE(SetLinkWord(link, field, value)); }

    // Runs the camera's script on its own thread; joined by Join or at the end.
    void Camera(std::function<void(CameraPeer&)> script) {
        camera = std::thread([this, script = std::move(script)] { script(*peer); });
    }
    void Join() {
        if (camera.joinable()) camera.join();
    }

    pf::PortHandle pc = pf::kNoPort;
    pf::PortHandle cam = pf::kNoPort;
    LinkConfig config;
    ZqMem link = nullptr;
    std::optional<CameraPeer> peer;
    std::thread camera;
};

// Records callback calls as (code, value) pairs and answers from a script.
struct CallbackLog {
    std::vector<std::pair<int, uint32_t>> calls;
    std::function<int(int, uint32_t)> answer = [](int, uint32_t) { return 0; };
    LinkCallback record{&CallbackLog::Proc, 0};

    CallbackLog() { record.context = reinterpret_cast<uintptr_t>(this); }
    CallbackLog(const CallbackLog&) = delete;
    CallbackLog& operator=(const CallbackLog&) = delete;

    static int Proc(int code, uint32_t value, uintptr_t context) {
        auto* self = reinterpret_cast<CallbackLog*>(context);
        self->calls.emplace_back(code, value);
        return self->answer(code, value);
    }
};

}  // namespace zq::link::test
