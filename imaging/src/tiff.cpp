/*
 * Reads and writes TIFF images held entirely in memory by handing libtiff client procedures over a
 * MemoryFile instead of a file. OpenMemory installs those procedures with silent error and warning
 * handlers and a cap on single allocations; TiffProbe, TiffDecode and TiffEncode each open, use
 * and close their own handle. For reading, the MemoryFile points at the caller's bytes; for
 * writing, it points at a Bytes buffer that WriteProc grows, and the read, seek and size
 * procedures then work on that buffer, so libtiff can read back what it wrote. pos is the cursor
 * shared by all procedures.
 */
#include <algorithm>
#include <new>

#include <tiffio.h>

#include "codecs.h"

namespace zq::imaging {
namespace {

// A TIFF in memory, read or written through libtiff's client procedures.
struct MemoryFile {
    // When out is non-null, data and size are ignored by every procedure.
    const uint8_t* data = nullptr;  // reading
    size_t size = 0;
    Bytes* out = nullptr;  // writing
    size_t pos = 0;
};

tmsize_t ReadProc(thandle_t h, void* buf, tmsize_t n) {
    auto* f = static_cast<MemoryFile*>(h);
    size_t have = f->out ? f->out->size() : f->size;
    const uint8_t* base = f->out ? f->out->data() : f->data;
    // A negative count or a position at or past the end reads nothing instead of failing.
    if (n < 0 || f->pos >= have) return 0;
    size_t count = std::min(static_cast<size_t>(n), have - f->pos);
    std::memcpy(buf, base + f->pos, count);
    f->pos += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t WriteProc(thandle_t h, void* buf, tmsize_t n) {
    auto* f = static_cast<MemoryFile*>(h);
    if (!f->out || n < 0) return -1;
    size_t end = f->pos + static_cast<size_t>(n);
    // A write beyond kMaxFileBytes, or an allocation failure while growing, is reported to libtiff
    // as -1.
    if (end > kMaxFileBytes) return -1;
    try {
        // The buffer only grows, so rewriting after a backward seek overwrites bytes in place.
        if (end > f->out->size()) f->out->resize(end);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    std::memcpy(f->out->data() + f->pos, buf, static_cast<size_t>(n));
    f->pos = end;
    return n;
}

toff_t SeekProc(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    size_t have = f->out ? f->out->size() : f->size;
    // SEEK_END counts from the current data length: with 100 bytes, SEEK_END with off -10 moves to
    // 90.
    uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->pos : have;
    uint64_t target = base + off;
    // toff_t is unsigned, so a backward move arrives as a huge value; read as signed, it is
    // refused when it would go before the start.
    if (whence != SEEK_SET && static_cast<int64_t>(off) < 0 && static_cast<uint64_t>(-static_cast<int64_t>(off)) > base)
        return static_cast<toff_t>(-1);
    // Seeks past the end are allowed up to kMaxFileBytes; the buffer reaches that position only
    // when WriteProc next resizes it.
    if (target > kMaxFileBytes) return static_cast<toff_t>(-1);
    f->pos = static_cast<size_t>(target);
    return target;
}

int CloseProc(thandle_t) { return 0; }

toff_t SizeProc(thandle_t h) {
    auto* f = static_cast<MemoryFile*>(h);
    return f->out ? f->out->size() : f->size;
}

// Returning 0 reports that no mapping exists, so all reads go through ReadProc.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// A library must not print: libtiff's messages are swallowed per handle.
int Silent(TIFF*, void*, const char*, const char*, va_list) { return 1; }

TIFF* OpenMemory(MemoryFile& file, const char* mode) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, Silent, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Silent, nullptr);
    // No single libtiff allocation may exceed four bytes per pixel of the largest allowed picture
    // plus 4096 bytes.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxPixels * 4 + 4096));
    TIFF* tif = TIFFClientOpenExt("memory", mode, &file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                                  MapProc, UnmapProc, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

std::string TextField(TIFF* tif, uint32_t tag) {
    char* text = nullptr;
    // A missing or null tag gives an empty string; at most 256 characters are kept and trailing
    // space padding is removed.
    if (TIFFGetField(tif, tag, &text) != 1 || !text) return {};
    std::string s(text, strnlen(text, 256));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

bool IsTiff(const uint8_t* data, size_t size) {
    return StartsWith(data, size, "II*\0", 4) || StartsWith(data, size, "MM\0*", 4);
}

}  // namespace

uint16_t TiffProbe(const uint8_t* data, size_t size, TiffInfo& info) {
    info = TiffInfo{};
    if (!IsTiff(data, size)) return EXK_UNKNOWN_FORMAT;
    // Mode rm opens for reading without memory mapping.
    MemoryFile file{data, size};
    TIFF* tif = OpenMemory(file, "rm");
    if (!tif) return EXK_DAMAGED;
    uint32_t width = 0, height = 0;
    uint16_t compression = 0, photometric = 0, bits = 0, samples = 0, planar = PLANARCONFIG_CONTIG;
    if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) != 1 || TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) != 1 ||
        width == 0 || height == 0) {
        TIFFClose(tif);
        return EXK_DAMAGED;
    }
    info.width = width;
    info.height = height;
    // The first byte gives the byte order: MM is big-endian, II little-endian.
    info.motorola = data[0] == 'M';
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    // Photometric is read without a default, so a missing tag leaves 0 and plainRgb false.
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    info.plainRgb = compression == COMPRESSION_NONE && photometric == PHOTOMETRIC_RGB && bits == 8 && samples == 3 &&
                    planar == PLANARCONFIG_CONTIG;
    // The base tags are read first because reading the EXIF directory makes it the current
    // directory for later TextField calls.
    info.make = TextField(tif, TIFFTAG_MAKE);
    info.model = TextField(tif, TIFFTAG_MODEL);
    info.description = TextField(tif, TIFFTAG_IMAGEDESCRIPTION);
    toff_t exifOffset = 0;
    if (TIFFGetField(tif, TIFFTAG_EXIFIFD, &exifOffset) == 1 && exifOffset != 0 &&
        TIFFReadEXIFDirectory(tif, exifOffset))
        info.relatedSound = TextField(tif, EXIFTAG_RELATEDSOUNDFILE);
    TIFFClose(tif);
    return EXK_OK;
}

uint16_t TiffDecode(const uint8_t* data, size_t size, Picture& pic) {
    pic = Picture{};
    if (!IsTiff(data, size)) return EXK_UNKNOWN_FORMAT;
    MemoryFile file{data, size};
    TIFF* tif = OpenMemory(file, "rm");
    if (!tif) return EXK_DAMAGED;
    uint32_t width = 0, height = 0;
    uint16_t status = EXK_OK;
    if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) != 1 || TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) != 1) {
        status = EXK_DAMAGED;
    } else if (!DimensionsAllowed(width, height)) {
        status = EXK_TOO_LARGE;
    } else {
        std::vector<uint32_t> raster;
        try {
            // One 32-bit RGBA word per pixel, allocated only after the size check.
            raster.resize(static_cast<size_t>(width) * height);
        } catch (const std::bad_alloc&) {
            status = EXK_NO_MEMORY;
        }
        if (status == EXK_OK &&
            !TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_TOPLEFT, 1)) {
            status = EXK_DAMAGED;
        }
        if (status == EXK_OK) {
            if (!AllocatePicture(pic, width, height)) {
                status = EXK_NO_MEMORY;
            } else {
                // Each packed raster word yields its red, green and blue bytes; alpha is dropped.
                for (size_t i = 0; i < raster.size(); ++i) {
                    pic.rgb[i * 3] = static_cast<uint8_t>(TIFFGetR(raster[i]));
                    pic.rgb[i * 3 + 1] = static_cast<uint8_t>(TIFFGetG(raster[i]));
                    pic.rgb[i * 3 + 2] = static_cast<uint8_t>(TIFFGetB(raster[i]));
                }
            }
        }
    }
    // Status is accumulated so that this single close covers every path once the handle is open.
    TIFFClose(tif);
    return status;
}

uint16_t TiffEncode(const Picture& pic, const std::string& make, const std::string& model,
                    const std::string& dateTime, const std::string& description, Bytes& out) {
    out.clear();
    if (!DimensionsAllowed(pic.width, pic.height)) return EXK_BAD_ARGUMENT;
    MemoryFile file;
    file.out = &out;
    // Mode wl opens for writing in little-endian byte order.
    TIFF* tif = OpenMemory(file, "wl");
    if (!tif) return EXK_NO_MEMORY;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, pic.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, pic.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Uncompressed scanlines must be written in row order from 0, packed eight rows per strip.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 72.0);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 72.0);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    if (!make.empty()) TIFFSetField(tif, TIFFTAG_MAKE, make.c_str());
    if (!model.empty()) TIFFSetField(tif, TIFFTAG_MODEL, model.c_str());
    if (!dateTime.empty()) TIFFSetField(tif, TIFFTAG_DATETIME, dateTime.c_str());
    if (!description.empty()) TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, description.c_str());
    bool ok = true;
    for (uint32_t y = 0; y < pic.height && ok; ++y)
        ok = TIFFWriteScanline(tif, const_cast<uint8_t*>(&pic.rgb[static_cast<size_t>(y) * pic.width * 3]), y, 0) == 1;
    ok = ok && TIFFWriteDirectory(tif) == 1;
    TIFFClose(tif);
    // Any failure writing rows or the directory is reported as EXK_NO_MEMORY, and the partial
    // output is cleared.
    if (!ok) {
        out.clear();
        return EXK_NO_MEMORY;
    }
    return EXK_OK;
}

}  // namespace zq::imaging
