/*
 * Probes, decodes and encodes JPEG data held in memory through libjpeg. Each entry point installs
 * an ErrorManager before creating the libjpeg object and sets a jump point with setjmp. Any
 * libjpeg error then longjmps back into that function, which destroys the object and returns a
 * status. Decoding produces an RGB Picture, optionally scaled down by 2, 4 or 8 inside the
 * decoder, and converts CMYK or YCCK data to RGB row by row. Encoding writes RGB into a buffer
 * libjpeg allocates and copies it into Bytes, and JpegContentSize finds where the data ends before
 * trailing zero bytes.
 */
#include <csetjmp>
#include <cstdio>
#include <new>

#include <jpeglib.h>

#include "codecs.h"

namespace zq::imaging {
namespace {

// Cap in bytes on libjpeg's working memory, 256 MiB.
constexpr long kMaxDecoderMemory = 256L * 1024 * 1024;

// libjpeg's default error handler prints and calls exit(); this one jumps
// back to the call instead, and counts warnings (corrupt or missing data)
// without printing them.
struct ErrorManager {
    // base must stay the first member: libjpeg keeps a pointer to it, and OnError and OnMessage
    // cast that pointer back to the whole ErrorManager.
    jpeg_error_mgr base;
    std::jmp_buf jump;
    int warnings;
};

// Never returns to libjpeg; the longjmp resumes at the setjmp of the function that installed err,
// where the nonzero result takes the failure path.
void OnError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::longjmp(err->jump, 1);
}

void OnMessage(j_common_ptr cinfo, int level) {
    // libjpeg passes level -1 for warnings and higher levels for trace messages, so only warnings
    // are counted.
    if (level < 0) reinterpret_cast<ErrorManager*>(cinfo->err)->warnings++;
}

void OnOutput(j_common_ptr) {}

void InstallErrors(ErrorManager& err) {
    jpeg_std_error(&err.base);
    err.base.error_exit = OnError;
    err.base.emit_message = OnMessage;
    err.base.output_message = OnOutput;
    err.warnings = 0;
}

}  // namespace

uint16_t JpegProbe(const uint8_t* data, size_t size, JpegInfo& info) {
    info = JpegInfo{};
    // The first two bytes must be the JPEG SOI marker FF D8; anything else is an unknown format
    // rather than damage.
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return EXK_UNKNOWN_FORMAT;
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = &err.base;
    InstallErrors(err);
    // Any libjpeg error from here on, such as a truncated header, lands here as EXK_DAMAGED.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return EXK_DAMAGED;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    // Reads only the markers up to the first scan, so no pixel data is decoded.
    jpeg_read_header(&cinfo, TRUE);
    info.width = cinfo.image_width;
    info.height = cinfo.image_height;
    info.components = cinfo.num_components;
    info.progressive = cinfo.progressive_mode != 0;
    info.arithmetic = cinfo.arith_code != 0;
    info.ycc = cinfo.num_components == 3 && cinfo.jpeg_color_space == JCS_YCbCr;
    jpeg_destroy_decompress(&cinfo);
    return EXK_OK;
}

uint16_t JpegDecode(const uint8_t* data, size_t size, Picture& pic, int scaleDenom, uint32_t minWidth,
                    uint32_t minHeight, bool strict) {
    pic = Picture{};
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return EXK_UNKNOWN_FORMAT;
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = &err.base;
    InstallErrors(err);
    // volatile because it changes after setjmp and is read after the longjmp; a plain local's
    // value would be indeterminate there.
    volatile uint16_t failure = EXK_DAMAGED;
    std::vector<uint8_t> cmykRow;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        pic.rgb.clear();
        pic.width = pic.height = 0;
        return failure;
    }
    jpeg_create_decompress(&cinfo);
    // A progressive picture keeps all its coefficients in memory whatever
    // the output scale; past this libjpeg fails instead of allocating.
    cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    int denom = scaleDenom;
    // 0 picks the largest of 8, 4 and 2 whose output still meets both minimums, with output sizes
    // rounded up. For 4000x3000 with minimum 640x480, 8 gives 500x375, which is too small, and 4
    // gives 1000x750, so denom becomes 4. If even 2 is too small, 1 is used.
    if (denom == 0) {
        denom = 1;
        for (int d : {8, 4, 2}) {
            if ((cinfo.image_width + d - 1) / d >= minWidth && (cinfo.image_height + d - 1) / d >= minHeight) {
                denom = d;
                break;
            }
        }
    }
    cinfo.scale_num = 1;
    cinfo.scale_denom = static_cast<unsigned>(denom);
    // Fills in output_width and output_height for the chosen scale, so the size check and the
    // allocation use the scaled dimensions.
    jpeg_calc_output_dimensions(&cinfo);
    if (!DimensionsAllowed(cinfo.output_width, cinfo.output_height)) {
        jpeg_destroy_decompress(&cinfo);
        return EXK_TOO_LARGE;
    }
    failure = EXK_NO_MEMORY;
    if (!AllocatePicture(pic, cinfo.output_width, cinfo.output_height)) {
        jpeg_destroy_decompress(&cinfo);
        return EXK_NO_MEMORY;
    }
    failure = EXK_DAMAGED;
    // Every warning is already a sign of damage in the headers; only those
    // seen while reading the scans count for the strict check.
    err.warnings = 0;
    jpeg_start_decompress(&cinfo);
    if (cmyk) cmykRow.resize(static_cast<size_t>(cinfo.output_width) * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Rows lie width*3 bytes apart; RGB output is decoded straight into the picture, CMYK
        // output into the scratch row first.
        uint8_t* row = &pic.rgb[static_cast<size_t>(cinfo.output_scanline) * pic.width * 3];
        JSAMPROW rows[1] = {cmyk ? cmykRow.data() : row};
        jpeg_read_scanlines(&cinfo, rows, 1);
        if (cmyk) {
            // Adobe writes CMYK inverted; the product with K gives the colour.
            for (uint32_t x = 0; x < pic.width; ++x) {
                const uint8_t* s = &cmykRow[x * 4];
                // With a channel at 255 and K at 255 the result is 255, while K at 0 makes every
                // channel 0.
                for (int c = 0; c < 3; ++c) row[x * 3 + c] = static_cast<uint8_t>(s[c] * s[3] / 255);
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    // Without strict, a picture whose scans raised warnings is still returned with EXK_OK.
    bool damaged = strict && err.warnings > 0;
    jpeg_destroy_decompress(&cinfo);
    if (damaged) {
        pic = Picture{};
        return EXK_DAMAGED;
    }
    return EXK_OK;
}

// Any libjpeg failure after setup is reported as EXK_NO_MEMORY, and the buffer libjpeg allocated
// is freed on both the failure and the success path.
uint16_t JpegEncode(const Picture& pic, int quality, const Bytes& exifApp1, Bytes& out) {
    out.clear();
    if (!DimensionsAllowed(pic.width, pic.height) || pic.rgb.size() != static_cast<size_t>(pic.width) * pic.height * 3)
        return EXK_BAD_ARGUMENT;
    // A marker's 16-bit length counts its own two bytes, so its payload is at most 65533 bytes.
    if (exifApp1.size() > 65533) return EXK_BAD_ARGUMENT;
    jpeg_compress_struct cinfo;
    ErrorManager err;
    cinfo.err = &err.base;
    InstallErrors(err);
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        return EXK_NO_MEMORY;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &length);
    cinfo.image_width = pic.width;
    cinfo.image_height = pic.height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // Without a JFIF header no APP0 segment is written, so the APP1 marker written below follows
    // SOI directly.
    cinfo.write_JFIF_header = FALSE;
    // The other components keep factor 1 from jpeg_set_defaults, so 2x1 here stores chroma at half
    // width and full height.
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&cinfo, TRUE);
    // libjpeg accepts extra markers only between jpeg_start_compress and the first scanline.
    if (!exifApp1.empty())
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exifApp1.data(), static_cast<unsigned>(exifApp1.size()));
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row[1] = {const_cast<uint8_t*>(&pic.rgb[static_cast<size_t>(cinfo.next_scanline) * pic.width * 3])};
        jpeg_write_scanlines(&cinfo, row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    uint16_t status = EXK_OK;
    try {
        out.assign(buffer, buffer + length);
    } catch (const std::bad_alloc&) {
        status = EXK_NO_MEMORY;
    }
    std::free(buffer);
    return status;
}

size_t JpegContentSize(const uint8_t* data, size_t size) {
    // Trailing zero bytes are skipped: for data ending FF D9 00 00 the result is size minus 2. If
    // no EOI marker comes before the zeros, the full size is kept.
    size_t end = size;
    while (end > 0 && data[end - 1] == 0) --end;
    if (end >= 4 && data[end - 2] == 0xFF && data[end - 1] == 0xD9) return end;
    return size;
}

}  // namespace zq::imaging
