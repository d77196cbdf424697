#pragma once

#include <unistd.h>

#include <cstddef>
#include <utility>

#include "platform/library.h"
#include "platform/memblock.h"

// Owners for the C handles that cross the suite's interfaces: a memory
// block, a library loaded at run time, a file descriptor. Each frees its
// handle exactly once when it goes out of scope, unless the handle was
// released to a new owner; each can be moved, none copied. Header-only, so
// the command module, the server and the programs can all use them without
// linking anything new.
namespace zq::platform {

// A movable memory block (ZqMem) that this object frees.
class MemBlock {
public:
    MemBlock() = default;
    explicit MemBlock(ZqMem block) : block_(block) {}
    ~MemBlock() { reset(); }
    MemBlock(MemBlock&& other) noexcept : block_(other.release()) {}
    MemBlock& operator=(MemBlock&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    MemBlock(const MemBlock&) = delete;
    MemBlock& operator=(const MemBlock&) = delete;

    // A new zero-filled block; empty (get() null) when out of memory.
    static MemBlock Allocate(size_t size) { return MemBlock(ZqMemAlloc(size)); }

    ZqMem get() const { return block_; }
    size_t size() const { return block_ ? ZqMemSize(block_) : 0; }
    explicit operator bool() const { return block_ != nullptr; }
    // The address of a handle field to be filled by an interface call
    // (the block held so far is freed first).
    ZqMem* receive() {
        reset();
        return &block_;
    }
    // Gives the block up without freeing it; the caller owns it now.
    ZqMem release() { return std::exchange(block_, nullptr); }
    void reset(ZqMem block = nullptr) {
        if (block_) ZqMemFree(block_);
        block_ = block;
    }

private:
    ZqMem block_ = nullptr;
};

// Keeps a block locked for one scope; data() is null for an empty or
// invalid block.
class MemLock {
public:
    explicit MemLock(ZqMem block) : block_(block), data_(block ? ZqMemLock(block) : nullptr) {}
    ~MemLock() {
        if (data_) ZqMemUnlock(block_);
    }
    MemLock(const MemLock&) = delete;
    MemLock& operator=(const MemLock&) = delete;

    void* data() const { return data_; }
    template <typename T>
    T* as() const {
        return static_cast<T*>(data_);
    }
    size_t size() const { return data_ ? ZqMemSize(block_) : 0; }

private:
    ZqMem block_;
    void* data_;
};

// A library loaded with OpenLibrary or OpenLibraryBeside, unloaded here.
class Library {
public:
    Library() = default;
    explicit Library(void* handle) : handle_(handle) {}
    ~Library() { reset(); }
    Library(Library&& other) noexcept : handle_(other.release()) {}
    Library& operator=(Library&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    void* get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void* Symbol(const char* name) const { return LibrarySymbol(handle_, name); }
    void* release() { return std::exchange(handle_, nullptr); }
    void reset(void* handle = nullptr) {
        if (handle_) CloseLibrary(handle_);
        handle_ = handle;
    }

private:
    void* handle_ = nullptr;
};

// A file descriptor closed here; -1 is empty.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

}  // namespace zq::platform
