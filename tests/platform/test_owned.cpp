// The owners of platform handles: each frees its handle exactly once, hands
// it over on release and move, and leaves nothing behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "platform/owned.h"

namespace zq::platform {
namespace {

// fcntl with F_GETFD fails with -1 on a descriptor that is not open, which lets the test see
// whether an owner closed it.
bool FdOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(Owned, MemBlockFreesOnceAndHandsOver) {
    const size_t before = ZqMemLiveCount();
    {
        // Allocate wraps a new ZqMemAlloc handle, and the owner converts to true while it holds
        // one.
        MemBlock a = MemBlock::Allocate(100);
        ASSERT_TRUE(a);
        EXPECT_EQ(a.size(), 100u);
        MemBlock b(std::move(a));
        EXPECT_FALSE(a);
        // After the move the block is counted once, since only b owns it.
        EXPECT_EQ(ZqMemLiveCount(), before + 1);
        // An interface call fills a handle field: what was held is freed first.
        *b.receive() = ZqMemAlloc(8);
        EXPECT_EQ(ZqMemLiveCount(), before + 1);
        EXPECT_EQ(b.size(), 8u);
        // release hands the handle out and empties b, so freeing it becomes the caller's task; the
        // explicit ZqMemFree below keeps the count balanced.
        ZqMem given = b.release();
        EXPECT_FALSE(b);
        EXPECT_EQ(ZqMemFree(given), nullptr);
        MemBlock c = MemBlock::Allocate(4);
        // Assigning a new block frees the 4-byte one first, so the count stays at before + 1
        // rather than rising to + 2.
        c = MemBlock::Allocate(5);
        EXPECT_EQ(ZqMemLiveCount(), before + 1);
    }
    // Leaving the scope frees c's block, and a and b, already empty, free nothing.
    EXPECT_EQ(ZqMemLiveCount(), before);
}

TEST(Owned, MemLockUnlocksAtTheEndOfItsScope) {
    MemBlock block = MemBlock::Allocate(16);
    {
        // The lock is taken in the constructor and released by the destructor, which the unlock
        // check after the scope relies on.
        const MemLock lock(block.get());
        ASSERT_NE(lock.data(), nullptr);
        EXPECT_EQ(lock.size(), 16u);
        lock.as<char>()[0] = 'x';
    }
    EXPECT_EQ(ZqMemUnlock(block.get()), 0) << "no lock left";
    // A lock built from a null handle is empty: no data and size 0.
    const MemLock empty(nullptr);
    EXPECT_EQ(empty.data(), nullptr);
    EXPECT_EQ(empty.size(), 0u);
}

TEST(Owned, UniqueFdClosesOnceAndHandsOver) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        UniqueFd read(fds[0]);
        UniqueFd write(fds[1]);
        // The move leaves write empty, and fds[1] stays open because moved now owns it; moved
        // closes it when the scope ends.
        UniqueFd moved(std::move(write));
        EXPECT_FALSE(write);
        EXPECT_TRUE(FdOpen(fds[1]));
        // release gives the descriptor back without closing it, so fds[0] must be closed by hand
        // after the scope.
        const int kept = read.release();
        EXPECT_EQ(kept, fds[0]);
    }
    EXPECT_TRUE(FdOpen(fds[0])) << "released, so not closed";
    EXPECT_FALSE(FdOpen(fds[1]));
    ::close(fds[0]);
}

TEST(Owned, LibraryOwnerAcceptsAFailedLoad) {
    std::string error;
    // The owner takes the null result of a failed load, converts to false and answers every symbol
    // lookup with null, while the loader's reason still reaches the error string.
    Library missing(OpenLibrary("/nonexistent/libnothing.so", &error));
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.Symbol("anything"), nullptr);
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace zq::platform
