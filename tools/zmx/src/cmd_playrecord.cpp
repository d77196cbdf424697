/*
 * Runs the camera's play and record requests with a progress bar and turns their results into exit
 * codes. Both commands pass their camera call to RunWithProgress. It builds a Transfer and a
 * ZmxProgress in its own frame and starts either a timed bar or a percentage bar, chosen by the
 * camera family. It then makes the call and closes the bar once the call returns.
 */
#include <functional>

#include "camjob/files.h"
#include "camjob/results.h"
#include "context.h"

namespace zq::zmxcli {

namespace {

// The ZM-70 reports how many seconds it has been working; the ZM-2 reports
// a percentage, counted as parts of a hundred.
uint32_t RunWithProgress(Ctx& c, const std::string& name, const std::function<uint32_t(ZmxProgress*)>& call) {
    // The bar's total is this fixed 100, so a progress report of 37 fills 37 parts of it; t.size
    // points here instead of at a record field.
    static const uint32_t kHundred = 100;
    auto bar = MakeBar(c);
    Transfer t;
    t.ctx = &c;
    t.bar = bar.get();
    t.size = &kHundred;
    t.fallbackName = name;
    t.index = 1;
    t.count = 1;
    t.seconds = c.model().family() == camjob::Family::Zm70;
    ZmxProgress progress = MakeProgress(&t);
    if (t.seconds)
        bar->BeginTimed(name);
    else
        bar->Begin(name, 1, 1, kHundred);
    // progress holds the address of t, which lives only in this frame, so it is usable only for
    // the length of this call.
    const uint32_t r = call(&progress);
    bar->End();
    return r;
}

}  // namespace

int CmdPlay(Ctx& c) {
    uint16_t n = 0;
    if (!ParseFileNumber(c.p.args[0], &n)) return Usage(c, "'" + c.p.args[0] + "' is not a file number");
    if (int code = Open(c, true)) return code;
    if (int code = CheckExists(c, n)) return Finish(c, code);
    c.err() << "playing file " << n << " on the camera (Ctrl-C stops)\n";
    // n is handed to ZmxPlay by address, so the number asked for is copied first for the final
    // message.
    const uint16_t asked = n;
    const uint32_t r = RunWithProgress(
        c, "file " + std::to_string(n), [&](ZmxProgress* p) { return c.api.ZmxPlay(c.h(), &n, kZmxProgressCallback, p); });
    // A non-zero result while Ctrl-C is pending is not reported as a camera failure; the run still
    // ends through Finish with kExitOk passed in.
    if (Code(r) != 0 && !c.cancelled()) return Finish(c, CameraFailure(c, "playback", r));
    if (!c.cancelled()) c.out() << "played file " << asked << "\n";
    return Finish(c, kExitOk);
}

int CmdRecord(Ctx& c) {
    if (int code = Open(c, false)) return code;
    c.err() << "recording (Ctrl-C stops)\n";
    const uint32_t r = RunWithProgress(
        c, "recording", [&](ZmxProgress* p) { return c.api.ZmxRecord(c.h(), kZmxProgressCallback, p); });
    if (Code(r) != 0 && !c.cancelled()) return Finish(c, CameraFailure(c, "recording", r));
    uint16_t total = 0;
    // The file count is only a note: a failing count query prints nothing and leaves the exit code
    // at success.
    if (!c.cancelled() && Code(c.api.ZmxGetTotalFile(c.h(), &total)) == 0)
        c.out() << "recorded; the memory holds " << total << " files\n";
    return Finish(c, kExitOk);
}

}  // namespace zq::zmxcli
