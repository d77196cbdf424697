// Record and play: the long wait for the camera's final reply, with the
// camera's own progress frames (ZM-2) or the elapsed seconds (ZM-70).

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "xfer_fixture.h"

namespace zqtest {
namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new XferEnvironment);

using Calls = std::vector<std::pair<int, uint32_t>>;

struct Seen {
    Calls calls;
    uint32_t cancelAtValue = UINT32_MAX;
    bool cancelled = false;  // a Stop button stays pressed  // from the progress call with this value on, answer nonzero
};

int Record(int code, uint32_t value, uintptr_t context) {
    auto* s = reinterpret_cast<Seen*>(context);
    s->calls.emplace_back(code, value);
    if (code == 0x10 && value == s->cancelAtValue) s->cancelled = true;
    return code == 0x10 && s->cancelled ? 1 : 0;
}

constexpr uint8_t kProgress = 0x04, kCancellable = 0x08;

// A ZM-2 playing file 5: progress frames at 10, 50 and 90 percent, then its
// final reply naming the file it played.
ScriptCamera::Script PlayingZm2(uint8_t flags, std::vector<uint8_t> percents) {
    return [=](uint8_t command, const Bytes&, ScriptCamera::Context& cam) {
        if (command != 0x70) return cam.Reply(command, 0x01, 0x00);
        for (uint8_t p : percents) cam.SendProgress(command, flags, p);
        cam.Reply(command, 0x00, 0x21, {5, 0});
    };
}

TEST_F(XferTest, Zm2PlayReportsTheCamerasProgress) {
    OpenCamera(4, false, PlayingZm2(kProgress | kCancellable, {10, 50, 90}));
    Seen seen;
    ProgressSpec spec{Record, reinterpret_cast<uintptr_t>(&seen), nullptr, 0, 0};
    uint16_t file = 5;
    const uint32_t r = Zm1Play(session_, &file, 1, &spec);
    ASSERT_EQ(r & 0xFFFF, 0u) << Zm1ResultText(r);
    EXPECT_EQ(r >> 24, 0x21u);
    EXPECT_EQ(file, 5);
    EXPECT_EQ(camera().LastCommandData(), (Bytes{5, 0}));
    EXPECT_EQ(seen.calls, (Calls{{1, 0}, {0x10, 50}, {0x10, 90}, {2, 0}}));
}

// The Stop answer reaches the camera as three DLE EOT in place of the
// acknowledgement; the camera then ends with its final reply.
TEST_F(XferTest, Zm2PlayStoppedThroughTheCallback) {
    OpenCamera(4, false, PlayingZm2(kProgress | kCancellable, {10, 50, 90}));
    Seen seen;
    seen.cancelAtValue = 50;
    ProgressSpec spec{Record, reinterpret_cast<uintptr_t>(&seen), nullptr, 0, 0};
    uint16_t file = 5;
    EXPECT_EQ(Zm1Play(session_, &file, 1, &spec) & 0xFFFF, 0u);
    EXPECT_GE(camera().EotCount(), 3);
    EXPECT_EQ(seen.calls.back(), (std::pair<int, uint32_t>{2, 0}));
}

// The ZM-70 says nothing while it records. The PC waits far longer than its
// usual attempts allow and reports the seconds waited.
TEST_F(XferTest, Zm70RecordWaitsAndCountsSeconds) {
    OpenCamera(7, false, [](uint8_t command, const Bytes& data, ScriptCamera::Context& cam) {
        if (command != 0x60 || data != Bytes{0x01}) return cam.Reply(command, 0x01, 0x00);
        zq::platform::SleepMs(2500);
        cam.Reply(command, 0x00, 0x21);
    }, 1, 200);
    // The seconds are real seconds here.
    zq::platform::SetPauseDivisor(1);
    Seen seen;
    ProgressSpec spec{Record, reinterpret_cast<uintptr_t>(&seen), nullptr, 0, 0};
    const uint32_t r = Zm1Record(session_, 1, &spec);
    zq::platform::SetPauseDivisor(kTestPauseDivisor);
    ASSERT_EQ(r & 0xFFFF, 0u) << Zm1ResultText(r);
    EXPECT_EQ(r >> 24, 0x21u);
    EXPECT_EQ(seen.calls, (Calls{{1, 0}, {0x10, 1}, {0x10, 2}, {2, 0}}));
}

TEST_F(XferTest, Zm70PlayStoppedStillGetsTheFinalReply) {
    OpenCamera(7, false, [](uint8_t command, const Bytes&, ScriptCamera::Context& cam) {
        if (command != 0x70) return cam.Reply(command, 0x01, 0x00);
        zq::platform::SleepMs(700);
        cam.Reply(command, 0x00, 0x00, {9, 0});
    }, 1, 200);
    Seen seen;
    seen.cancelAtValue = 1;
    ProgressSpec spec{Record, reinterpret_cast<uintptr_t>(&seen), nullptr, 0, 0};
    uint16_t file = 3;
    EXPECT_EQ(Zm1Play(session_, &file, 1, &spec) & 0xFFFF, 0u);
    EXPECT_EQ(file, 9);
    EXPECT_GE(camera().EotCount(), 3);
}

TEST_F(XferTest, PlayAndRecordRefusedBeforeAnythingIsSent) {
    for (uint8_t model : {3, 5, 4}) {
        SCOPED_TRACE(model);
        OpenCamera(model, false, PlayingZm2(kProgress, {}));
        const size_t before = camera().Commands().size();
        uint16_t file = 1;
        EXPECT_EQ(Zm1Record(session_, 0, nullptr) & 0xFFFF, 0xFF4Fu);
        EXPECT_EQ(Zm1Play(session_, &file, 4, nullptr) & 0xFFFF, 0xFF4Au);
        ProgressSpec noWindow{nullptr, 0, nullptr, 0, 0};
        if (model == 4) {
            EXPECT_EQ(Zm1Play(session_, &file, 2, &noWindow) & 0xFFFF, 0xFF83u);
            EXPECT_EQ(Zm1Play(session_, &file, 1, &noWindow) & 0xFFFF, 0xFF4Au);
        } else {
            EXPECT_EQ(Zm1Play(session_, &file, 0, nullptr) & 0xFFFF, 0xFF46u);
        }
        EXPECT_EQ(Zm1Play(session_, nullptr, 0, nullptr) & 0xFFFF, 0xFF4Au);
        EXPECT_EQ(camera().Commands().size(), before);
        Zm1CloseCommPort(session_);
        session_ = nullptr;
        camera().Stop();
    }
}

}  // namespace
}  // namespace zqtest
