/*
 * Builds and maintains the file lists of the simulated camera's memories. LoadFolder reads the
 * recognised files of a folder, gives each a camera name (its own short upper-cased stem, or a
 * generated ZQX name from NextFileName), dates it from the file's modification time and counts its
 * pictures and seconds with MeasureFile. When a memory has a folder, PersistAdd, PersistRemove and
 * PersistProtect mirror later changes there, using the path that LoadFolder or PersistAdd recorded
 * in each StoredFile.
 */
#include "store.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

namespace zq::camsim {
namespace fs = std::filesystem;

namespace {

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Out-of-range reads give 0 rather than failing. The top byte is widened before the shift so that
// a byte of 0x80 or more never shifts into the sign bit; bytes 01 02 00 00 give 513.
uint32_t Le32(const std::vector<uint8_t>& d, size_t at) {
    if (at + 4 > d.size()) return 0;
    return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (uint32_t(d[at + 3]) << 24);
}

// Offset of the first occurrence of a four-character code, or npos.
size_t FindCode(const std::vector<uint8_t>& d, const char* code, size_t from = 0) {
    for (size_t i = from; i + 4 <= d.size(); ++i)
        if (std::memcmp(&d[i], code, 4) == 0) return i;
    return std::string::npos;
}

// Seconds of the first RIFF WAVE sound inside the bytes.
uint16_t WavSeconds(const std::vector<uint8_t>& d) {
    // "data" is searched for only from the "fmt " chunk on, so an earlier "data" code is skipped.
    // Byte rate sits 16 bytes past the "fmt " code, and the data size 4 past "data" (standard WAV
    // layout).
    const size_t fmt = FindCode(d, "fmt ");
    const size_t data = FindCode(d, "data", fmt == std::string::npos ? 0 : fmt);
    if (fmt == std::string::npos || data == std::string::npos) return 0;
    const uint32_t byteRate = Le32(d, fmt + 16);
    const uint32_t bytes = Le32(d, data + 4);
    // A zero byte rate would divide by zero, so it counts as no sound.
    if (!byteRate) return 0;
    // Rounds up and caps at 65535: 100000 bytes at 88200 bytes per second give 2 seconds.
    return static_cast<uint16_t>(std::min<uint32_t>(65535, (bytes + byteRate - 1) / byteRate));
}

bool IsShortName(const std::string& stem) {
    if (stem.empty() || stem.size() > 8) return false;
    for (char c : stem)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
    return true;
}

DateTime FromTimePoint(std::chrono::system_clock::time_point tp) {
    using namespace std::chrono;
    const auto secs = floor<seconds>(tp);
    const auto days = floor<std::chrono::days>(secs);
    const year_month_day ymd{days};
    // The remainder is within one day and non-negative, so hours, minutes and seconds stay in
    // their normal ranges; the result is a UTC civil time.
    const hh_mm_ss hms{secs - days};
    DateTime d;
    d.year = int(ymd.year());
    d.month = int(unsigned(ymd.month()));
    d.day = int(unsigned(ymd.day()));
    d.hour = int(hms.hours().count());
    d.minute = int(hms.minutes().count());
    d.second = int(hms.seconds().count());
    return d;
}

}  // namespace

const char* KindExtension(FileKind k) {
    switch (k) {
    case FileKind::Jpeg: return "JPG";
    case FileKind::Tiff: return "TIF";
    case FileKind::Wav: return "WAV";
    case FileKind::Kja: return "KJA";
    case FileKind::Kta: return "KTA";
    case FileKind::Avi: return "AVI";
    }
    // Reached only for a value outside the enumerators.
    return "JPG";
}

bool KindFromExtension(const std::string& ext, FileKind* out) {
    const std::string e = Upper(ext);
    static const struct { const char* ext; FileKind kind; } kTable[] = {
        {"JPG", FileKind::Jpeg}, {"JPEG", FileKind::Jpeg}, {"TIF", FileKind::Tiff}, {"TIFF", FileKind::Tiff},
        {"WAV", FileKind::Wav},  {"KJA", FileKind::Kja},   {"KTA", FileKind::Kta},  {"AVI", FileKind::Avi},
    };
    for (const auto& t : kTable)
        if (e == t.ext) {
            *out = t.kind;
            return true;
        }
    return false;
}

std::string NameField(const std::string& name) {
    const size_t dot = name.rfind('.');
    // With no dot, the min with npos keeps the first eight characters and the extension becomes
    // three spaces. "ZQX1.JPG" gives "ZQX1    .JPG", and "A.JPEG" gives "A       .JPE".
    std::string base = name.substr(0, std::min<size_t>(dot, 8));
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1, 3);
    base.resize(8, ' ');
    ext.resize(3, ' ');
    return base + "." + ext;
}

uint64_t Memory::Used() const {
    uint64_t n = 0;
    // Only the contents count towards capacity; thumbnails and memo text are not added.
    for (const auto& f : files) n += f.data.size();
    return n;
}

void MeasureFile(StoredFile* f) {
    // Plain sounds hold no picture; every other kind starts at one, and KJA and KTA also take
    // their seconds from the sound they carry.
    f->pictures = (f->kind == FileKind::Wav) ? 0 : 1;
    f->seconds = 0;
    if (f->kind == FileKind::Wav || f->kind == FileKind::Kja || f->kind == FileKind::Kta) f->seconds = WavSeconds(f->data);
    if (f->kind == FileKind::Avi) {
        // Main AVI header: microseconds per frame at +8, total frames at +24.
        const size_t avih = FindCode(f->data, "avih");
        if (avih != std::string::npos) {
            // The dword straight after the chunk's size field is microseconds per frame, and the
            // fifth is the total frame count. 90 frames at 33333 us give 2999970 us, which rounds
            // up to 3 seconds. Without an "avih" code the file keeps one picture and zero seconds.
            const uint32_t usPerFrame = Le32(f->data, avih + 8);
            const uint32_t frames = Le32(f->data, avih + 24);
            f->pictures = static_cast<uint16_t>(std::min<uint32_t>(frames, 65535));
            f->seconds = static_cast<uint16_t>(std::min<uint64_t>(65535, (uint64_t(usPerFrame) * frames + 999999) / 1000000));
        }
    }
}

std::string NextFileName(const Memory& m, FileKind kind) {
    int highest = 0;
    std::set<std::string> used;
    for (const auto& f : m.files) {
        // Bases are compared without extensions, so a number taken by a file of any kind is never
        // reused.
        used.insert(f.name.substr(0, f.name.find('.')));
        int n = 0;
        // Only names of the form ZQX followed by digits raise the highest number. With
        // ZQX00003.JPG and ZQX00007.WAV present the result is ZQX00008 with the given kind's
        // extension.
        if (std::sscanf(f.name.c_str(), "ZQX%5d.", &n) == 1) highest = std::max(highest, n);
    }
    char buf[16];
    for (int n = highest + 1;; ++n) {
        // After 99999 the number wraps to 00000 and searching continues upward from there.
        std::snprintf(buf, sizeof buf, "ZQX%05d", n % 100000);
        if (!used.count(buf)) break;
    }
    return std::string(buf) + "." + KindExtension(kind);
}

bool LoadFolder(const std::string& dir, Memory* m, std::string* error) {
    std::error_code ec;
    std::vector<fs::path> paths;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        *error = "cannot read the folder " + dir + ": " + ec.message();
        return false;
    }
    // Iteration errors abort the load, while an entry whose type cannot be read just fails
    // is_regular_file and is skipped.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            *error = "cannot read the folder " + dir + ": " + ec.message();
            return false;
        }
        FileKind kind;
        const auto& p = it->path();
        if (it->is_regular_file(ec) && p.has_extension() && KindFromExtension(p.extension().string().substr(1), &kind))
            paths.push_back(p);
    }
    // Sorting makes the load order, and so the generated names, the same on every run.
    std::sort(paths.begin(), paths.end());
    for (const auto& p : paths) {
        StoredFile f;
        KindFromExtension(p.extension().string().substr(1), &f.kind);
        std::ifstream in(p, std::ios::binary);
        if (!in) {
            *error = "cannot read " + p.string();
            return false;
        }
        f.data.assign(std::istreambuf_iterator<char>(in), {});
        // Files appended to m->files before this call are kept, and new ones go after them.
        if (f.data.empty()) continue;  // the camera never holds an empty file
        const std::string stem = Upper(p.stem().string());
        bool taken = false;
        for (const auto& g : m->files) taken = taken || g.name.substr(0, g.name.find('.')) == stem;
        // The upper-cased stem is kept only when it is a valid short name and no file loaded so
        // far uses it. So "a.jpg" followed by "A.TIF" gives the second a generated ZQX name, and
        // "photo.jpeg" becomes "PHOTO.JPG".
        f.name = (IsShortName(stem) && !taken) ? stem + "." + KindExtension(f.kind) : NextFileName(*m, f.kind);
        const auto mtime = fs::last_write_time(p, ec);
        // If the time cannot be read, the DateTime defaults stay.
        if (!ec) f.date = FromTimePoint(std::chrono::file_clock::to_sys(mtime));
        const auto perms = fs::status(p, ec).permissions();
        // A file without the owner write bit loads as protected, matching what PersistProtect
        // sets.
        f.protect = !ec && (perms & fs::perms::owner_write) == fs::perms::none;
        f.path = p.string();
        MeasureFile(&f);
        m->files.push_back(std::move(f));
    }
    return true;
}

std::string PersistAdd(const Memory& m, StoredFile* f) {
    // A memory without a folder is not persisted, so this reports success without writing.
    if (m.dir.empty()) return {};
    const fs::path final = fs::path(m.dir) / f->name;
    // The hidden temporary sits in the same folder, so the rename stays within one filesystem.
    const fs::path temp = fs::path(m.dir) / ("." + f->name + ".part");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(f->data.data()), std::streamsize(f->data.size()));
        if (!out.flush()) {
            std::error_code ec;
            fs::remove(temp, ec);
            return "cannot write " + temp.string();
        }
    }
    std::error_code ec;
    fs::rename(temp, final, ec);
    if (ec) {
        fs::remove(temp, ec);
        return "cannot write " + final.string();
    }
    // Recording the path lets PersistRemove and PersistProtect act on this file later.
    f->path = final.string();
    return {};
}

std::string PersistRemove(const StoredFile& f) {
    // An empty path means the file has no folder copy, so there is nothing to do and the result is
    // success.
    if (f.path.empty()) return {};
    std::error_code ec;
    fs::remove(f.path, ec);
    return ec ? "cannot remove " + f.path + ": " + ec.message() : std::string();
}

std::string PersistProtect(const StoredFile& f) {
    if (f.path.empty()) return {};
    std::error_code ec;
    // Clears the owner write bit when protecting and restores it when unprotecting.
    fs::permissions(f.path, fs::perms::owner_write, f.protect ? fs::perm_options::remove : fs::perm_options::add, ec);
    return ec ? "cannot change " + f.path + ": " + ec.message() : std::string();
}

}  // namespace zq::camsim
