/*
 * Builds test inputs as byte vectors. Synthetic RGB rasters (a gradient or a solid colour) are fed
 * to the exifkit and k4zconv producers or to libjpeg, libexif, libpng and libtiff, and BMP and WAV
 * containers are written by hand. Producer results arrive as ZqMem blocks, which TakeBlock copies
 * into a vector and frees, throwing on a nonzero status. ToBlock and FromBlock move bytes between
 * vectors and blocks. TempFolder owns a unique directory under the system temp path that the file
 * helpers write into, and it deletes that directory on destruction.
 */
#include "samples.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <jpeglib.h>
#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>
#include <png.h>
#include <tiffio.h>

#include "exifkit.h"
#include "k4zconv.h"

namespace zq::imaging::test {
namespace {

// Appends the low byte first, as BMP and WAV headers expect; for example 0x1234 becomes 0x34,
// 0x12.
void PutLe16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
// Shifts of 0, 8, 16 and 24 emit the bytes lowest first.
void PutLe32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Throws before touching the block when the status is nonzero, so a failed producer's block is
// neither read nor freed here. On success it copies the bytes and then frees the block, so the
// caller gets a plain vector.
Bytes TakeBlock(uint16_t status, ZqMem block, uint32_t size) {
    if (status != 0) throw std::runtime_error("producer failed with status " + std::to_string(status));
    Bytes out = FromBlock(block, size);
    ZqMemFree(block);
    return out;
}

}  // namespace

// Red ramps 0..255 across the width, green ramps 0..255 down the height, and blue is (x+y) mod
// 256. With width 5, x=4 gives 4*255/4=255 and x=2 gives 127; for width 1 the divisor max(1,0)=1
// keeps the division defined.
Bytes Gradient(uint32_t width, uint32_t height) {
    Bytes rgb(static_cast<size_t>(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // Pixels are row-major at 3 bytes each; the size_t cast keeps the index from wrapping
            // at 32 bits for large images.
            uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = static_cast<uint8_t>(x * 255 / std::max(1u, width - 1));
            p[1] = static_cast<uint8_t>(y * 255 / std::max(1u, height - 1));
            p[2] = static_cast<uint8_t>((x + y) & 0xFF);
        }
    return rgb;
}

Bytes Solid(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b) {
    Bytes rgb(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = r;
        rgb[i + 1] = g;
        rgb[i + 2] = b;
    }
    return rgb;
}

// The gradient is encoded as a JPEG by the family's camera producer, with picture info holding a
// fixed date-time string, the description and the related sound name.
Bytes FamilyJpeg(uint16_t family, uint32_t width, uint32_t height, const char* description,
                 const char* relatedSound) {
    Bytes rgb = Gradient(width, height);
    ExkPictureInfo info{"2026:12:12 10:00:00", description, relatedSound};
    ZqMem block = nullptr;
    uint32_t size = 0;
    uint16_t status = ExkMakeCameraPicture(family, EXK_TYPE_JPEG, rgb.data(), width, height, &info, &block, &size);
    return TakeBlock(status, block, size);
}

Bytes FamilyTiff(uint16_t family, uint32_t width, uint32_t height) {
    Bytes rgb = Gradient(width, height);
    ZqMem block = nullptr;
    uint32_t size = 0;
    // The TIFF variant passes no picture info.
    uint16_t status = ExkMakeCameraPicture(family, EXK_TYPE_TIFF, rgb.data(), width, height, nullptr, &block, &size);
    return TakeBlock(status, block, size);
}

Bytes FamilySound(uint16_t family, uint32_t milliseconds) {
    ZqMem block = nullptr;
    uint32_t size = 0;
    uint16_t status = ExkMakeCameraSound(family, milliseconds, &block, &size);
    return TakeBlock(status, block, size);
}

// One gradient raster is the only pixel source handed over; frames is passed through as the count.
Bytes FamilyMovie(uint32_t width, uint32_t height, uint32_t frames) {
    Bytes rgb = Gradient(width, height);
    ZqMem block = nullptr;
    uint32_t size = 0;
    uint16_t status = ExkMakeCameraMovie(rgb.data(), width, height, frames, &block, &size);
    return TakeBlock(status, block, size);
}

// Both inputs are copied into fresh blocks because the producer takes ZqMem. They are freed right
// after the call, whatever the status, before TakeBlock can throw.
Bytes PictureWithSound(const Bytes& picture, const Bytes& sound) {
    ZqMem p = ToBlock(picture), s = ToBlock(sound);
    ZqMem block = nullptr;
    uint32_t size = 0;
    uint16_t status = ExkMakePictureWithSound(p, static_cast<uint32_t>(picture.size()), s,
                                              static_cast<uint32_t>(sound.size()), &block, &size);
    ZqMemFree(p);
    ZqMemFree(s);
    return TakeBlock(status, block, size);
}

Bytes ThumbnailData(uint16_t family, uint32_t width, uint32_t height) {
    Bytes rgb = Gradient(width, height);
    ZqMem block = nullptr;
    uint32_t size = 0;
    uint16_t status = ExkMakeThumbnailData(family, rgb.data(), width, height, &block, &size);
    return TakeBlock(status, block, size);
}

// The compression byte goes to K4zEncode unchanged.
Bytes K4z(uint32_t width, uint32_t height, const char* text, uint8_t compression) {
    Bytes rgb = Gradient(width, height);
    ZqMem block = nullptr;
    uint32_t size = 0;
    uint16_t status = K4zEncode(rgb.data(), width, height, text, compression, &block, &size);
    return TakeBlock(status, block, size);
}

// Grey takes precedence over CMYK: grey uses 1 component, CMYK uses 4 and is stored as YCCK, and
// anything else is RGB. Quality is forced to baseline tables, and progressive scans are optional.
Bytes PlainJpeg(uint32_t width, uint32_t height, JpegOptions options) {
    Bytes rgb = Gradient(width, height);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&cinfo, &buffer, &length);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = options.grey ? 1 : options.cmyk ? 4 : 3;
    cinfo.in_color_space = options.grey ? JCS_GRAYSCALE : options.cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // This has to follow jpeg_set_defaults, which resets the output colour space.
    if (options.cmyk) jpeg_set_colorspace(&cinfo, JCS_YCCK);
    jpeg_set_quality(&cinfo, options.quality, TRUE);
    if (options.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // One row buffer sized for the widest layout, 4 bytes per pixel, is reused for every scanline.
    Bytes row(static_cast<size_t>(width) * 4);
    while (cinfo.next_scanline < height) {
        const uint8_t* src = &rgb[static_cast<size_t>(cinfo.next_scanline) * width * 3];
        if (options.grey) {
            // Grey output takes the gradient's green channel, so it ramps from top to bottom.
            for (uint32_t x = 0; x < width; ++x) row[x] = src[x * 3 + 1];
        } else if (options.cmyk) {
            // Inverted as Adobe stores it: full K (255) leaves the colour.
            for (uint32_t x = 0; x < width; ++x) {
                for (int c = 0; c < 3; ++c) row[x * 4 + c] = src[x * 3 + c];
                row[x * 4 + 3] = 255;
            }
        } else
            std::memcpy(row.data(), src, static_cast<size_t>(width) * 3);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // jpeg_mem_dest allocated the buffer with malloc; its bytes are copied out and then released
    // with free.
    Bytes out(buffer, buffer + length);
    std::free(buffer);
    return out;
}

// Builds big-endian EXIF with Make and Orientation in IFD0 and writes it as the APP1 payload of a
// JPEG that has no JFIF header. The rgb argument must hold width*height*3 bytes.
Bytes PhoneJpeg(const Bytes& rgb, uint32_t width, uint32_t height, uint16_t orientation, int quality) {
    ExifData* ed = exif_data_new();
    exif_data_set_byte_order(ed, EXIF_BYTE_ORDER_MOTOROLA);
    ExifEntry* make = exif_entry_new();
    exif_content_add_entry(ed->ifd[EXIF_IFD_0], make);
    make->tag = EXIF_TAG_MAKE;
    make->format = EXIF_FORMAT_ASCII;
    // The ASCII value is set by hand: 8 bytes including the terminating NUL, with components equal
    // to size.
    make->data = static_cast<unsigned char*>(std::malloc(8));
    std::memcpy(make->data, "PhoneCo", 8);
    make->size = 8;
    make->components = 8;
    // The content now holds its own reference, so dropping this one keeps the entry alive inside
    // ed.
    exif_entry_unref(make);
    ExifEntry* turn = exif_entry_new();
    exif_content_add_entry(ed->ifd[EXIF_IFD_0], turn);
    // exif_entry_initialize allocates a default SHORT value; it is then overwritten in Motorola
    // order to match the byte order set on ed.
    exif_entry_initialize(turn, EXIF_TAG_ORIENTATION);
    exif_set_short(turn->data, EXIF_BYTE_ORDER_MOTOROLA, orientation);
    exif_entry_unref(turn);
    unsigned char* app1 = nullptr;
    unsigned int app1Size = 0;
    exif_data_save_data(ed, &app1, &app1Size);
    exif_data_unref(ed);

    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&cinfo, &buffer, &length);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // With JFIF suppressed, the APP1 written below directly follows SOI.
    cinfo.write_JFIF_header = FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    // Markers must be written after jpeg_start_compress and before the first scanline.
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app1, app1Size);
    while (cinfo.next_scanline < height) {
        // JSAMPROW is non-const, but libjpeg only reads input rows.
        JSAMPROW rows[1] = {const_cast<uint8_t*>(&rgb[static_cast<size_t>(cinfo.next_scanline) * width * 3])};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + length);
    std::free(buffer);
    // The serialised EXIF buffer from exif_data_save_data is released only after the marker
    // holding it has been written.
    std::free(app1);
    return out;
}

// Solid blue with a 16x16 red block in the stored top-left corner, clipped for images smaller than
// 16 pixels, so a rotation shows where that corner lands.
Bytes PhoneJpeg(uint32_t width, uint32_t height, uint16_t orientation) {
    Bytes rgb = Solid(width, height, 0, 0, 255);
    for (uint32_t y = 0; y < 16 && y < height; ++y)
        for (uint32_t x = 0; x < 16 && x < width; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = 255;
            p[2] = 0;
        }
    // libjpeg's own default quality.
    return PhoneJpeg(rgb, width, height, orientation, 75);
}

// Two passes: with a null buffer the first call only reports the needed size, and the second
// writes into a buffer of that size, which is then trimmed to the size actually written. A row
// stride of 0 means tightly packed rows.
Bytes Png(uint32_t width, uint32_t height) {
    Bytes rgb = Gradient(width, height);
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr))
        throw std::runtime_error("png size");
    Bytes out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr))
        throw std::runtime_error("png write");
    out.resize(size);
    return out;
}

// Writes through libtiff to a file in a private temp folder and reads it back; the folder is
// removed when the function returns. Pixels are LZW-compressed with the horizontal predictor in
// 16-row strips.
Bytes LzwTiff(uint32_t width, uint32_t height) {
    Bytes rgb = Gradient(width, height);
    TempFolder folder;
    const std::string path = folder / "lzw.tif";
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) throw std::runtime_error("tiff open");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
    for (uint32_t y = 0; y < height; ++y) {
        // TIFFWriteScanline returns 1 on success; the handle is closed before throwing so it is
        // not leaked.
        if (TIFFWriteScanline(tif, &rgb[static_cast<size_t>(y) * width * 3], y, 0) != 1) {
            TIFFClose(tif);
            throw std::runtime_error("tiff write");
        }
    }
    TIFFClose(tif);
    return ReadFile(path);
}

// Writes a bottom-up BMP with a 40-byte info header (14+40=54 header bytes). Rows are padded to 4
// bytes: width 5 at 24 bits gives 15, rounded up to 16. At 8 bits a zero-filled 1024-byte palette
// of 256×4 entries precedes the pixels, and each index is the red channel.
Bytes Bmp(uint32_t width, uint32_t height, uint16_t bits) {
    Bytes rgb = Gradient(width, height);
    uint32_t bytesPerPixel = bits / 8u;
    uint32_t stride = (width * bytesPerPixel + 3) & ~3u;
    uint32_t palette = bits == 8 ? 1024 : 0;
    Bytes out;
    out.push_back('B');
    out.push_back('M');
    // The total file size, followed by the reserved field and then the offset of the pixel data.
    PutLe32(out, 54 + palette + stride * height);
    PutLe32(out, 0);
    PutLe32(out, 54 + palette);
    PutLe32(out, 40);
    PutLe32(out, width);
    PutLe32(out, height);
    PutLe16(out, 1);
    PutLe16(out, bits);
    // Compression, image size, both resolutions and both colour counts are all zero.
    for (int i = 0; i < 6; ++i) PutLe32(out, 0);
    out.resize(out.size() + palette, 0);
    for (uint32_t y = 0; y < height; ++y) {
        // A positive height means the first stored row is the bottom of the image.
        const uint8_t* src = &rgb[static_cast<size_t>(height - 1 - y) * width * 3];
        size_t start = out.size();
        for (uint32_t x = 0; x < width; ++x) {
            if (bits == 8) {
                out.push_back(src[x * 3]);
                continue;
            }
            // Pixels are stored in BGR order; 32-bit output adds a zero fourth byte.
            out.push_back(src[x * 3 + 2]);
            out.push_back(src[x * 3 + 1]);
            out.push_back(src[x * 3]);
            if (bits == 32) out.push_back(0);
        }
        out.resize(start + stride, 0);
    }
    return out;
}

// PCM WAV with a 44-byte header. For example, 2 channels, 16 bits and 100 samples give 400 data
// bytes and a RIFF size of 436. Sample bytes are i*7 mod 256.
Bytes Wav(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t samples) {
    uint32_t dataBytes = samples * channels * (bits / 8u);
    Bytes out{'R', 'I', 'F', 'F'};
    PutLe32(out, 36 + dataBytes);
    for (char c : std::string("WAVEfmt ")) out.push_back(static_cast<uint8_t>(c));
    PutLe32(out, 16);
    PutLe16(out, 1);
    PutLe16(out, channels);
    PutLe32(out, rate);
    PutLe32(out, rate * channels * (bits / 8u));
    PutLe16(out, static_cast<uint16_t>(channels * (bits / 8u)));
    PutLe16(out, bits);
    for (char c : std::string("data")) out.push_back(static_cast<uint8_t>(c));
    PutLe32(out, dataBytes);
    for (uint32_t i = 0; i < dataBytes; ++i) out.push_back(static_cast<uint8_t>(i * 7));
    return out;
}

// Replaces only the first match. Lengths must be equal so later offsets stay valid; on false the
// data is left untouched.
bool Patch(Bytes& data, const Bytes& from, const Bytes& to) {
    auto it = std::search(data.begin(), data.end(), from.begin(), from.end());
    if (it == data.end() || from.size() != to.size()) return false;
    std::copy(to.begin(), to.end(), it);
    return true;
}

// The block is at least padTo bytes long, and only the leading bytes.size() bytes are written
// here. The caller owns the block and must ZqMemFree it.
ZqMem ToBlock(const Bytes& bytes, size_t padTo) {
    size_t size = std::max(bytes.size(), padTo);
    ZqMem block = ZqMemAlloc(size);
    if (!bytes.empty()) std::memcpy(ZqMemLock(block), bytes.data(), bytes.size());
    if (!bytes.empty()) ZqMemUnlock(block);
    return block;
}

// Returns an empty vector when the block cannot be locked, and never copies past the block's own
// size.
Bytes FromBlock(ZqMem block, size_t size) {
    auto* p = static_cast<const uint8_t*>(ZqMemLock(block));
    if (!p) return {};
    Bytes out(p, p + std::min(size, ZqMemSize(block)));
    ZqMemUnlock(block);
    return out;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A missing or unreadable file yields an empty vector.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

// Holds bare file names, sorted so results compare stably. directory_iterator throws if the folder
// is missing.
std::vector<std::string> ListFolder(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// mkdtemp rewrites the XXXXXX in place, so it needs a mutable NUL-terminated copy of the pattern.
TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zq-imaging-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp");
    path_ = buffer.data();
}

// Owner permissions are restored on the folder itself first so that remove_all can delete inside
// it. The error_code overloads keep the destructor from throwing.
TempFolder::~TempFolder() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
}

}  // namespace zq::imaging::test
