/*
 * Checks both directions between a camera's identity and its type code. FromIdentity turns the
 * first two identity bytes (family and sub-model) into a type code and name. FromTypeCode turns a
 * code back into a family byte and the switches that steer copying, or into nothing for an unknown
 * code.
 */
#include <gtest/gtest.h>

#include "camjob/model.h"

namespace zq::camjob {
namespace {

// Sub-models without a code of their own take the family's first code: family 3 with sub-model 9
// gives 2, as sub-model 0 does, and family 4 with sub-model 7 gives 4. Family 9 gives 8, the same
// as family 7.
TEST(Model, TypeCodeFromTheCamerasIdentity) {
    struct Case {
        uint8_t family, subModel;
        uint16_t typeCode;
        const char* name;
    } cases[] = {
        {3, 0, 2, "ZM-1"}, {3, 1, 3, "ZM-1"}, {3, 9, 2, "ZM-1"},  {4, 0, 4, "ZM-2"},  {4, 1, 5, "ZM-2"},
        {4, 2, 6, "ZM-2"}, {4, 7, 4, "ZM-2"}, {5, 3, 7, "ZM-50"}, {7, 0, 8, "ZM-70"}, {9, 0, 8, "ZM-70"},
    };
    for (const Case& c : cases) {
        // Only the first two identity bytes vary in these cases; the last two are zero.
        const uint8_t id[4] = {c.family, c.subModel, 0, 0};
        const Model m = Model::FromIdentity(id);
        EXPECT_EQ(m.typeCode(), c.typeCode) << int(c.family) << "/" << int(c.subModel);
        EXPECT_STREQ(m.name(), c.name);
    }
}

TEST(Model, FamilyAndSwitchesFromTheTypeCode) {
    struct Case {
        uint16_t typeCode;
        uint8_t family;
        bool names, twoMemories, plays, preplayOff, pauses;
    } cases[] = {
        {2, 3, false, false, false, false, false}, {3, 3, false, false, false, false, true},
        {4, 4, true, false, true, true, false},    {5, 4, true, false, false, true, false},
        {6, 4, true, false, false, true, false},   {7, 5, true, true, false, true, false},
        {8, 7, true, true, true, false, false},
    };
    for (const Case& c : cases) {
        const auto m = Model::FromTypeCode(c.typeCode);
        // ASSERT ends the test on an empty result, because the lines below dereference m.
        ASSERT_TRUE(m) << c.typeCode;
        EXPECT_EQ(m->familyByte(), c.family) << c.typeCode;
        EXPECT_EQ(m->namesFiles(), c.names) << c.typeCode;
        EXPECT_EQ(m->hasTwoMemories(), c.twoMemories) << c.typeCode;
        EXPECT_EQ(m->plays(), c.plays) << c.typeCode;
        EXPECT_EQ(m->preplayOffWhileCopying(), c.preplayOff) << c.typeCode;
        EXPECT_EQ(m->pausesWhileCopying(), c.pauses) << c.typeCode;
    }
    // Codes below 2 or above 8 give an empty result.
    EXPECT_FALSE(Model::FromTypeCode(1));
    EXPECT_FALSE(Model::FromTypeCode(9));
}

}  // namespace
}  // namespace zq::camjob
