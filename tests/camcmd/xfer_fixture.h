#pragma once

// A camera session against the scripted camera, for the transfer tests.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/memblock.h"
#include "script_camera.h"
#include "zm1cmd.h"

namespace zqtest {

inline constexpr uint32_t kTestPauseDivisor = 200;

// Every test process gets its own runtime folder (its own port directory)
// and short camera pauses.
class XferEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        char tmpl[] = "/tmp/zm1xfer-XXXXXX";
        const char* dir = mkdtemp(tmpl);
        ASSERT_NE(dir, nullptr);
        setenv("XDG_RUNTIME_DIR", dir, 1);
        runtime_ = dir;
        zq::platform::SetPauseDivisor(kTestPauseDivisor);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(runtime_, ec);
    }

private:
    std::string runtime_;
};

inline Bytes Pattern(size_t n, uint32_t seed = 1) {
    Bytes b(n);
    uint32_t x = seed * 2654435761u + 12345;
    for (auto& v : b) {
        x = x * 1103515245u + 12345u;
        v = static_cast<uint8_t>(x >> 16);
    }
    return b;
}

inline Bytes BlockBytes(ZqMem m, size_t n) {
    const auto* p = static_cast<const uint8_t*>(ZqMemLock(m));
    Bytes out(p, p + n);
    ZqMemUnlock(m);
    return out;
}

inline ZqMem NewBlock(const Bytes& b) {
    ZqMem m = ZqMemAlloc(b.size());
    std::copy(b.begin(), b.end(), static_cast<uint8_t*>(ZqMemLock(m)));
    ZqMemUnlock(m);
    return m;
}

class XferTest : public ::testing::Test {
protected:
    // Opens a session to a scripted camera of `model` at 115200 baud.
    void OpenCamera(uint8_t model, bool noAck, ScriptCamera::Script script, uint8_t variant = 1,
                    uint16_t timeoutMs = 1000, uint16_t speedCode = 7) {
        Zm1Config config{};
        Zm1GetConfig(nullptr, &config);
        config.timeoutMs = timeoutMs;
        config.closeDelayMs = 1000;
        ASSERT_EQ(Zm1SetConfig(nullptr, &config) & 0xFFFF, 0u);
        static int nextCom = 40;
        port_ = static_cast<uint16_t>(nextCom++);
        camera_ = std::make_unique<ScriptCamera>(model, noAck, std::move(script), variant);
        camera_->SetLineRate(lineRate_);
        std::string error;
        ASSERT_TRUE(camera_->Start(port_, &error)) << error;
        uint16_t speed = speedCode;
        uint8_t identity[4] = {model, 0, 0, 0};
        uint16_t memory = 0, state = 0;
        const uint32_t r = Zm1OpenCommPort(&session_, &port_, &speed, identity, &memory, &state);
        ASSERT_EQ(r & 0xFFFF, 0u) << Zm1ResultText(r);
        liveBlocks_ = ZqMemLiveCount();
    }

    void TearDown() override {
        if (session_) Zm1CloseCommPort(session_);
        if (camera_) camera_->Stop();
    }

    // Blocks that this test has left allocated since the session opened.
    long BlocksLeft() const { return static_cast<long>(ZqMemLiveCount()) - static_cast<long>(liveBlocks_); }

    ScriptCamera& camera() { return *camera_; }

    Zm1Session session_ = nullptr;
    uint16_t port_ = 0;
    std::unique_ptr<ScriptCamera> camera_;
    size_t liveBlocks_ = 0;
    uint32_t lineRate_ = 0;  // the camera's line speed in bytes per second; 0: unpaced
};

// The reply to a receive request: name field and size.
inline Bytes Announcement(const std::string& name12, uint32_t size) {
    Bytes r(name12.begin(), name12.end());
    r.resize(12, ' ');
    for (int i = 0; i < 4; ++i) r.push_back(static_cast<uint8_t>(size >> (8 * i)));
    return r;
}

}  // namespace zqtest
