#pragma once

#include <gtest/gtest.h>

#include "samples.h"

namespace zq::imaging::test {

// Every test starts with a fresh folder and ends with as many live memory
// blocks as it started with: each path must free what it allocated.
class ImagingTest : public ::testing::Test {
protected:
    void SetUp() override { liveBlocks_ = ZqMemLiveCount(); }
    void TearDown() override { EXPECT_EQ(ZqMemLiveCount(), liveBlocks_) << "a memory block leaked"; }
    TempFolder folder_;

private:
    size_t liveBlocks_ = 0;
};

}  // namespace zq::imaging::test
