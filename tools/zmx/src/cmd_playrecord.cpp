#include "camjob/files.h"
#include "camjob/results.h"
#include "context.h"

namespace zq::zmxcli {

int CmdPlay(Ctx& c) {
    uint16_t n = 0;
    if (!ParseFileNumber(c.p.args[0], &n)) return Usage(c, "'" + c.p.args[0] + "' is not a file number");
    if (int code = Open(c, true)) return code;
    if (int code = CheckExists(c, n)) return Finish(c, code);
    // The camera reports a playback in percent (the ZM-2); the bar counts
    // them as parts of a hundred.
    static const uint32_t kHundred = 100;
    auto bar = MakeBar(c);
    Transfer t;
    t.ctx = &c;
    t.bar = bar.get();
    t.size = &kHundred;
    t.fallbackName = "file " + std::to_string(n);
    t.index = 1;
    t.count = 1;
    ZmxProgress progress = MakeProgress(&t);
    c.err() << "playing file " << n << " on the camera (Ctrl-C stops)\n";
    bar->Begin(t.fallbackName, 1, 1, kHundred);
    const uint16_t asked = n;
    const uint32_t r = c.api.ZmxPlay(c.h(), &n, kZmxProgressCallback, &progress);
    bar->End();
    if (Code(r) != 0 && !c.cancelled()) return Finish(c, CameraFailure(c, "playback", r));
    if (!c.cancelled()) c.out() << "played file " << asked << "\n";
    return Finish(c, kExitOk);
}

int CmdRecord(Ctx& c) {
    if (int code = Open(c, false)) return code;
    Transfer t;
    t.ctx = &c;
    ZmxProgress progress = MakeProgress(&t);
    c.err() << "recording (Ctrl-C stops)\n";
    const uint32_t r = c.api.ZmxRecord(c.h(), kZmxProgressCallback, &progress);
    if (Code(r) != 0 && !c.cancelled()) return Finish(c, CameraFailure(c, "recording", r));
    uint16_t total = 0;
    if (!c.cancelled() && Code(c.api.ZmxGetTotalFile(c.h(), &total)) == 0)
        c.out() << "recorded; the memory holds " << total << " files\n";
    return Finish(c, kExitOk);
}

}  // namespace zq::zmxcli
