/*
 * Implements the commands that change files in the camera's memory: rm erases a selection, memo
 * reads or writes a file's memo, protect turns a file's protection on or off, and format erases
 * the whole memory. Each command checks its arguments before calling Open, and every path after a
 * successful Open returns through Finish. memo and protect first check that the file exists. rm
 * resolves its selection against the memory's total file count.
 */
#include "camjob/files.h"
#include "camjob/results.h"
#include "context.h"
#include "zmxcli/memo_text.h"

namespace zq::zmxcli {

int CmdRm(Ctx& c) {
    Selection sel;
    std::string error;
    if (!ParseSelection(c.p.args, &sel, &error)) return Usage(c, error);
    // Erasing everything requires --yes, and this is checked before the camera is opened.
    if (sel.all && !c.p.has("yes")) return Usage(c, "rm all erases every file of the memory; add --yes to go ahead");
    if (int code = Open(c, true)) return code;
    uint16_t total = 0;
    if (int code = TotalFiles(c, &total)) return Finish(c, code);
    std::vector<uint16_t> numbers;
    // Resolving needs the total, so it comes after Open. A selection outside the memory is
    // reported as a file failure, not as a usage error.
    if (!ResolveSelection(sel, total, &numbers, &error)) {
        c.err() << "zmx rm: " << error << "\n";
        return Finish(c, kExitSomeFiles);
    }
    size_t failures = 0;
    const bool json = c.p.has("json");
    // Highest number first: erasing renumbers the files after the erased one.
    for (auto it = numbers.rbegin(); it != numbers.rend() && !c.cancelled(); ++it) {
        uint16_t n = *it;
        // ZmxEraseFile takes the number by pointer, so a copy is passed, while *it keeps the
        // selected number for the messages.
        const uint32_t r = c.api.ZmxEraseFile(c.h(), &n);
        if (Code(r) != 0) {
            c.err() << "zmx: erasing file " << *it << MemorySuffix(c) << ": " << Words(r) << "\n";
            if (json) c.out() << JsonFileObject(*it, {}, kNoSize, {}, Words(r)) << "\n";
            // GoesOn decides whether the remaining files are still tried. If not, the run ends
            // with kExitCamera; otherwise the failure is counted.
            if (!GoesOn(c, r)) return Finish(c, kExitCamera);
            ++failures;
            continue;
        }
        if (json)
            c.out() << JsonFileObject(*it, {}, kNoSize, {}, "erased") << "\n";
        else if (!c.p.has("quiet"))
            c.out() << "erased " << *it << MemorySuffix(c) << "\n";
    }
    return Finish(c, failures ? kExitSomeFiles : kExitOk);
}

int CmdMemo(Ctx& c) {
    uint16_t n = 0;
    if (!ParseFileNumber(c.p.args[0], &n)) return Usage(c, "'" + c.p.args[0] + "' is not a file number");
    // A second argument means the memo is written; without one, it is read.
    const bool set = c.p.args.size() > 1;
    MemoBytes memo;
    if (set) {
        const std::string& text = c.p.args[1];
        if (!MemoFromUtf8(text, &memo)) return Usage(c, "the memo '" + text + "' is not UTF-8 text");
        // The limit depends on the encoding MemoFromUtf8 chose: 1 (ASCII) allows 256 units and 3
        // (UNICODE) allows 128 UTF-16 units.
        if (memo.encoding == 1 && memo.units > 256)
            return Usage(c, "a memo holds at most 256 characters of ASCII; this one has " +
                                std::to_string(memo.units));
        if (memo.encoding == 3 && memo.units > 128)
            return Usage(c, "a memo with characters beyond ASCII is written as UNICODE and holds at most 128 "
                            "characters (a character beyond U+FFFF, such as an emoji, counts as two); this one "
                            "needs " + std::to_string(memo.units));
    }
    if (int code = Open(c, true)) return code;
    // CheckExists asks the camera, so it can only run after Open.
    if (int code = CheckExists(c, n)) return Finish(c, code);
    if (set) {
        const uint32_t r = c.api.ZmxSetMemo0(c.h(), n, memo.encoding, memo.bytes.c_str());
        if (Code(r) != 0)
            return Finish(c, CameraFailure(c, "cannot write the memo of file " + std::to_string(n) + MemorySuffix(c), r));
        c.out() << "memo of file " << n << MemorySuffix(c) << " written\n";
        return Finish(c, kExitOk);
    }
    char raw[kZmxMemoSize] = {};
    uint16_t encoding = 0;
    const uint32_t r = c.api.ZmxGetMemo0(c.h(), n, &encoding, raw);
    if (Code(r) != 0) return Finish(c, CameraFailure(c, "cannot read the memo of file " + std::to_string(n), r));
    c.out() << MemoToUtf8(encoding, raw, kZmxMemoSize - 2) << "\n";
    return Finish(c, kExitOk);
}

int CmdProtect(Ctx& c) {
    uint16_t n = 0;
    if (!ParseFileNumber(c.p.args[0], &n)) return Usage(c, "'" + c.p.args[0] + "' is not a file number");
    const std::string& v = c.p.args[1];
    if (v != "on" && v != "off") return Usage(c, "give on or off");
    if (int code = Open(c, true)) return code;
    if (int code = CheckExists(c, n)) return Finish(c, code);
    // "on" sets attribute 1 and "off" sets 0.
    const uint32_t r = c.api.ZmxSetFileAttribute(c.h(), n, v == "on" ? 1 : 0);
    if (Code(r) != 0)
        return Finish(c, CameraFailure(c, "cannot change the protection of file " + std::to_string(n), r));
    c.out() << "file " << n << MemorySuffix(c) << " protection " << v << "\n";
    return Finish(c, kExitOk);
}

int CmdFormat(Ctx& c) {
    if (!c.p.has("yes")) return Usage(c, "formatting erases every file of the memory; add --yes to go ahead");
    // Unlike the other commands here, format sets c.memoryRequired before calling Open.
    c.memoryRequired = true;
    if (int code = Open(c, true)) return code;
    const uint32_t r = c.api.ZmxFormatMemory(c.h());
    if (Code(r) != 0) return Finish(c, CameraFailure(c, "formatting" + MemorySuffix(c), r));
    // The message names the memory only when c.memoryName is set.
    c.out() << (c.memoryName.empty() ? std::string("formatted") : "formatted the " + c.memoryName + " memory")
            << "\n";
    return Finish(c, kExitOk);
}

}  // namespace zq::zmxcli
