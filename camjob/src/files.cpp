/*
 * Provides file-system helpers for storing camera files: choosing safe and free names, comparing a
 * stored file with the received bytes, and storing bytes without overwriting anything. It also
 * checks folders and maps between type codes and extensions. StoreBytes writes a uniquely named
 * temporary file first and only then links or renames it to the first free variant of the name.
 * The final name therefore appears only once the content is complete.
 */
#include "camjob/files.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#include <vector>

namespace zq::camjob {
namespace fs = std::filesystem;

namespace {

// "IMG.JPG" with 2 gives "IMG-2.JPG"; "README" gives "README-2"; ".hidden", whose dot is at
// position 0, gives ".hidden-2".
std::string Candidate(const std::string& name, int n) {
    if (n == 0) return name;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name + "-" + std::to_string(n);
    return name.substr(0, dot) + "-" + std::to_string(n) + name.substr(dot);
}

std::string RandomSuffix() {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device rd;
    std::string s;
    // Eight characters drawn from 36, each as rd() % 36.
    for (int i = 0; i < 8; ++i) s += kChars[rd() % (sizeof kChars - 1)];
    return s;
}

// A new, exclusively created temporary file in the folder.
std::FILE* CreateTemp(const std::string& folder, std::string* path) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        *path = (fs::path(folder) / (".zmx" + RandomSuffix() + ".part")).string();
        // Mode "x" fails with EEXIST when the file exists; only that error leads to another name,
        // up to 16 tries, and any other error returns null with errno set.
        std::FILE* f = std::fopen(path->c_str(), "wbx");
        if (f || errno != EEXIST) return f;
    }
    return nullptr;
}

}  // namespace

std::string SafeFileName(const std::string& cameraName, uint16_t fileNumber, uint16_t fileType) {
    std::string s;
    for (char c : cameraName) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Path separators and control characters become '_', so a camera name cannot reach outside
        // the folder.
        s += (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) ? '_' : c;
    }
    // A leading dot becomes '_', so ".." turns into "_." and no hidden name is created.
    if (!s.empty() && s[0] == '.') s[0] = '_';
    if (s.empty()) {
        char buf[32];
        // An empty name becomes, for example, "FILE0012.AVI" for number 12 and type 6.
        std::snprintf(buf, sizeof buf, "FILE%04u.%s", fileNumber, FileTypeExtension(fileType));
        s = buf;
    }
    return s;
}

std::string FreeName(const std::string& folder, const std::string& name) {
    std::error_code ec;
    // Tries name, name-1 up to name-9999 and returns empty when all are taken; symlink_status
    // makes a dangling link count as taken, and a status error counts as free.
    for (int n = 0; n <= 9999; ++n) {
        const std::string c = Candidate(name, n);
        if (!fs::exists(fs::symlink_status(fs::path(folder) / c, ec))) return c;
    }
    return {};
}

bool SameFileThere(const std::string& folder, const std::string& name, uint64_t cameraSize) {
    std::error_code ec;
    const fs::path p = fs::path(folder) / name;
    if (!fs::is_regular_file(p, ec)) return false;
    const uint64_t size = fs::file_size(p, ec);
    if (ec) return false;
    // The camera size may be the file rounded up to whole kilobytes: a file of 2500 bytes matches
    // 3072, as (2500 + 1023) / 1024 * 1024 = 3072.
    return size == cameraSize || (cameraSize % 1024 == 0 && (size + 1023) / 1024 * 1024 == cameraSize);
}

bool StoredWhole(const std::string& path, const void* data, size_t size, std::string* error) {
    std::error_code ec;
    const uint64_t stored = fs::file_size(path, ec);
    if (ec) {
        *error = "the stored file " + path + " cannot be read back: " + ec.message();
        return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The stored file may be shorter only when every missing byte is zero; an empty file passes
    // only when nothing was received. For example, 3000 stored of 4096 received passes if bytes
    // 3000 to 4095 are zero.
    bool whole = stored <= size && (stored > 0 || size == 0);
    for (size_t i = stored; whole && i < size; ++i) whole = bytes[i] == 0;
    if (!whole)
        *error = path + " holds " + std::to_string(stored) + " bytes of the " + std::to_string(size) +
                 " received";
    return whole;
}

bool StoreBytes(const std::string& folder, const std::string& name, const void* data, size_t size,
                std::string* storedName, std::string* error) {
    std::string tmp;
    std::FILE* f = CreateTemp(folder, &tmp);
    if (!f) {
        *error = "cannot create a file in " + folder + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(data, 1, size, f) == size;
    // errno is saved right after fwrite, because fclose may change it.
    const int savedErrno = errno;
    if (std::fclose(f) != 0 || !written) {
        *error = "cannot write into " + folder + ": " + std::strerror(written ? errno : savedErrno);
        std::remove(tmp.c_str());
        return false;
    }
    // A hard link fails instead of replacing, so a file that appears under
    // the chosen name meanwhile is never overwritten: the next name is tried.
    std::error_code ec;
    for (int n = 0; n <= 9999; ++n) {
        const std::string c = Candidate(name, n);
        const fs::path target = fs::path(folder) / c;
        fs::create_hard_link(tmp, target, ec);
        if (!ec) {
            // The hard link already holds the content, so only the temporary name is dropped.
            fs::remove(tmp, ec);
            *storedName = c;
            return true;
        }
        if (ec == std::errc::file_exists) continue;
        // A file system without hard links: rename, after looking first.
        if (fs::exists(fs::symlink_status(target, ec))) continue;
        // rename would replace an existing target, which is why taken names were skipped just
        // before.
        fs::rename(tmp, target, ec);
        if (!ec) {
            *storedName = c;
            return true;
        }
        *error = "cannot store " + target.string() + ": " + ec.message();
        fs::remove(tmp, ec);
        return false;
    }
    // All 10000 name variants are taken.
    fs::remove(tmp, ec);
    *error = "no free name left for " + name + " in " + folder;
    return false;
}

// Writability is shown by creating and removing an actual temporary file, not by reading
// permissions.
bool FolderWritable(const std::string& folder, std::string* error) {
    std::string tmp;
    std::FILE* f = CreateTemp(folder, &tmp);
    if (!f) {
        *error = "cannot write into " + folder + ": " + std::strerror(errno);
        return false;
    }
    std::fclose(f);
    std::remove(tmp.c_str());
    return true;
}

// On error, reports 0 bytes and returns false.
bool FreeSpace(const std::string& folder, uint64_t* bytes) {
    std::error_code ec;
    const fs::space_info si = fs::space(folder, ec);
    *bytes = ec ? 0 : si.available;
    return !ec;
}

namespace {

std::string UpperExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    std::string ext = name.substr(dot + 1);
    for (char& ch : ext) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return ext;
}

}  // namespace

uint16_t FileTypeFromName(const std::string& name) {
    const std::string ext = UpperExtension(name);
    // Compares against the extensions of types 1 to 6, where type 1 gives "JPG"; an unknown
    // extension yields 0.
    for (uint16_t type = 1; type <= 6; ++type)
        if (ext == FileTypeExtension(type)) return type;
    return 0;
}

uint16_t FileTypeFromPath(const std::string& path) {
    const std::string ext = UpperExtension(fs::path(path).filename().string());
    // The four-letter spellings JPEG and TIFF are accepted for paths only, not for camera names.
    if (ext == "JPEG") return 1;
    if (ext == "TIFF") return 2;
    return FileTypeFromName(fs::path(path).filename().string());
}

const char* FileTypeText(uint16_t fileType) {
    switch (fileType) {
    case 1: return "JPEG";
    case 2: return "TIFF";
    case 3: return "sound";
    case 4: return "JPEG+sound";
    case 5: return "TIFF+sound";
    case 6: return "movie";
    default: return "unknown";
    }
}

// Every code outside 2 to 6, including 0 and 1, gets "JPG".
const char* FileTypeExtension(uint16_t fileType) {
    switch (fileType) {
    case 2: return "TIF";
    case 3: return "WAV";
    case 4: return "KJA";
    case 5: return "KTA";
    case 6: return "AVI";
    default: return "JPG";
    }
}

}  // namespace zq::camjob
