#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zq::camsim {

// File type codes as the camera's file names express them.
enum class FileKind : uint8_t { Jpeg = 1, Tiff = 2, Wav = 3, Kja = 4, Kta = 5, Avi = 6 };

const char* KindExtension(FileKind k);  // "JPG", "TIF" ...
bool KindFromExtension(const std::string& ext, FileKind* out);  // case-insensitive, "JPEG"/"TIFF" too

struct DateTime {
    int year = 2001;  // full year
    int month = 1;    // 1..12
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

struct StoredFile {
    std::string name;  // "ZQX00001.JPG": base (1..8 characters), dot, extension
    FileKind kind = FileKind::Jpeg;
    std::vector<uint8_t> data;
    std::vector<uint8_t> thumbnail;  // empty when the file has none (sound)
    DateTime date;
    bool hasDate = true;
    bool protect = false;
    uint8_t memoTag[8] = {};
    std::vector<uint8_t> memoText;  // up to 256 bytes as the PC wrote them
    uint16_t printCount = 0;
    uint16_t pictures = 1;  // the two counts of the file amount query
    uint16_t seconds = 0;
    std::string path;       // the folder file it came from, when persisting
};

// The 12-character name field of the protocol: the base padded with spaces
// to eight characters, the dot, the extension.
std::string NameField(const std::string& name);

struct Memory {
    std::vector<StoredFile> files;
    uint64_t capacity = 0;
    uint32_t maxFiles = 0;
    uint16_t current = 0;  // 0 when empty
    bool present = true;
    bool writeProtected = false;
    std::string dir;       // folder of this memory ("" when not persisting)

    uint64_t Used() const;
    uint64_t Free() const { return capacity > Used() ? capacity - Used() : 0; }
};

// Counts for the file amount query, read from the contents.
void MeasureFile(StoredFile* f);

// A name the memory does not use yet, "ZQX%05d.EXT" after the highest
// number in use.
std::string NextFileName(const Memory& m, FileKind kind);

// Loads the recognised files of a folder (sorted by name). False and a
// message when the folder cannot be read.
bool LoadFolder(const std::string& dir, Memory* m, std::string* error);

// Writes a file's contents into the memory's folder under its camera name
// (through a temporary name, so a crash never leaves a partial file under
// the final name). Empty message on success.
std::string PersistAdd(const Memory& m, StoredFile* f);
std::string PersistRemove(const StoredFile& f);
std::string PersistProtect(const StoredFile& f);

}  // namespace zq::camsim
