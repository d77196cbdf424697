/*
 * Serves the drive commands 0xC0 (drive list and space), 0xC1 (directory entry or listing) and
 * 0xC3 (whole file by path), which only the ZM70 answers, over a fixed FAT-style view of each
 * memory. Resolve turns a path into a drive number and uppercased parts, List builds the Node
 * entries of one folder in that tree, and FatEntry encodes a Node as a 32-byte directory entry.
 * Replies begin with two zero bytes. Listings and file contents go out as a message followed by
 * SendData, and nothing follows when SendMessage fails.
 */
#include <cctype>
#include <cstring>

#include "camera_impl.h"

namespace zq::camsim {
namespace {

constexpr uint8_t kFatReadOnly = 0x01, kFatVolume = 0x08, kFatDir = 0x10, kFatArchive = 0x20;

// FAT directory entry (32 bytes) of the 8.3 form; a volume label keeps its
// eleven characters whole.
Bytes FatEntry(const std::string& name83, uint8_t attr, const DateTime& d, uint32_t size) {
    // Bytes 0-7 hold the name and 8-10 the extension, both space-padded and cut to length; byte 11
    // is the attribute, 22-23 the time, 24-25 the date and 28-31 the size, all little-endian. A
    // volume label gets only its name and attribute.
    Bytes e(32, 0);
    if (attr & kFatVolume) {
        std::string label = name83;
        label.resize(11, ' ');
        std::memcpy(&e[0], label.data(), 11);
        e[11] = attr;
        return e;
    }
    std::string base = name83, ext;
    const size_t dot = name83.find('.');
    // Dot and dot-dot keep their dots in the name field instead of being split.
    if (dot != std::string::npos && name83 != "." && name83 != "..") {
        base = name83.substr(0, dot);
        ext = name83.substr(dot + 1);
    }
    base.resize(8, ' ');
    ext.resize(3, ' ');
    std::memcpy(&e[0], base.data(), 8);
    std::memcpy(&e[8], ext.data(), 3);
    e[11] = attr;
    // Time packs hour<<11 | minute<<5 | seconds/2, so 10:07:30 gives 20480 + 224 + 15 = 20719.
    // Date packs (year-1980)<<9 | month<<5 | day, with years before 1980 taken as 1980, so
    // 1999-12-31 gives 9728 + 384 + 31 = 10143.
    const uint16_t time = uint16_t(d.hour << 11 | d.minute << 5 | d.second / 2);
    const uint16_t date = uint16_t(std::max(0, d.year - 1980) << 9 | d.month << 5 | d.day);
    e[22] = uint8_t(time);
    e[23] = uint8_t(time >> 8);
    e[24] = uint8_t(date);
    e[25] = uint8_t(date >> 8);
    for (int i = 0; i < 4; ++i) e[28 + i] = uint8_t(size >> (8 * i));
    return e;
}

}  // namespace

void Camera::Impl::Drive(const Bytes& d) {
    const uint8_t cmd = 0xC0;
    // Other models answer kUnknownCommand.
    if (!is(kZ70)) return Status(cmd, kUnknownCommand);
    Bytes r{0, 0};
    // The single byte 0x01 lists the present memories: for each, its index, then 1 for drive 0 and
    // 2 otherwise, then its name with the terminating zero.
    if (d.size() == 1 && d[0] == 0x01) {
        static const char* kNames[] = {"A:", "B:"};
        for (size_t i = 0; i < mem.size(); ++i) {
            if (!mem[i].present) continue;
            r.push_back(static_cast<uint8_t>(i));
            r.push_back(static_cast<uint8_t>(i == 0 ? 1 : 2));
            r.insert(r.end(), kNames[i], kNames[i] + std::strlen(kNames[i]) + 1);
        }
        return Reply(cmd, r);
    }
    // Otherwise the request is three bytes: 0, then 0 for capacity or 1 for free space, then the
    // drive index. A missing memory reports kExtended with kExtNoCard.
    if (d.size() != 3 || d[0] != 0 || d[1] > 1) return Status(cmd, kBadValue);
    if (d[2] >= mem.size()) return Status(cmd, kBadValue);
    const Memory& m = mem[d[2]];
    if (!m.present) return Status(cmd, kExtended, kExtNoCard);
    Put32(r, d[1] == 0 ? m.capacity : m.Free());
    Reply(cmd, r);
}

// Paths start on the current drive unless they begin with A: or B: in either case. Parts are split
// on '/', empty and '.' parts are dropped, and the rest are uppercased. '..' removes the previous
// part but never goes above the root, so b:/dcim/../DCIM/100zq070/ gives drive 1 with DCIM,
// 100ZQ070. Resolving fails for other drive letters and for an absent memory.
bool Camera::Impl::Resolve(const std::string& path, int* drive, std::vector<std::string>* parts) {
    std::string p = path;
    *drive = cur;
    if (p.size() >= 2 && p[1] == ':') {
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])));
        if (letter != 'A' && letter != 'B') return false;
        *drive = letter - 'A';
        p = p.substr(2);
    }
    if (*drive >= static_cast<int>(mem.size()) || !mem[*drive].present) return false;
    parts->clear();
    size_t at = 0;
    while (at <= p.size()) {
        const size_t slash = p.find('/', at);
        const std::string part = p.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (!part.empty() && part != ".") {
            std::string u;
            for (char c : part) u += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (u == "..") {
                if (!parts->empty()) parts->pop_back();
            } else {
                parts->push_back(u);
            }
        }
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    return true;
}

// The drive's tree: the root holds the volume label and DCIM, DCIM holds
// the picture folder, the picture folder holds the files.
bool Camera::Impl::List(int drive, const std::vector<std::string>& dir, std::vector<Node>* out) {
    // The volume label's name depends only on the drive, and the picture folder's only on the
    // model; every folder is dated 2001-01-01 12:00. Paths outside the three folders fail.
    const Memory& m = mem[drive];
    const DateTime folderDate{2001, 1, 1, 12, 0, 0};
    const std::string pictures = spec->model == Model::ZM70 ? "100ZQ070" : "100ZQCAM";
    out->clear();
    if (dir.empty()) {
        out->push_back({drive == 0 ? "ZM70MEMORY" : "ZM70CARD", kFatVolume, folderDate, 0, nullptr});
        out->push_back({"DCIM", kFatDir, folderDate, 0, nullptr});
        return true;
    }
    if (dir.size() == 1 && dir[0] == "DCIM") {
        out->push_back({".", kFatDir, folderDate, 0, nullptr});
        out->push_back({"..", kFatDir, folderDate, 0, nullptr});
        out->push_back({pictures, kFatDir, folderDate, 0, nullptr});
        return true;
    }
    if (dir.size() == 2 && dir[0] == "DCIM" && dir[1] == pictures) {
        out->push_back({".", kFatDir, folderDate, 0, nullptr});
        out->push_back({"..", kFatDir, folderDate, 0, nullptr});
        // File entries point at the Memory's StoredFile and are marked archive, plus read-only
        // when protected; they carry the file's size and date. The pointers stay valid only while
        // m.files is unchanged.
        for (const auto& f : m.files)
            out->push_back({f.name, static_cast<uint8_t>(kFatArchive | (f.protect ? kFatReadOnly : 0)), f.date,
                            static_cast<uint32_t>(f.data.size()), &f});
        return true;
    }
    return false;
}

void Camera::Impl::Directory(const Bytes& d) {
    const uint8_t cmd = 0xC1;
    if (!is(kZ70)) return Status(cmd, kUnknownCommand);
    // d[0] must be 0, and d[1] asks for one entry (0) or a whole listing (1). The path follows and
    // ends at the first zero byte or at the end of d.
    if (d.size() < 2 || d[0] != 0 || d[1] > 1) return Status(cmd, kBadValue);
    std::string path(d.begin() + 2, d.end());
    path = path.substr(0, path.find('\0'));
    int drive;
    std::vector<std::string> parts;
    if (!Resolve(path, &drive, &parts)) return Status(cmd, kNoSuchFile);
    std::vector<Node> nodes;
    if (d[1] == 0x00) {
        // One entry: the last part of the path, looked up in its folder.
        if (parts.empty()) return Status(cmd, kNoSuchFile);
        const std::string name = parts.back();
        parts.pop_back();
        if (!List(drive, parts, &nodes)) return Status(cmd, kNoSuchFile);
        for (const auto& n : nodes) {
            // The volume label is skipped, so it cannot be fetched as an entry.
            if (n.name != name || (n.attr & kFatVolume)) continue;
            Bytes r{0, 0};
            const Bytes e = FatEntry(n.name, n.attr, n.date, n.size);
            r.insert(r.end(), e.begin(), e.end());
            return Reply(cmd, r);
        }
        return Status(cmd, kNoSuchFile);
    }
    if (!List(drive, parts, &nodes)) return Status(cmd, kNoSuchFile);
    Bytes listing;
    for (const auto& n : nodes) {
        const Bytes e = FatEntry(n.name, n.attr, n.date, n.size);
        listing.insert(listing.end(), e.begin(), e.end());
    }
    // The listing is all entries back to back, 32 bytes each, sent only after the {0, 0} message
    // goes through.
    if (!SendMessage(cmd, {0, 0})) return;
    SendData(listing);
}

void Camera::Impl::PathFile(const Bytes& d) {
    const uint8_t cmd = 0xC3;
    if (!is(kZ70)) return Status(cmd, kUnknownCommand);
    std::string path(d.begin(), d.end());
    path = path.substr(0, path.find('\0'));
    int drive;
    std::vector<std::string> parts;
    if (!Resolve(path, &drive, &parts) || parts.empty()) return Status(cmd, kNoSuchFile);
    const std::string name = parts.back();
    parts.pop_back();
    std::vector<Node> nodes;
    if (!List(drive, parts, &nodes)) return Status(cmd, kNoSuchFile);
    for (const auto& n : nodes) {
        // Only nodes with a file pointer match, so folders, dot entries and the label all give
        // kNoSuchFile.
        if (n.name != name || !n.file) continue;
        Bytes r{0, 0};
        // The file's size follows the two zero bytes. The contents are copied before SendMessage,
        // so SendData does not read through n.file after that call.
        Put32(r, n.file->data.size());
        const Bytes copy = n.file->data;
        if (!SendMessage(cmd, r)) return;
        SendData(copy);
        return;
    }
    Status(cmd, kNoSuchFile);
}

}  // namespace zq::camsim
