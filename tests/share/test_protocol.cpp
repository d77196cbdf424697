/*
 * Checks the request table that the tests call directly, without a server. Each request code maps
 * to one layout with an ordinal. The payload size depends on the progress mode. Packing writes
 * texts into fixed buffers inside the payload, and the address fields hold those buffers' offsets.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zmx.h"
#include "zqipc.h"

using namespace zq::ipc;

// One row per request code, with its ordinal and the payload sizes expected in mode 0, in mode 1,
// and in modes 2 and 3 alike.
struct SizeCase {
    uint32_t code;
    uint32_t ordinal;
    uint16_t mode0, mode1, mode23;
};

class PayloadSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PayloadSizes, FollowTheProgressMode) {
    const SizeCase& c = GetParam();
    const Layout* l = FindLayout(c.code);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->ordinal, c.ordinal);
    EXPECT_EQ(FindLayoutByOrdinal(c.ordinal), l);
    EXPECT_EQ(PayloadSize(*l, 0), c.mode0);
    EXPECT_EQ(PayloadSize(*l, 1), c.mode1);
    EXPECT_EQ(PayloadSize(*l, 2), c.mode23);
    EXPECT_EQ(PayloadSize(*l, 3), c.mode23);
    EXPECT_EQ(PayloadSize(*l, 9), c.mode0) << "any other mode travels at the size of mode 0";
    // A layout carries a callback in mode 1 exactly when mode 1 enlarges it: code 1059 grows from
    // 6 to 14 bytes and carries one, while 1016 stays at 40 and carries none.
    EXPECT_EQ(CarriesCallback(*l, 1), c.mode1 != c.mode0);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, PayloadSizes,
    ::testing::Values(SizeCase{1000, 301, 12, 12, 12}, SizeCase{1001, 302, 0, 0, 0}, SizeCase{1002, 376, 40, 48, 52},
                      SizeCase{1003, 375, 40, 48, 52}, SizeCase{1004, 363, 40, 48, 52}, SizeCase{1016, 317, 40, 40, 40},
                      SizeCase{1019, 316, 260, 260, 260}, SizeCase{1025, 305, 2, 2, 2}, SizeCase{1059, 374, 6, 14, 18},
                      SizeCase{1060, 335, 4, 12, 16}, SizeCase{1063, 338, 21, 21, 21}, SizeCase{1069, 352, 22, 22, 22},
                      SizeCase{1071, 351, 262, 262, 262}, SizeCase{1080, 394, 192, 192, 192},
                      SizeCase{1081, 395, 136, 136, 136}, SizeCase{1082, 396, 148, 156, 160}));

TEST(Protocol, EveryOperationHasExactlyOneCode) {
    int codes = 0;
#define COUNT_CODE(ord, op)                             \
    {                                                   \
        const Layout* l = FindLayoutByOrdinal(ord);     \
        ASSERT_NE(l, nullptr) << #op;                   \
        EXPECT_STREQ(l->name, #op);                     \
        ++codes;                                        \
    }
    // ZMX_OPERATIONS expands COUNT_CODE once per operation and checks that its ordinal finds a
    // layout named after it; codes 1000 to 1082 make 83, and the codes just outside that range
    // find nothing.
    ZMX_OPERATIONS(COUNT_CODE)
#undef COUNT_CODE
    EXPECT_EQ(codes, 83);
    EXPECT_EQ(FindLayout(999), nullptr);
    EXPECT_EQ(FindLayout(1083), nullptr);
}

TEST(Protocol, PackingKeepsTextsInsideTheirBuffersAndPointsAddressesAtThem) {
    // Layout 1002 is 52 bytes in its largest mode, and its name buffer is the 14 bytes at offsets
    // 20 to 33.
    const Layout& l = *FindLayout(1002);
    uint8_t payload[52];
    std::memset(payload, 0xEE, sizeof payload);
    uint16_t number = 0x1234;
    const void* in[] = {&number};
    PackIn(l, payload, in, 1);
    EXPECT_EQ(GetWord(payload, 0), 0x1234);
    EXPECT_EQ(GetDword(payload, 4), 20u) << "the name address holds the offset of the name buffer";

    const Layout& send = *FindLayout(1003);
    std::string longName(40, 'n');
    const void* sendIn[] = {nullptr, nullptr, nullptr, nullptr, nullptr, longName.c_str()};
    PackIn(send, payload, sendIn, 6);
    // A 40-character name is cut to 13 characters plus a terminator so that it fits the 14-byte
    // buffer.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(payload + 20)), std::string(13, 'n'));
    EXPECT_EQ(GetWord(payload, 34), 0xEEEE) << "nothing written past the 14-byte buffer";

    // The name buffer is filled with no terminator, so that unpacking and TerminateTexts must stay
    // inside it.
    std::memset(payload + 20, 'x', 14);
    char name[14];
    void* out[] = {nullptr, nullptr, nullptr, nullptr, nullptr, name};
    UnpackOut(l, payload, out, 6);
    EXPECT_EQ(std::string(name), std::string(13, 'x')) << "an unterminated name is cut, not overrun";
    TerminateTexts(l, payload);
    EXPECT_EQ(payload[33], 0);
}
