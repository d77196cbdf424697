/*
 * Formats and draws a one-line progress report on a stream. ProgressBar keeps one ProgressSnapshot
 * per file. Begin or BeginTimed starts the snapshot, Percent or Seconds updates it, and End clears
 * the line and adds the file's bytes to the run count. The run start and the byte count therefore
 * carry over from file to file. Each draw returns to the start of the line and rewrites it with
 * FormatProgressLine, or with FormatElapsedLine in timed mode. With drawing off, timings and
 * totals are still kept, and updates that arrive outside Begin…End are ignored.
 */
#include "zmxcli/progress.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace zq::zmxcli {

// Uses binary units with one decimal from 1 KB up: 1023 gives "1023 B" and 1536 gives "1.5 KB". A
// value just under a boundary can round up, so 1048575 shows as "1024.0 KB".
std::string FormatBytes(uint64_t bytes) {
    char buf[32];
    if (bytes < 1024) {
        std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(bytes));
    } else if (bytes < 1024ull * 1024) {
        std::snprintf(buf, sizeof buf, "%.1f KB", static_cast<double>(bytes) / 1024.0);
    } else if (bytes < 1024ull * 1024 * 1024) {
        std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    } else {
        std::snprintf(buf, sizeof buf, "%.1f GB", static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0));
    }
    return buf;
}

std::string FormatRate(double bytesPerSecond) {
    // NaN fails the >= test, so NaN, negative and infinite rates all print as "0 B/s". Fractions
    // of a byte are cut off.
    if (!(bytesPerSecond >= 0) || std::isinf(bytesPerSecond)) bytesPerSecond = 0;
    return FormatBytes(static_cast<uint64_t>(bytesPerSecond)) + "/s";
}

std::string FormatDuration(double seconds) {
    if (!(seconds >= 0) || std::isinf(seconds)) seconds = 0;
    // Rounds to whole seconds: 125.4 gives "2:05", and 3599.6 becomes 3600, which gives "1:00:00".
    // Minutes are not zero-padded below an hour.
    const uint64_t t = static_cast<uint64_t>(seconds + 0.5);
    char buf[32];
    if (t >= 3600)
        std::snprintf(buf, sizeof buf, "%llu:%02llu:%02llu", static_cast<unsigned long long>(t / 3600),
                      static_cast<unsigned long long>(t / 60 % 60), static_cast<unsigned long long>(t % 60));
    else
        std::snprintf(buf, sizeof buf, "%llu:%02llu", static_cast<unsigned long long>(t / 60),
                      static_cast<unsigned long long>(t % 60));
    return buf;
}

std::string FormatProgressLine(const ProgressSnapshot& s, size_t width) {
    // The percent is capped at 100 and stays 0 while the file size is unknown. For example, 370 of
    // 1000 bytes gives 37.
    const unsigned percent =
        s.total ? static_cast<unsigned>(std::min<uint64_t>(100, s.done * 100 / s.total)) : 0;
    char head[32];
    const int digits = static_cast<int>(std::to_string(s.count).size());
    // The index is padded to the width of the count, so file 7 of 120 shows "[  7/120] ".
    std::snprintf(head, sizeof head, "[%*zu/%zu] ", digits, s.index, s.count);
    char pct[8];
    std::snprintf(pct, sizeof pct, "%3u%%", percent);
    std::string tail = std::string(" ") + pct;
    std::string headText = head;
    // With a run total, the bytes, the rate and the time left describe the whole run; without one,
    // they describe this file. The rate appears only after a second has passed and some bytes have
    // arrived.
    if (s.runTotal > 0) {
        headText += FormatBytes(s.runDone) + " of " + FormatBytes(s.runTotal) + "  ";
        if (s.runElapsed >= 1.0 && s.runDone > 0) {
            const double rate = static_cast<double>(s.runDone) / s.runElapsed;
            tail += "  " + FormatRate(rate);
            if (s.runTotal > s.runDone)
                tail += "  " + FormatDuration(static_cast<double>(s.runTotal - s.runDone) / rate) + " left";
        }
    } else if (s.elapsed >= 1.0 && s.done > 0) {
        const double rate = static_cast<double>(s.done) / s.elapsed;
        tail += "  " + FormatRate(rate);
        if (s.total > s.done) tail += "  " + FormatDuration(static_cast<double>(s.total - s.done) / rate) + " left";
    }
    // The tail keeps one width from the first draw on, so the bar does not
    // jump when the rate appears.
    // (A narrow terminal gives the room to the name instead.)
    constexpr size_t kTailWidth = 32;
    // The tail is padded to 32 only when the width also leaves room for the head, the three
    // bracket characters " [" and "]", 10 bar cells and 12 characters of name.
    if (tail.size() < kTailWidth && width >= headText.size() + kTailWidth + 3 + 10 + 12)
        tail.resize(kTailWidth, ' ');
    std::string name = s.name;
    // Room for the bar: at least 10 cells, else the name gives way.
    const size_t fixed = headText.size() + tail.size() + 3;
    // When the terminal is too narrow, the line is laid out as if it were just wide enough, so it
    // can overrun the terminal rather than lose the bar.
    if (width < fixed + 10) width = fixed + 10;
    size_t nameRoom = width - fixed - 10;
    // For example, with 8 cells of room, "holiday-video.avi" becomes "holid...".
    if (name.size() > nameRoom) name = nameRoom > 3 ? name.substr(0, nameRoom - 3) + "..." : name.substr(0, nameRoom);
    // The bar takes at most 40 cells, and a short name leaves more room for it.
    const size_t barCells = std::min<size_t>(40, width - fixed - name.size());
    // For example, 40 cells at 37% gives 14 filled cells, with integer division.
    const size_t filled = barCells * percent / 100;
    return headText + name + " [" + std::string(filled, '#') + std::string(barCells - filled, '.') + "]" + tail;
}

std::string FormatElapsedLine(const std::string& name, uint32_t seconds, size_t width) {
    const std::string tail = "  " + FormatDuration(seconds) + " elapsed";
    std::string shown = name;
    // When the tail alone fills the width, the name is dropped entirely.
    const size_t room = width > tail.size() ? width - tail.size() : 0;
    if (shown.size() > room) shown = room > 3 ? shown.substr(0, room - 3) + "..." : shown.substr(0, room);
    return shown + tail;
}

ProgressBar::ProgressBar(std::ostream& out, bool draw, size_t width, Clock clock)
    : out_(out), draw_(draw), width_(width), clock_(std::move(clock)) {
    if (!clock_) {
        // The default clock gives steady_clock seconds as a double. Only differences between its
        // readings are used.
        clock_ = [] {
            using namespace std::chrono;
            return duration<double>(steady_clock::now().time_since_epoch()).count();
        };
    }
}

void ProgressBar::Begin(const std::string& name, size_t index, size_t count, uint64_t total) {
    timed_ = false;
    Start(name, index, count, total);
}

void ProgressBar::BeginTimed(const std::string& name) {
    timed_ = true;
    seconds_ = 0;
    // A timed report always shows item 1 of 1, with no size.
    Start(name, 1, 1, 0);
}

void ProgressBar::Start(const std::string& name, size_t index, size_t count, uint64_t total) {
    s_ = ProgressSnapshot{name, index, count, 0, total, 0};
    start_ = clock_();
    // The run start is taken only from the first file, while it is still negative.
    if (runStart_ < 0) runStart_ = start_;
    s_.runTotal = runTotal_;
    s_.runDone = totalBytes_;
    // A negative last draw makes the next Percent call draw at once.
    lastDraw_ = -1;
    active_ = true;
    Draw();
}

void ProgressBar::Seconds(uint32_t seconds) {
    if (!active_ || !timed_) return;
    seconds_ = seconds;
    Draw();
}

void ProgressBar::Percent(uint32_t percent) {
    if (!active_ || percent > 100) return;
    // The byte count comes from the percent. For example, a 1000-byte file at 37% counts 370
    // bytes, and the bytes of earlier files are added for the run.
    s_.done = s_.total * percent / 100;
    const double now = clock_();
    s_.elapsed = now - start_;
    s_.runDone = totalBytes_ + s_.done;
    s_.runElapsed = now - runStart_;
    // A redraw at most ten times a second keeps the terminal cheap at any
    // frame rate; the last step is always shown.
    if (percent == 100 || lastDraw_ < 0 || now - lastDraw_ >= 0.1) Draw();
}

void ProgressBar::End() {
    if (!active_) return;
    active_ = false;
    s_.elapsed = clock_() - start_;
    // Only the bytes last reported are added, so a file ended at 37% adds 37% of its size.
    totalBytes_ += s_.done;
    totalSeconds_ += s_.elapsed;
    // Blanks a full line width of spaces and returns to its start, so following output begins on a
    // clean line.
    if (draw_) out_ << "\r" << std::string(width_, ' ') << "\r" << std::flush;
}

void ProgressBar::Draw() {
    // The draw time is recorded even when drawing is off, so throttling works the same either way.
    lastDraw_ = clock_();
    if (!draw_) return;
    out_ << "\r" << (timed_ ? FormatElapsedLine(s_.name, seconds_, width_) : FormatProgressLine(s_, width_))
         << std::flush;
}

}  // namespace zq::zmxcli
