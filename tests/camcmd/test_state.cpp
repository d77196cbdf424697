// The operating state with the ZM-1's speed step down and back, and the
// operations that change the link's attempt counts for one exchange.

#include <gtest/gtest.h>

#include "camera_session.h"
#include "zm1cmd.h"
#include "zm1result.h"

using namespace camtest;
using namespace zq::cmd;

namespace {

// Each case opens a session with the given model and speed, calls Zm1SetCurrentState once per
// entry of states, and checks each result against results and the whole command traffic against
// line. replies pairs a command prefix with the bytes the camera answers it with.
struct StateCase {
    const char* name;
    uint8_t model;
    uint16_t speed;
    std::vector<std::pair<Bytes, Bytes>> replies;
    std::vector<uint16_t> states;    // SetCurrentState calls, in order
    std::vector<uint32_t> results;   // their results
    // Exact command messages the camera gets after the open, in order, across all the calls of the
    // case.
    std::vector<Message> line;
};

// Lets gtest name a failing case by its name rather than by dumping the struct's bytes.
void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

// Speed command with argument 2; the Zm1At9600 case opens at speed 2 and never sends it.
const Message kDownTo9600{0x32, {2}};
// The camera gets 0x12 with 1 for state 3 and 0x12 with 0 for state 2.
const Message kState3{0x50, {0x12, 1}};
const Message kState2{0x50, {0x12, 0}};

class OperatingState : public LeakCheckedTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(OperatingState, SpeedFollowsTheState) {
    const StateCase& c = GetParam();
    CameraSession cs;
    // Opens model c.model, variant 1, at line speed c.speed; the open must succeed.
    ASSERT_EQ(Zm1Code(cs.Open(c.model, 1, c.speed)), 0u);
    // Every state change is accepted by default; the case's own replies are added after it, such
    // as the refusal of the exact prefix {0x50, 0x12, 1}.
    cs.camera->Reply({0x50}, {0, 0});
    for (const auto& [prefix, reply] : c.replies) cs.camera->Reply(prefix, reply);
    // Drops the open's traffic so line holds only what the state calls send.
    cs.Clear();
    for (size_t i = 0; i < c.states.size(); ++i) {
        EXPECT_EQ(Zm1SetCurrentState(cs.session, c.states[i]), c.results[i]) << "call " << i;
    }
    // Example, Zm1BackToWorkingSpeed: a model 3 session opened at 7 sends speed 2 before state 3,
    // then state 2 followed by speed 7, the speed it was opened at.
    EXPECT_EQ(cs.camera->Received(), c.line);
    // The line still works at whatever speed camera and PC agreed on.
    uint16_t memory = 9;
    // No reply is set up for this query, yet it must succeed, so the line must still carry a full
    // exchange after the speed changes.
    EXPECT_EQ(Zm1GetCurrentMemory(cs.session, &memory), 0u);
}

// Model 3 steps down only when it is above speed 2. If state 3 is refused with status 0x07, the
// result is 0xFE07 and the opened speed is sent again. If the speed command is refused with 0x05,
// the result is 0xFE05 and the state is never sent. Models 4 and 7 never send a speed command.
INSTANTIATE_TEST_SUITE_P(
    Cases, OperatingState,
    ::testing::Values(
        StateCase{"Zm1FastLineStepsDown", 3, 5, {}, {3}, {0}, {kDownTo9600, kState3}},
        StateCase{"Zm1BackToWorkingSpeed", 3, 7, {}, {3, 2}, {0, 0},
                  {kDownTo9600, kState3, kState2, {0x32, {7}}}},
        StateCase{"Zm1AlreadySlow", 3, 5, {}, {3, 3}, {0, 0}, {kDownTo9600, kState3, kState3}},
        StateCase{"Zm1RefusalRestoresSpeed", 3, 5, {{{0x50, 0x12, 1}, {0x07, 0}}}, {3}, {0xFE07},
                  {kDownTo9600, kState3, {0x32, {5}}}},
        StateCase{"Zm1SpeedCommandRefused", 3, 5, {{{0x32, 2}, {0x05, 0}}}, {3}, {0xFE05}, {kDownTo9600}},
        StateCase{"Zm1At9600", 3, 2, {}, {3, 2}, {0, 0}, {kState3, kState2}},
        StateCase{"Zm2FastLine", 4, 5, {}, {3, 2}, {0, 0}, {kState3, kState2}},
        StateCase{"Zm70FastLine", 7, 7, {}, {3}, {0}, {kState3}}),
    [](const auto& tc) { return std::string(tc.param.name); });

// Each test here sets a single attempt per frame, so one NAK exhausts an ordinary exchange. Only
// operations that use a different count survive more NAKs.
class AttemptCounts : public LeakCheckedTest {
protected:
    // A ZM-70 session whose link gives one attempt per frame, altRetries
    // attempts when asked to.
    void OpenWithOneAttempt(CameraSession* cs, uint16_t altRetries) {
        ASSERT_EQ(Zm1Code(cs->Open(7, 1, 7)), 0u);
        Zm1Config c{};
        // The config is read first so that only the three fields below change and the rest keep
        // the session's values.
        Zm1GetConfig(cs->session, &c);
        c.retries = 1;
        c.altRetries = altRetries;
        c.timeoutMs = 300;
        Zm1SetConfig(cs->session, &c);
        // Set, copy and 0x92 commands are all accepted, so only the NAKs queued by each test can
        // make a call fail.
        cs->camera->Reply({0x50}, {0, 0});
        cs->camera->Reply({0x81}, {0, 0});
        cs->camera->Reply({0x92}, {0, 0});
    }
};

// Switching monotone on fails after one NAK with the single attempt. Switching it off survives one
// NAK, because it runs with altRetries, here 3. Afterwards useAltRetries reads 0 and retries is
// still 1.
TEST_F(AttemptCounts, MonotoneOffUsesTheAlternateCount) {
    CameraSession cs;
    OpenWithOneAttempt(&cs, 3);
    cs.camera->NakNext(1);
    EXPECT_EQ(Zm1SetMonotone(cs.session, 1), kZm1RetriesExhausted);
    cs.camera->NakNext(1);
    EXPECT_EQ(Zm1SetMonotone(cs.session, 0), 0u);
    Zm1Config c{};
    Zm1GetConfig(cs.session, &c);
    EXPECT_EQ(c.useAltRetries, 0) << "the switch is one-shot";
    EXPECT_EQ(c.retries, 1);
}

// altRetries is 1 here. Five NAKs already exhaust setting the current file, yet the copy survives
// nine, which is one attempt times ten, the tenth attempt going through.
TEST_F(AttemptCounts, CopyBetweenMemoriesTriesTenTimesAsOften) {
    CameraSession cs;
    OpenWithOneAttempt(&cs, 1);
    cs.camera->NakNext(5);
    EXPECT_EQ(Zm1SetCurrentFile(cs.session, 3), kZm1RetriesExhausted);
    cs.camera->NakNext(9);
    cs.Clear();
    EXPECT_EQ(Zm1CopyMemoryFile(cs.session, 3, 1), 0u);
    // The copy appears once, as file 3 in two low-first bytes followed by direction 1, although it
    // was NAKed nine times.
    EXPECT_EQ(cs.camera->Received(), (std::vector<Message>{{0x81, {3, 0, 1}}}));
    Zm1Config c{};
    Zm1GetConfig(cs.session, &c);
    EXPECT_EQ(c.retries, 1) << "the session keeps its own count";
}

}  // namespace
