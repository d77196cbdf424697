/*
 * Implements "ext", which works on the camera's external drive. "drives" lists each drive with its
 * capacity and free space, "ls PATH" lists a directory, and "get PATH" copies one file into the
 * --output folder. The arguments, and for get the output folder, are checked before the camera is
 * opened. Each list comes back as a memory block that is locked and read as fixed-size entries,
 * bounded by both the returned count and the block's size. A copied file is stored through
 * c.images and then checked by StoredWhole against the received bytes before it is reported as
 * copied.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "camjob/files.h"
#include "camjob/results.h"
#include "context.h"
#include "platform/owned.h"

namespace zq::zmxcli {
namespace fs = std::filesystem;
using camjob::FolderWritable;
using camjob::FreeName;
using camjob::SafeFileName;
using camjob::StoreAnswerText;
using camjob::StoredWhole;

int CmdExt(Ctx& c) {
    const std::string& what = c.p.args[0];
    if (what == "drives") {
        if (c.p.args.size() != 1) return Usage(c, "ext drives takes no path");
    } else if (what == "ls" || what == "get") {
        if (c.p.args.size() != 2) return Usage(c, "ext " + what + " takes one path");
        // Drive paths have at most 129 characters and must contain a slash, so a bare name is
        // refused.
        if (c.p.args[1].size() > 129) return Usage(c, "a path on the camera's drive has at most 129 characters");
        if (c.p.args[1].find('/') == std::string::npos)
            return Usage(c, "a path on the camera's drive contains '/' (for example /DCIM)");
    } else {
        return Usage(c, "give drives, ls PATH or get PATH");
    }
    std::string dir;
    if (what == "get") {
        dir = c.p.get("output", ".");
        std::string error;
        std::error_code ec;
        // Creates the folder when it is missing. Errors go to ec and are caught by the
        // is_directory and writability check that follows.
        if (!fs::exists(dir, ec)) fs::create_directories(dir, ec);
        if (!fs::is_directory(dir, ec) || !FolderWritable(dir, &error)) {
            c.err() << "zmx: cannot write into " << dir << "\n";
            return kExitUsage;
        }
        // c.images stores the copy below, so NeedsImages must succeed before the camera is opened.
        if (!NeedsImages(c)) return kExitCamera;
    }
    if (int code = Open(c, false)) return code;

    if (what == "drives") {
        uint16_t count = 0;
        platform::MemBlock list;
        const uint32_t r = c.api.ZmxExtDriveList(c.h(), &count, list.receive());
        if (Code(r) != 0) return Finish(c, CameraFailure(c, "cannot list the camera's drives", r));
        const platform::MemLock entriesLock(list.get());
        const auto* p = entriesLock.as<const uint8_t>();
        // Entries are 16 bytes each, and the count is capped by what the block holds. For example,
        // a count of 5 with a 48-byte block gives 3 entries, and a null lock gives none.
        const size_t entries = p ? std::min<size_t>(count, entriesLock.size() / 16) : 0;
        for (size_t i = 0; i < entries; ++i) {
            const uint8_t* e = p + i * 16;
            // The first two little-endian 16-bit words are printed as they are. Bytes 4 to 15 hold
            // the name, up to 12 characters and not necessarily NUL-terminated, hence strnlen.
            const uint16_t first = static_cast<uint16_t>(e[0] | e[1] << 8);
            const uint16_t second = static_cast<uint16_t>(e[2] | e[3] << 8);
            const std::string name(reinterpret_cast<const char*>(e + 4), strnlen(reinterpret_cast<const char*>(e + 4), 12));
            uint32_t capacity = 0, freeSpace = 0;
            // Capacity and free space are queried per drive index. A failed query prints "-"
            // instead of failing the command.
            const bool cap = Code(c.api.ZmxExtDriveCapacity(c.h(), static_cast<uint16_t>(i), &capacity)) == 0;
            const bool fr = Code(c.api.ZmxExtDriveFree(c.h(), static_cast<uint16_t>(i), &freeSpace)) == 0;
            c.out() << i << "  " << name << "  (" << first << ", " << second << ")  capacity "
                    << (cap ? std::to_string(capacity) : "-") << "  free " << (fr ? std::to_string(freeSpace) : "-")
                    << "\n";
        }
        return Finish(c, kExitOk);
    }
    if (what == "ls") {
        uint16_t count = 0;
        platform::MemBlock list;
        const uint32_t r = c.api.ZmxExtDirectoryFileList(c.h(), c.p.args[1].c_str(), &count, list.receive());
        if (Code(r) != 0) return Finish(c, CameraFailure(c, "cannot list " + c.p.args[1], r));
        const platform::MemLock entriesLock(list.get());
        const auto* p = entriesLock.as<const ZmxExtFileInfo>();
        // Capped like the drive list, but by the size of ZmxExtFileInfo.
        const size_t entries = p ? std::min<size_t>(count, entriesLock.size() / sizeof(ZmxExtFileInfo)) : 0;
        for (size_t i = 0; i < entries; ++i) {
            const ZmxExtFileInfo& f = p[i];
            ZmxDateTime d{};
            d.Second = f.Second, d.Minute = f.Minute, d.Hour = f.Hour, d.Day = f.Day, d.Month = f.Month,
            d.Year = f.Year;
            char line[128];
            const std::string name(f.Name, strnlen(f.Name, sizeof f.Name));
            // An entry with attribute bit 0x10 set shows "<DIR>" in place of its size.
            std::snprintf(line, sizeof line, "%-12s  %10s  %s\n", name.c_str(),
                          (f.Attribute & 0x10) ? "<DIR>" : std::to_string(f.Size).c_str(), DateText(d).c_str());
            c.out() << line;
        }
        return Finish(c, kExitOk);
    }
    char path[kZmxExtReceivePathSize] = {};
    // The path is copied into a zeroed fixed-size buffer, which snprintf truncates if needed,
    // because the receive record points at that buffer.
    std::snprintf(path, sizeof path, "%s", c.p.args[1].c_str());
    ZmxExtReceiveRecord rec{};
    rec.Path = path;
    auto bar = MakeBar(c);
    // The local name is the part after the last slash. rfind finds one here, since the path was
    // checked to contain '/'.
    const std::string base = c.p.args[1].substr(c.p.args[1].rfind('/') + 1);
    Transfer t;
    t.ctx = &c;
    t.bar = bar.get();
    t.fallbackName = base;
    t.size = &rec.DataSize;
    t.index = 1;
    t.count = 1;
    ZmxProgress progress = MakeProgress(&t);
    const uint32_t r = c.api.ZmxExtReceiveFile(c.h(), &rec, kZmxProgressCallback, &progress);
    // data wraps the received block and is reset once the stored copy has been checked.
    platform::MemBlock data(rec.Data);
    bar->End();
    if (Code(r) != 0) {
        // After Ctrl-C, a failed transfer is reported as a cancel, not as a camera error.
        if (c.cancelled()) return Finish(c, kExitCancelled);
        return Finish(c, CameraFailure(c, "cannot copy " + c.p.args[1], r));
    }
    const std::string safe = SafeFileName(base, 0, 0);
    const std::string stored = FreeName(dir, safe);
    const std::string target = (fs::path(dir) / safe).string();
    const uint16_t answer = c.images.StoreAsPath(rec.Data, rec.DataSize, target.c_str());
    std::string checkError;
    bool whole = false;
    // The stored copy is checked only when StoreAsPath answered 0.
    if (answer == 0) {
        const platform::MemLock bytes(data.get());
        whole = StoredWhole((fs::path(dir) / stored).string(), bytes.data(), rec.DataSize, &checkError);
    }
    data.reset();
    const bool json = c.p.has("json");
    // A refused store or a failed check counts as a failed file: the command exits with
    // kExitSomeFiles, and writes a JSON record when --json is given.
    if (answer != 0 || !whole) {
        const std::string why = answer != 0 ? StoreAnswerText(answer) : checkError;
        c.err() << "zmx: " << c.p.args[1] << ": " << why << "\n";
        if (json) c.out() << JsonFileObject(0, base, rec.DataSize, {}, why) << "\n";
        return Finish(c, kExitSomeFiles);
    }
    const std::string storedPath = (fs::path(dir) / stored).string();
    if (json)
        c.out() << JsonFileObject(0, base, rec.DataSize, storedPath, "copied") << "\n";
    else if (!c.p.has("quiet"))
        c.out() << "copied " << c.p.args[1] << " -> " << storedPath << "\n";
    return Finish(c, kExitOk);
}

}  // namespace zq::zmxcli
