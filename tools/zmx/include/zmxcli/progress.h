#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

// Progress of one transfer: a bar redrawn in place on a terminal, nothing
// but the caller's result lines otherwise.
namespace zq::zmxcli {

// "512 B", "50.0 KB", "1.2 MB" (powers of 1024).
std::string FormatBytes(uint64_t bytes);
// "11.2 KB/s"
std::string FormatRate(double bytesPerSecond);
// "0:04", "12:30", "1:02:05"
std::string FormatDuration(double seconds);

struct ProgressSnapshot {
    std::string name;
    size_t index = 0;  // 1-based position in the run
    size_t count = 0;
    uint64_t done = 0;
    uint64_t total = 0;  // 0: unknown
    double elapsed = 0;  // seconds since the transfer began
    // The whole run, when its size is known (runTotal 0: not known): bytes
    // done in it including this transfer's, and seconds since it began.
    uint64_t runDone = 0;
    uint64_t runTotal = 0;
    double runElapsed = 0;
};

// One line no wider than width: "[ 3/20] DSC00003.JPG [####....]  45%  11.2 KB/s  0:04 left".
// The rate and the time left appear once a second of the transfer has passed.
// With the run's size known they are the run's, and the line says how much
// of it is done: "[ 3/20] 1.2 MB of 4.0 MB  DSC00003.JPG [###...]  45%  11.2 KB/s  4:10 left".
std::string FormatProgressLine(const ProgressSnapshot& s, size_t width);

// One line for work the camera reports in seconds (a ZM-70 playing or
// recording): "file 3  1:05 elapsed", the name cut to fit width.
std::string FormatElapsedLine(const std::string& name, uint32_t seconds, size_t width);

// Draws the bar for the transfers of one run. With draw false it only keeps
// count (the lines go to a pipe or a file). The clock is injectable so that
// tests see fixed times.
class ProgressBar {
public:
    using Clock = std::function<double()>;  // seconds, monotonic
    ProgressBar(std::ostream& out, bool draw, size_t width, Clock clock = {});

    // The bytes of the whole run, for its totals and time left.
    void SetRunTotal(uint64_t bytes) { runTotal_ = bytes; }
    void Begin(const std::string& name, size_t index, size_t count, uint64_t total);
    // A value above 100 is the camera's "not known" and leaves the bar as it is.
    void Percent(uint32_t percent);
    // Work the camera reports in elapsed seconds instead of a share.
    void BeginTimed(const std::string& name);
    void Seconds(uint32_t seconds);
    // Clears the bar so that a result line can follow.
    void End();

    // Bytes and seconds of all transfers so far.
    uint64_t bytes() const { return totalBytes_; }
    double seconds() const { return totalSeconds_; }

private:
    void Start(const std::string& name, size_t index, size_t count, uint64_t total);
    void Draw();

    std::ostream& out_;
    bool draw_;
    size_t width_;
    Clock clock_;
    ProgressSnapshot s_;
    double start_ = 0;
    double lastDraw_ = -1;
    bool active_ = false;
    bool timed_ = false;
    uint32_t seconds_ = 0;
    uint64_t totalBytes_ = 0;
    double totalSeconds_ = 0;
    uint64_t runTotal_ = 0;
    double runStart_ = -1;
};

}  // namespace zq::zmxcli
