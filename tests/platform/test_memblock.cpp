/*
 * Exercises handle-based memory blocks. ZqMemAlloc gives a zero-filled block counted by
 * ZqMemLiveCount, and ZqMemLock/ZqMemUnlock bracket access to its bytes. ZqMemReAlloc keeps the
 * same handle while growing or shrinking, and zero-fills the grown part. ZqMemFree returns null
 * when it frees and hands back the handle when it refuses a stale one. Calls made with freed,
 * foreign or null handles return null or zero and do not crash.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/memblock.h"

TEST(MemBlock, ZeroFilledResizableAndCounted) {
    size_t live = ZqMemLiveCount();
    ZqMem m = ZqMemAlloc(100);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(ZqMemLiveCount(), live + 1);
    EXPECT_EQ(ZqMemSize(m), 100u);
    auto* p = static_cast<unsigned char*>(ZqMemLock(m));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0);
    std::memset(p, 0xAB, 100);
    // Unlock gives 0 here, with the only lock on the block released.
    EXPECT_EQ(ZqMemUnlock(m), 0);

    ASSERT_EQ(ZqMemReAlloc(m, 5000), m);  // the handle survives a move
    p = static_cast<unsigned char*>(ZqMemLock(m));
    EXPECT_EQ(p[99], 0xAB);
    // Bytes 0 to 99 keep the 0xAB written before the move, and bytes 100 to 4999 added by the
    // growth read as zero.
    EXPECT_EQ(p[100], 0);
    EXPECT_EQ(p[4999], 0);
    ZqMemUnlock(m);

    // Shrinking also keeps the handle, and the size then reports the new 10 bytes.
    ASSERT_EQ(ZqMemReAlloc(m, 10), m);
    EXPECT_EQ(ZqMemSize(m), 10u);
    EXPECT_EQ(ZqMemFree(m), nullptr);
    EXPECT_EQ(ZqMemLiveCount(), live);
}

TEST(MemBlock, EmptyBlockHasAnAddress) {
    ZqMem m = ZqMemAlloc(0);
    ASSERT_NE(m, nullptr);
    EXPECT_NE(ZqMemLock(m), nullptr);
    EXPECT_EQ(ZqMemSize(m), 0u);
    ZqMemUnlock(m);
    ZqMemFree(m);
}

TEST(MemBlock, StaleAndForeignHandlesAreRefused) {
    ZqMem m = ZqMemAlloc(8);
    ASSERT_EQ(ZqMemFree(m), nullptr);
    EXPECT_EQ(ZqMemFree(m), m);  // second free is reported, not performed
    EXPECT_EQ(ZqMemLock(m), nullptr);
    EXPECT_EQ(ZqMemSize(m), 0u);
    // A freed handle is refused by every call; ZqMemReAlloc signals the refusal with null.
    EXPECT_EQ(ZqMemReAlloc(m, 10), nullptr);
    int local = 0;
    // An address the allocator never handed out is told apart from a real handle, so Lock refuses
    // it.
    auto* foreign = reinterpret_cast<ZqMem>(&local);
    EXPECT_EQ(ZqMemLock(foreign), nullptr);
    EXPECT_EQ(ZqMemLock(nullptr), nullptr);
    EXPECT_EQ(ZqMemUnlock(nullptr), 0);
}
