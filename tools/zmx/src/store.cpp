/*
 * Stores files received from the camera in a local folder, and turns camera thumbnails into PNG.
 * SafeFileName replaces path separators, control characters and a leading dot. FreeName and
 * Candidate look for "name-N.ext" variants when a name is taken. StoreBytes writes into an
 * exclusively created hidden temporary file, then links or renames it to the first free candidate,
 * so a partly written file never appears under the final name. SameFileThere and StoredWhole
 * compare sizes before and after storing. DibToPng checks an uncompressed bitmap against its size
 * and passes RGB rows to libpng.
 */
#include "zmxcli/store.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#include <vector>

#include "platform/library.h"
#include "zmxcli/zmxapi.h"

namespace zq::zmxcli {
namespace fs = std::filesystem;

namespace {

// The extension is used only for the fallback name; any type not listed gets JPG.
const char* TypeExtension(uint16_t fileType) {
    switch (fileType) {
    case 2: return "TIF";
    case 3: return "WAV";
    case 4: return "KJA";
    case 5: return "KTA";
    case 6: return "AVI";
    default: return "JPG";
    }
}

std::string Candidate(const std::string& name, int n) {
    // For example, "IMG.JPG" with 2 gives "IMG-2.JPG". A name with no dot, or one whose only dot
    // leads, gets the number at the end, as in "README-2".
    if (n == 0) return name;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name + "-" + std::to_string(n);
    return name.substr(0, dot) + "-" + std::to_string(n) + name.substr(dot);
}

std::string RandomSuffix() {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device rd;
    std::string s;
    // Each of the 8 characters is drawn from 36, using a fresh random_device for every call.
    for (int i = 0; i < 8; ++i) s += kChars[rd() % (sizeof kChars - 1)];
    return s;
}

// A new, exclusively created temporary file in the folder.
std::FILE* CreateTemp(const std::string& folder, std::string* path) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        *path = (fs::path(folder) / (".zmx" + RandomSuffix() + ".part")).string();
        // "x" makes fopen fail with EEXIST when the name exists, so an existing file is never
        // opened. Only a collision leads to another try. Any other failure returns null with errno
        // set, and 16 collisions in a row also give null.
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
        // For example, "../x" becomes ".._x", and the leading-dot rule then makes it "_._x".
        s += (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) ? '_' : c;
    }
    if (!s.empty() && s[0] == '.') s[0] = '_';
    if (s.empty()) {
        char buf[32];
        // An empty name becomes, for example, "FILE0007.WAV" for file 7 of type 3.
        std::snprintf(buf, sizeof buf, "FILE%04u.%s", fileNumber, TypeExtension(fileType));
        s = buf;
    }
    return s;
}

std::string FreeName(const std::string& folder, const std::string& name) {
    std::error_code ec;
    for (int n = 0; n <= 9999; ++n) {
        const std::string c = Candidate(name, n);
        // symlink_status is used so that a dangling link still counts as taken. An empty result
        // means all 10000 candidates are in use.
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
    // Sizes also match when the camera size is a multiple of 1024 and the local size rounds up to
    // it. For a camera size of 4096, local sizes from 3073 to 4096 count as the same.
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
    bool whole = stored <= size && (stored > 0 || size == 0);
    // A stored file may be shorter than the data received only when every missing byte is zero.
    // For example, 976 of 1000 bytes pass when the last 24 are zero. A stored size of 0 passes
    // only when nothing was received.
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
    // Saved before fclose, which may change errno. When the write succeeded, fclose's own error is
    // the one reported.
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
            // The temporary name is removed, and only the linked name is left.
            fs::remove(tmp, ec);
            *storedName = c;
            return true;
        }
        if (ec == std::errc::file_exists) continue;
        // A file system without hard links: rename, after looking first.
        if (fs::exists(fs::symlink_status(target, ec))) continue;
        fs::rename(tmp, target, ec);
        if (!ec) {
            *storedName = c;
            return true;
        }
        *error = "cannot store " + target.string() + ": " + ec.message();
        fs::remove(tmp, ec);
        return false;
    }
    // Reached only when all 10000 candidate names are taken.
    fs::remove(tmp, ec);
    *error = "no free name left for " + name + " in " + folder;
    return false;
}

bool FolderWritable(const std::string& folder, std::string* error) {
    std::string tmp;
    // Writability is tested by actually creating and removing a temporary file.
    std::FILE* f = CreateTemp(folder, &tmp);
    if (!f) {
        *error = "cannot write into " + folder + ": " + std::strerror(errno);
        return false;
    }
    std::fclose(f);
    std::remove(tmp.c_str());
    return true;
}

bool LoadImageLibrary(ImageLibrary* lib, std::string* error) {
    std::string why;
    // Looks for the library beside the module that holds this function. Three operations are taken
    // by number through ExkProcAddress and one by name. All four are required, or the library is
    // closed again.
    void* h = zq::platform::OpenLibraryBeside(reinterpret_cast<const void*>(&LoadImageLibrary), "libexifkit.so", &why);
    if (!h) {
        *error = "cannot load the image library libexifkit.so: " + why;
        return false;
    }
    using ProcAddress = void* (*)(uint32_t);
    auto proc = reinterpret_cast<ProcAddress>(zq::platform::LibrarySymbol(h, "ExkProcAddress"));
    ImageLibrary l;
    if (proc) {
        l.StoreAsPath = reinterpret_cast<decltype(l.StoreAsPath)>(proc(34));
        l.ThumbnailToDib = reinterpret_cast<decltype(l.ThumbnailToDib)>(proc(50));
        l.BuildCameraBlock = reinterpret_cast<decltype(l.BuildCameraBlock)>(proc(42));
    }
    l.PadForCamera = reinterpret_cast<decltype(l.PadForCamera)>(zq::platform::LibrarySymbol(h, "ExkPadForCamera"));
    if (!l.StoreAsPath || !l.ThumbnailToDib || !l.BuildCameraBlock || !l.PadForCamera) {
        zq::platform::CloseLibrary(h);
        *error = "libexifkit.so lacks the storing, thumbnail or packaging operations";
        return false;
    }
    // The library stays loaded for the life of the process.
    *lib = l;
    return true;
}

std::string StoreAnswerText(uint16_t answer) {
    // Turns the store answers the code knows into words. Any other answer is shown with its
    // number.
    switch (answer) {
    case 0: return "stored";
    case 16: return "out of memory or no space left on the disk";
    case 17: return "nothing to store";
    case 39: return "no free file name left in the folder";
    case 40: return "the folder cannot be written (permission, read-only or name too long)";
    case 42: return "the camera's file name was refused";
    case 43: return "the folder does not exist";
    default: return "storing failed with answer " + std::to_string(answer);
    }
}

namespace {

// The bitmap header is little-endian, so fields are read byte by byte in that order.
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
    // libpng hands each block of output here, and it is appended to the std::string set as the I/O
    // pointer.
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}
void PngFlush(png_structp) {}

struct RgbImage {
    const uint8_t* rgb;
    uint32_t width;
    uint32_t height;
};

// Kept apart so that nothing set after setjmp lives in this frame.
bool WritePng(const RgbImage* img, std::string* png) {
    png->clear();
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!p) return false;
    png_infop info = png_create_info_struct(p);
    if (!info) {
        png_destroy_write_struct(&p, nullptr);
        return false;
    }
    // libpng reports errors by a longjmp back to this point. The structures are freed there, and
    // png may hold partial output.
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_write_struct(&p, &info);
        return false;
    }
    png_set_write_fn(p, png, PngWrite, PngFlush);
    png_set_IHDR(p, info, img->width, img->height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(p, info);
    // Each row is width × 3 bytes, written top to bottom.
    for (uint32_t y = 0; y < img->height; ++y) png_write_row(p, img->rgb + static_cast<size_t>(y) * img->width * 3);
    png_write_end(p, info);
    png_destroy_write_struct(&p, &info);
    return true;
}

}  // namespace

bool DibToPng(const void* dibData, size_t size, std::string* png) {
    const auto* d = static_cast<const uint8_t*>(dibData);
    // Accepts a header of at least 40 bytes, a positive width, a nonzero height (negative means
    // rows run top-down), no compression, 8, 24 or 32 bits, and at most 16384 pixels on a side.
    if (!d || size < 40) return false;
    const uint32_t headerSize = Le32(d);
    const int32_t width = static_cast<int32_t>(Le32(d + 4));
    const int32_t rawHeight = static_cast<int32_t>(Le32(d + 8));
    const uint16_t bits = Le16(d + 14);
    const uint32_t compression = Le32(d + 16);
    uint32_t colours = Le32(d + 32);
    if (headerSize < 40 || headerSize > size || width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN ||
        compression != 0)
        return false;
    if (bits != 8 && bits != 24 && bits != 32) return false;
    const uint32_t height = static_cast<uint32_t>(rawHeight < 0 ? -rawHeight : rawHeight);
    if (static_cast<uint32_t>(width) > 16384 || height > 16384) return false;
    // An 8-bit image whose colour count is 0 or above 256 is read with a 256-entry palette of 4
    // bytes each.
    if (bits == 8 && (colours == 0 || colours > 256)) colours = 256;
    if (bits != 8) colours = 0;
    const uint64_t table = static_cast<uint64_t>(headerSize) + colours * 4ull;
    // Rows are padded to 4 bytes. For example, width 10 at 24 bits gives (240 + 31) / 32 × 4 = 32
    // bytes.
    const uint64_t stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
    // The palette and all pixel rows must lie within size. The sum is computed in 64 bits.
    if (table + stride * height > size) return false;

    std::vector<uint8_t> rgb(static_cast<size_t>(width) * 3 * height);
    for (uint32_t y = 0; y < height; ++y) {
        // A positive height stores rows bottom-up, so output row 0 reads the last stored row.
        const uint32_t srcRow = rawHeight > 0 ? height - 1 - y : y;
        const uint8_t* src = d + table + stride * srcRow;
        uint8_t* dst = rgb.data() + static_cast<size_t>(y) * width * 3;
        for (int32_t x = 0; x < width; ++x) {
            // An 8-bit pixel is an index into the palette that follows the header. Palette entries
            // and direct pixels both hold blue, green, red, so the order is swapped, and the
            // fourth byte at 32 bits is ignored.
            const uint8_t* px = bits == 8 ? d + headerSize + src[x] * 4ull : src + x * (bits / 8);
            dst[x * 3] = px[2];
            dst[x * 3 + 1] = px[1];
            dst[x * 3 + 2] = px[0];
        }
    }
    const RgbImage image{rgb.data(), static_cast<uint32_t>(width), height};
    return WritePng(&image, png);
}

}  // namespace zq::zmxcli
