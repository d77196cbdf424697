/*
 * Supplies a millisecond tick counter read from the monotonic clock and shifted by a settable
 * offset, plus two sleeps. SleepMs always sleeps the full time. PauseMs divides its time by a
 * divisor, so tests can shorten pauses without touching the code that pauses. The divisor is read
 * once from ZQ_TEST_PAUSE_DIVISOR and can later be replaced with SetPauseDivisor. Tick arithmetic
 * is done modulo 2^32, so the unsigned subtractions stay correct across the wrap.
 */
#include "platform/clock.h"

#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace zq::platform {
namespace {

// Text that is not a plain decimal number from 1 to 1000000 gives 1, meaning no scaling: "10"
// gives 10, while "10x", "0" or "" give 1.
uint32_t DivisorFromEnvironment() {
    const char* text = std::getenv("ZQ_TEST_PAUSE_DIVISOR");
    if (text == nullptr || *text == '\0') return 1;
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > 1000000) return 1;
    return static_cast<uint32_t>(value);
}

// A function-local static reads the environment on first use only, and its initialisation is
// thread-safe.
std::atomic<uint32_t>& Divisor() {
    static std::atomic<uint32_t> divisor{DivisorFromEnvironment()};
    return divisor;
}

std::atomic<uint32_t> g_tickOffset{0};

}  // namespace

uint32_t TickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    // Truncating to 32 bits makes the count wrap about every 49.7 days; the added offset also
    // wraps, which lets tests start the counter just below the wrap.
    return static_cast<uint32_t>(ms) + g_tickOffset.load(std::memory_order_relaxed);
}

// A limit of 0 means no limit, so it never expires. The unsigned difference handles the wrap: a
// start of 0xFFFFFFF0 and a current tick of 0x10 give 0x20, that is 32 ms spent.
bool TickExpired(uint32_t start, uint32_t limitMs) {
    if (limitMs == 0) return false;
    return static_cast<uint32_t>(TickCount() - start) > limitMs;
}

// Gives 0 once the time spent reaches the limit, and a limit of 0 gives 0 at once.
uint32_t TicksLeft(uint32_t start, uint32_t limitMs) {
    uint32_t spent = TickCount() - start;
    return spent >= limitMs ? 0 : limitMs - spent;
}

void SleepMs(uint32_t ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep writes the unslept time back into left, so a signal only interrupts the sleep and
    // the loop then sleeps the rest.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void PauseMs(uint32_t ms) {
    if (ms == 0) return;
    uint32_t d = Divisor().load(std::memory_order_relaxed);
    // For example, 250 ms with divisor 100 gives 2 ms, and 50 ms gives 0, which is raised to 1 so
    // a nonzero pause always sleeps at least 1 ms.
    uint32_t scaled = ms / d;
    SleepMs(scaled == 0 ? 1 : scaled);
}

// Zero is stored as 1 so that PauseMs never divides by zero.
void SetPauseDivisor(uint32_t divisor) { Divisor().store(divisor == 0 ? 1 : divisor); }

uint32_t PauseDivisor() { return Divisor().load(); }

void SetTickOffset(uint32_t offset) { g_tickOffset.store(offset); }

}  // namespace zq::platform
