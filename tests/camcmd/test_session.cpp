// Opening and closing sessions, the registry, the module defaults, the
// configuration words and the result of every camera reply.

#include <gtest/gtest.h>

#include "camera_session.h"
#include "platform/serial.h"
#include "zm1cmd.h"
#include "zm1result.h"

using namespace camtest;
using namespace zq::cmd;

namespace {

// The four messages a successful open sends, in order; only the speed code varies, truncated to
// one byte.
std::vector<Message> OpenSequence(uint16_t speed) {
    return {{0x31, {0, 0, 0}}, {0x32, {static_cast<uint8_t>(speed)}}, {0x51, {0x00, 0x00}}, {0x51, {0x12}}};
}

// A null session makes Zm1GetConfig read the module defaults rather than a session's words.
Zm1Config Defaults() {
    Zm1Config c{};
    Zm1GetConfig(nullptr, &c);
    return c;
}

class SessionTest : public LeakCheckedTest {};

// Must run before anything changes the module defaults.
TEST_F(SessionTest, ModuleDefaultsAfterLoading) {
    Zm1Config c{};
    // Set beforehand so the test proves Zm1GetConfig writes only the ten words the module owns.
    c.spare = 0x1234;
    ASSERT_EQ(Zm1GetConfig(nullptr, &c), 0u);
    const uint16_t expected[] = {2200, 6, 2200, 16, 0, 1000, 10, 20, 128, 0};
    const uint16_t actual[] = {c.timeoutMs,    c.retries,      c.spareTimeoutMs, c.altRetries, c.useAltRetries,
                               c.closeDelayMs, c.setupDelayMs, c.setupRetries,   c.blockSize,  c.noAck};
    for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(actual[i], expected[i]) << "word " << i;
    EXPECT_EQ(c.spare, 0x1234) << "the eleventh word is not the module's";
}

TEST_F(SessionTest, OpenRunsTheSequenceAndReportsIdentityMemoryAndState) {
    CameraSession cs;
    {
        ScriptedCamera probe(kTestCom + 1, 4);  // keeps a second port busy: the open must not care
    }
    cs.camera = std::make_unique<ScriptedCamera>(kTestCom, 4, 2, 1);
    // The reply's first two bytes are status and detail; the remaining four become identity bytes
    // 4, 2, 9 and 1.
    cs.camera->Reply({0x31}, {0, 0, 4, 2, 9, 1});
    cs.camera->Reply({0x51, 0x00, 0x00}, {0, 0, 1});
    cs.camera->Reply({0x51, 0x12}, {0, 0x33, 1});
    cs.identity[0] = 4;
    uint16_t port = kTestCom, speed = 5;
    const uint32_t r = Zm1OpenCommPort(&cs.session, &port, &speed, cs.identity, &cs.memory, &cs.state);
    // The detail byte 0x33 from the last reply ends up in the top byte while the code stays 0.
    EXPECT_EQ(r, 0x33000000u) << "the result is GetCurrentState's, detail byte on top";
    ASSERT_NE(cs.session, nullptr);
    EXPECT_EQ(cs.camera->Received(), OpenSequence(5));
    EXPECT_EQ(cs.identity[0], 4);
    EXPECT_EQ(cs.identity[1], 2);
    EXPECT_EQ(cs.identity[2], 9);
    EXPECT_EQ(cs.identity[3], 1);
    EXPECT_EQ(cs.memory, 1);
    EXPECT_EQ(cs.state, 3);
    Zm1Config c{};
    ASSERT_EQ(Zm1GetConfig(cs.session, &c), 0u);
    EXPECT_EQ(c.blockSize, 128);
    // blockSize 128 with noAck 1 here, against 1024 and 0 for model 7 in Zm70GetsTheLongFrameForm.
    EXPECT_EQ(c.noAck, 1) << "identity byte 3 asks for unacknowledged data";
    EXPECT_EQ(port, kTestCom);
    EXPECT_EQ(speed, 5);
}

TEST_F(SessionTest, Zm70GetsTheLongFrameForm) {
    CameraSession cs;
    ASSERT_EQ(cs.Open(7, 1, 7), 0u);
    Zm1Config c{};
    ASSERT_EQ(Zm1GetConfig(cs.session, &c), 0u);
    EXPECT_EQ(c.blockSize, 1024);
    EXPECT_EQ(c.noAck, 0);
    // The long form is understood by the camera: a command after open works.
    uint16_t count = 0;
    // Reply bytes {0x34, 0x12} after status and detail are read low byte first, giving the count
    // 0x1234.
    cs.camera->Reply({0x51, 0x00, 0x01}, {0, 0, 0x34, 0x12});
    EXPECT_EQ(Zm1GetTotalFile(cs.session, &count), 0u);
    EXPECT_EQ(count, 0x1234);
}

class PortNaming : public LeakCheckedTest, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(PortNaming, ComNumberReachesTheRegisteredDevice) {
    CameraSession cs;
    ASSERT_EQ(cs.Open(5, 1, 3, 0, GetParam()), 0u);
    EXPECT_EQ(cs.camera->Received(), OpenSequence(3));
    EXPECT_EQ(cs.Close(), 0u);
}
// 256 is the highest port that opens; 257 is refused in OpenArgumentChecks.
INSTANTIATE_TEST_SUITE_P(Ports, PortNaming, ::testing::Values(9, 10, 256));

struct RefusedOpen {
    const char* name;
    uint16_t port;
    uint16_t speed;
    uint8_t model;
    uint16_t expected;
};

class OpenArgumentChecks : public LeakCheckedTest, public ::testing::WithParamInterface<RefusedOpen> {};

TEST_P(OpenArgumentChecks, RefusedBeforeThePortIsTouched) {
    const RefusedOpen& c = GetParam();
    ScriptedCamera camera(kTestCom, 4);
    const size_t portsBefore = zq::platform::OpenPortCount();
    // A non-null sentinel, so the test proves a refused open writes null back.
    Zm1Session session = reinterpret_cast<Zm1Session>(0x1);
    uint8_t identity[4] = {c.model, 0, 0, 0};
    uint16_t port = c.port, speed = c.speed, memory = 7, state = 7;
    EXPECT_EQ(Zm1OpenCommPort(&session, &port, &speed, identity, &memory, &state), c.expected);
    EXPECT_EQ(session, nullptr) << "a failed open leaves no handle behind";
    EXPECT_TRUE(camera.Received().empty()) << "the camera was contacted";
    // Port count unchanged: the refusal happened before any device was opened.
    EXPECT_EQ(zq::platform::OpenPortCount(), portsBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenArgumentChecks,
    ::testing::Values(RefusedOpen{"Model6", kTestCom, 5, 6, kZm1InvalidArgument},
                      RefusedOpen{"Model2", kTestCom, 5, 2, kZm1InvalidArgument},
                      RefusedOpen{"Port0", 0, 5, 4, kZm1InvalidArgument},
                      RefusedOpen{"Port257", 257, 5, 4, kZm1InvalidArgument},
                      RefusedOpen{"SpeedCode6", kTestCom, 6, 4, kZm1InvalidArgument},
                      RefusedOpen{"SpeedCode8", kTestCom, 8, 4, kZm1InvalidArgument},
                      RefusedOpen{"NoDevice", 200, 5, 4, kZm1PortError}),
    [](const auto& tc) { return std::string(tc.param.name); });

// Each of the six pointer arguments is checked; any one of them null gives kZm1InvalidArgument.
TEST_F(SessionTest, OpenRefusesNullArguments) {
    Zm1Session session = nullptr;
    uint8_t identity[4] = {4};
    uint16_t port = kTestCom, speed = 5, memory = 0, state = 0;
    EXPECT_EQ(Zm1OpenCommPort(nullptr, &port, &speed, identity, &memory, &state), kZm1InvalidArgument);
    EXPECT_EQ(Zm1OpenCommPort(&session, nullptr, &speed, identity, &memory, &state), kZm1InvalidArgument);
    EXPECT_EQ(Zm1OpenCommPort(&session, &port, nullptr, identity, &memory, &state), kZm1InvalidArgument);
    EXPECT_EQ(Zm1OpenCommPort(&session, &port, &speed, nullptr, &memory, &state), kZm1InvalidArgument);
    EXPECT_EQ(Zm1OpenCommPort(&session, &port, &speed, identity, nullptr, &state), kZm1InvalidArgument);
    EXPECT_EQ(Zm1OpenCommPort(&session, &port, &speed, identity, &memory, nullptr), kZm1InvalidArgument);
}

TEST_F(SessionTest, Zm70BelowNineThousandSixHundredIsRefusedAfterIdentification) {
    CameraSession cs;
    // Speed code 1 is refused for the model-7 camera only after the identify command (0x31) has
    // revealed the model, so that one message is all the camera receives.
    EXPECT_EQ(cs.Open(7, 1, 1), kZm1BadSpeed);
    EXPECT_EQ(cs.session, nullptr);
    EXPECT_EQ(cs.camera->Received(), (std::vector<Message>{{0x31, {0, 0, 0}}}));
}

TEST_F(SessionTest, SecondOpenOfTheSamePortIsRefused) {
    CameraSession cs;
    ASSERT_EQ(cs.Open(4), 0u);
    Zm1Session second = nullptr;
    uint8_t identity[4] = {4};
    uint16_t port = kTestCom, speed = 5, memory = 0, state = 0;
    // A second open of a port already held by a session gives kZm1PortAlreadyOpen and leaves the
    // handle null.
    EXPECT_EQ(Zm1OpenCommPort(&second, &port, &speed, identity, &memory, &state), kZm1PortAlreadyOpen);
    EXPECT_EQ(second, nullptr);
    // The first session is untouched.
    uint16_t count = 0;
    cs.camera->Reply({0x51, 0x00, 0x01}, {0, 0, 3, 0});
    EXPECT_EQ(Zm1GetTotalFile(cs.session, &count), 0u);
    EXPECT_EQ(count, 3);
}

struct FailedOpen {
    const char* name;
    Behaviour behaviour;
    Bytes identifyReply;  // used with Behaviour::Answer
    uint16_t expected;
};

class OpenCameraFailures : public LeakCheckedTest, public ::testing::WithParamInterface<FailedOpen> {
protected:
    // Module defaults are shortened to 150 ms and 2 retries so that the silent and garbled cases
    // fail quickly; only opens after this call pick them up.
    void SetUp() override {
        LeakCheckedTest::SetUp();
        saved_ = Defaults();
        Zm1Config quick = saved_;
        quick.timeoutMs = 150;
        quick.retries = 2;
        Zm1SetConfig(nullptr, &quick);
    }
    void TearDown() override {
        // Restored so later tests see the 2200 ms defaults ModuleDefaultsAfterLoading checks.
        Zm1SetConfig(nullptr, &saved_);
        LeakCheckedTest::TearDown();
    }
    Zm1Config saved_{};
};

TEST_P(OpenCameraFailures, GiveALinkOrCameraCodeAndReleaseThePort) {
    const FailedOpen& c = GetParam();
    CameraSession cs;
    cs.camera = std::make_unique<ScriptedCamera>(kTestCom, 4);
    cs.camera->SetBehaviour(c.behaviour);
    if (!c.identifyReply.empty()) cs.camera->Reply({0x31}, c.identifyReply);
    cs.identity[0] = 4;
    uint16_t port = kTestCom, speed = 5;
    // Zm1Code keeps the low 16 bits, so any detail byte on top does not affect the comparison.
    EXPECT_EQ(Zm1Code(Zm1OpenCommPort(&cs.session, &port, &speed, cs.identity, &cs.memory, &cs.state)),
              c.expected);
    EXPECT_EQ(cs.session, nullptr);
    // The port is free again: a working camera can be opened at once.
    cs.camera->SetBehaviour(Behaviour::Answer);
    // A valid identify reply; opening at once succeeds only if the failed open released the port.
    cs.camera->Reply({0x31}, {0, 0, 4, 1, 0, 0});
    cs.identity[0] = 4;
    EXPECT_EQ(Zm1OpenCommPort(&cs.session, &port, &speed, cs.identity, &cs.memory, &cs.state), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenCameraFailures,
    ::testing::Values(FailedOpen{"Silent", Behaviour::Silent, {}, kZm1RetriesExhausted},
                      FailedOpen{"Garbage", Behaviour::Garbage, {}, kZm1RetriesExhausted},
                      FailedOpen{"Enq", Behaviour::Enq, {}, kZm1Enq},
                      FailedOpen{"ModelBelow3", Behaviour::Answer, {0, 0, 2, 0, 0, 0}, kZm1BadModelType},
                      FailedOpen{"CameraStatus", Behaviour::Answer, {0x07, 0}, 0xFE07},
                      FailedOpen{"ShortReply", Behaviour::Answer, {0, 0, 4}, kZm1FramingError}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(SessionTest, CloseEndsTheSessionAndReleasesThePort) {
    CameraSession cs;
    ASSERT_EQ(cs.Open(5), 0u);
    // Clears the log of received messages, so the check below sees only the close command.
    cs.Clear();
    cs.camera->Reply({0x37}, {0, 0x21});
    Zm1Session closed = cs.session;
    // Reply {0, 0x21}: status 0 gives code 0 and the detail byte 0x21 goes on top.
    EXPECT_EQ(cs.Close(), 0x21000000u);
    EXPECT_EQ(cs.camera->Received(), (std::vector<Message>{{0x37, {}}}));
    uint16_t count = 0;
    // After close, the old handle is rejected by every call, including a second close; null is
    // rejected the same way.
    EXPECT_EQ(Zm1GetTotalFile(closed, &count), kZm1BadSession);
    EXPECT_EQ(Zm1CloseCommPort(closed), kZm1BadSession);
    EXPECT_EQ(Zm1CloseCommPort(nullptr), kZm1BadSession);
}

TEST_F(SessionTest, CloseWithTheCameraSwitchedOffStillReleasesThePort) {
    CameraSession cs;
    ASSERT_EQ(cs.Open(4), 0u);
    cs.ShortTimeouts();
    cs.camera->SetBehaviour(Behaviour::Silent);
    // The camera never answers, yet the port is still released, as the reopen below proves.
    EXPECT_EQ(cs.Close(), kZm1RetriesExhausted);
    // Reopening proves the device was given back.
    cs.camera->SetBehaviour(Behaviour::Answer);
    cs.identity[0] = 4;
    uint16_t port = kTestCom, speed = 5;
    EXPECT_EQ(Zm1OpenCommPort(&cs.session, &port, &speed, cs.identity, &cs.memory, &cs.state), 0u);
}

TEST_F(SessionTest, CloseReportsTheCameraStatus) {
    CameraSession cs;
    ASSERT_EQ(cs.Open(4), 0u);
    cs.camera->Reply({0x37}, {0x07, 0x02});
    // Status 0x07 gives 0xFE07 and the detail byte 0x02 goes on top: 0x0200FE07.
    EXPECT_EQ(cs.Close(), 0x0200FE07u);
}

TEST_F(SessionTest, DefaultsSetWithoutSessionApplyToLaterOpensOnly) {
    const Zm1Config saved = Defaults();
    CameraSession first;
    ASSERT_EQ(first.Open(4), 0u);
    Zm1Config c = saved;
    c.timeoutMs = 5000;
    // Changing defaults with a null session leaves open sessions on their own words: first keeps
    // 2200, second (opened afterwards on another port) gets 5000.
    ASSERT_EQ(Zm1SetConfig(nullptr, &c), 0u);
    CameraSession second;
    ASSERT_EQ(second.Open(5, 1, 5, 0, kTestCom + 1), 0u);
    Zm1Config a{}, b{};
    Zm1GetConfig(first.session, &a);
    Zm1GetConfig(second.session, &b);
    EXPECT_EQ(a.timeoutMs, 2200);
    EXPECT_EQ(b.timeoutMs, 5000);
    ASSERT_EQ(Zm1SetConfig(nullptr, &saved), 0u);
}

TEST_F(SessionTest, SessionConfigRoundTripsAndChecksItsArguments) {
    CameraSession cs;
    ASSERT_EQ(cs.Open(4), 0u);
    Zm1Config c{};
    ASSERT_EQ(Zm1GetConfig(cs.session, &c), 0u);
    c.timeoutMs = 3333;
    c.retries = 9;
    ASSERT_EQ(Zm1SetConfig(cs.session, &c), 0u);
    Zm1Config back{};
    ASSERT_EQ(Zm1GetConfig(cs.session, &back), 0u);
    EXPECT_EQ(back.timeoutMs, 3333);
    EXPECT_EQ(back.retries, 9);
    // Setting a session's words leaves the module defaults at 2200.
    EXPECT_EQ(Defaults().timeoutMs, 2200) << "a session's words are its own";

    EXPECT_EQ(Zm1GetConfig(cs.session, nullptr), kZm1InvalidArgument);
    EXPECT_EQ(Zm1SetConfig(cs.session, nullptr), kZm1InvalidArgument);
    c.blockSize = 512;
    // A block size of 512 is refused; 128 and 1024 are the values seen in these tests.
    EXPECT_EQ(Zm1SetConfig(cs.session, &c), kZm1InvalidArgument);
    // A pointer that no open returned is reported as a bad session.
    Zm1Session bogus = reinterpret_cast<Zm1Session>(&c);
    EXPECT_EQ(Zm1GetConfig(bogus, &back), kZm1BadSession);
    EXPECT_EQ(Zm1SetConfig(bogus, &back), kZm1BadSession);
}

TEST_F(SessionTest, UseAltRetriesIsClearedAfterTheNextExchange) {
    CameraSession cs;
    ASSERT_EQ(cs.Open(4), 0u);
    Zm1Config c{};
    Zm1GetConfig(cs.session, &c);
    c.useAltRetries = 1;
    Zm1SetConfig(cs.session, &c);
    uint16_t memory = 0;
    // Any single exchange clears useAltRetries afterwards.
    ASSERT_EQ(Zm1GetCurrentMemory(cs.session, &memory), 0u);
    Zm1GetConfig(cs.session, &c);
    EXPECT_EQ(c.useAltRetries, 0);
}

struct StatusCase {
    const char* name;
    Bytes reply;
    Bytes extendedReply;
    uint32_t expected;
};

class CameraStatusDecoding : public LeakCheckedTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(CameraStatusDecoding, ReplyStatusBecomesTheResult) {
    const StatusCase& c = GetParam();
    CameraSession cs;
    ASSERT_EQ(cs.Open(4), 0u);
    cs.Clear();
    cs.camera->Reply({0x51, 0x00, 0x01}, c.reply);
    if (!c.extendedReply.empty()) cs.camera->Reply({0x36}, c.extendedReply);
    // Sentinel, so a failed reply proves the output was zeroed.
    uint16_t count = 0xBEEF;
    EXPECT_EQ(Zm1GetTotalFile(cs.session, &count), c.expected);
    if (Zm1Code(c.expected) != 0) {
        EXPECT_EQ(count, 0) << "outputs are cleared";
    }
    const bool extended = Zm1Code(c.expected) == kZm1CameraExtendedError;
    // The extended-error command 0x36 is sent only when the status byte is 0xFF.
    EXPECT_EQ(cs.camera->CountOf(0x36), extended ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CameraStatusDecoding,
    ::testing::Values(StatusCase{"Success", {0, 0x41, 1, 0}, {}, 0x41000000u},
                      StatusCase{"Status05", {0x05, 0}, {}, 0xFE05u},
                      StatusCase{"Status07WithDetail", {0x07, 0x81}, {}, 0x8100FE07u},
                      StatusCase{"ExtendedError", {0xFF, 0x12}, {0, 0, 0, 0x77}, 0x1277FEFFu},
                      StatusCase{"ExtendedErrorUnreadable", {0xFF, 0x12}, {0x05}, 0x1200FEFFu}),
    [](const auto& tc) { return std::string(tc.param.name); });

class SilentOrGarbledCamera : public LeakCheckedTest, public ::testing::WithParamInterface<Behaviour> {};

TEST_P(SilentOrGarbledCamera, GivesALinkCodeAndTheSessionStaysUsable) {
    CameraSession cs;
    ASSERT_EQ(cs.Open(5), 0u);
    cs.ShortTimeouts();
    cs.camera->SetBehaviour(GetParam());
    uint16_t count = 0xBEEF;
    const uint32_t r = Zm1GetTotalFile(cs.session, &count);
    // Silent, garbled and ENQ cameras all give kZm1RetriesExhausted here, whereas an ENQ during
    // open gives kZm1Enq.
    EXPECT_EQ(r, kZm1RetriesExhausted) << Zm1ResultText(r);
    EXPECT_EQ(count, 0);
    // A good reply afterwards shows that the failed exchange left the session in step.
    cs.camera->SetBehaviour(Behaviour::Answer);
    cs.camera->Reply({0x51, 0x00, 0x01}, {0, 0, 2, 0});
    EXPECT_EQ(Zm1GetTotalFile(cs.session, &count), 0u);
    EXPECT_EQ(count, 2);
}

INSTANTIATE_TEST_SUITE_P(Behaviours, SilentOrGarbledCamera,
                         ::testing::Values(Behaviour::Silent, Behaviour::Garbage, Behaviour::Enq),
                         [](const auto& tc) {
                             return std::string(tc.param == Behaviour::Silent    ? "Silent"
                                                : tc.param == Behaviour::Garbage ? "Garbage"
                                                                                 : "Enq");
                         });

TEST_F(SessionTest, ResultTexts) {
    EXPECT_STREQ(Zm1ResultText(0), "success");
    // The text depends only on the low code; the detail byte 0x33 on top is ignored.
    EXPECT_STREQ(Zm1ResultText(0x33000000u), "success");
    EXPECT_STREQ(Zm1ResultText(0xFE05), "camera status 0x05");
    EXPECT_STREQ(Zm1ResultText(0xFF4A), "invalid argument");
    EXPECT_STREQ(Zm1ResultText(0xFF68), "no answer from the camera (attempts used up)");
    EXPECT_STREQ(Zm1ResultText(0x1234), "unknown result");
}

TEST_F(SessionTest, OrdinalTableMatchesTheExports) {
    EXPECT_EQ(Zm1ProcAddress(1), reinterpret_cast<void*>(&Zm1OpenCommPort));
    EXPECT_EQ(Zm1ProcAddress(3), reinterpret_cast<void*>(&Zm1SendDscFile0));
    EXPECT_EQ(Zm1ProcAddress(4), reinterpret_cast<void*>(&Zm1ReceiveDscFile0));
    EXPECT_EQ(Zm1ProcAddress(27), reinterpret_cast<void*>(&Zm1GetWhiteBalance));
    EXPECT_EQ(Zm1ProcAddress(29), reinterpret_cast<void*>(&Zm1GetFlashlight));
    EXPECT_EQ(Zm1ProcAddress(40), reinterpret_cast<void*>(&Zm1GetModemId));
    EXPECT_EQ(Zm1ProcAddress(49), reinterpret_cast<void*>(&Zm1SetModemTelno));
    EXPECT_EQ(Zm1ProcAddress(52), reinterpret_cast<void*>(&Zm1GetConfig));
    EXPECT_EQ(Zm1ProcAddress(96), reinterpret_cast<void*>(&Zm1ExtReceiveFile));
    EXPECT_EQ(Zm1ProcAddress(0), nullptr);
    EXPECT_EQ(Zm1ProcAddress(28), nullptr);
    EXPECT_EQ(Zm1ProcAddress(97), nullptr);
    int filled = 0;
    for (uint32_t i = 1; i <= 96; ++i) filled += Zm1ProcAddress(i) != nullptr;
    // 95 of ordinals 1 to 96 are filled, so 28 is the only empty ordinal in that range.
    EXPECT_EQ(filled, 95);
}

}  // namespace

TEST_F(SessionTest, APortAnotherProgramHoldsIsReportedAsInUse) {
    ScriptedCamera camera(kTestCom, 4);
    zq::platform::PortHandle held = zq::platform::kNoPort;
    // The port is held directly through the platform layer, outside any session.
    ASSERT_EQ(zq::platform::OpenPortNumber(kTestCom, &held), zq::platform::PortResult::Ok);
    Zm1Session session = nullptr;
    uint8_t identity[4] = {4, 0, 0, 0};
    uint16_t port = kTestCom, speed = 5, memory = 0, state = 0;
    // A port held outside any session is reported with the same kZm1PortAlreadyOpen as a second
    // session's open, and the camera hears nothing.
    EXPECT_EQ(Zm1OpenCommPort(&session, &port, &speed, identity, &memory, &state), kZm1PortAlreadyOpen);
    EXPECT_EQ(session, nullptr);
    EXPECT_TRUE(camera.Received().empty());
    zq::platform::ClosePort(held);
}
