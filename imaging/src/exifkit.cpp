/*
 * Implements the C entry points that check, convert, store and build files for the camera
 * families, on top of content analysis, the codecs and the Exif helpers. Callers pass memory as
 * ZqMem blocks: BlockView locks one for a single call, and results go back as new blocks made by
 * HandOut, in some calls padded to whole kilobytes. Most entry points first clear their outputs,
 * run Analyse and branch on the detected Content, and catch std::bad_alloc to return a status code
 * instead. Families 3, 4, 5 and 7 recur throughout, with FamilyBox and ThumbnailSize giving each
 * one its sizes, and ExkProcAddress exposes some of the functions by ordinal.
 */
#include "exifkit.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <new>

#include "common.h"
#include "content.h"
#include "file_io.h"
#include "platform/ordinals.h"

using namespace zq::imaging;

namespace {

// A caller's block, locked for the length of one call.
class BlockView {
public:
    // Locks only when the block exists, is non-empty and holds at least size bytes; otherwise ok()
    // stays false and the destructor unlocks nothing. size_ is the caller's length, which may be
    // shorter than the block.
    BlockView(ZqMem block, size_t size) : block_(block) {
        size_t have = ZqMemSize(block);
        if (!block || have == 0 || size == 0 || size > have) return;
        data_ = static_cast<const uint8_t*>(ZqMemLock(block));
        if (data_) size_ = size;
    }
    ~BlockView() {
        if (data_) ZqMemUnlock(block_);
    }
    // Copying is deleted so that exactly one destructor unlocks each lock.
    BlockView(const BlockView&) = delete;
    BlockView& operator=(const BlockView&) = delete;
    bool ok() const { return data_ != nullptr; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    ZqMem block_;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// A zero width or height never fits, whatever the box.
bool Fits(uint32_t width, uint32_t height, uint32_t maxWidth, uint32_t maxHeight) {
    return width > 0 && height > 0 && width <= maxWidth && height <= maxHeight;
}

// Baseline here means YCbCr, sequential and Huffman-coded; progressive and arithmetic JPEGs fail
// it.
bool IsBaseline(const JpegInfo& jpeg) { return jpeg.ycc && !jpeg.progressive && !jpeg.arithmetic; }

// Family 4 gets 80x60, families 5 and 7 get 160x120, and any other family gets 0x0, which callers
// read as "no thumbnail".
void ThumbnailSize(uint16_t family, uint32_t& width, uint32_t& height) {
    width = family == 4 ? 80 : family == 5 || family == 7 ? 160 : 0;
    height = family == 4 ? 60 : family == 5 || family == 7 ? 120 : 0;
}

// Copies as many bytes as the allocated picture holds, so the caller's buffer must be at least
// that long.
bool PictureFromRgb(const uint8_t* rgb, uint32_t width, uint32_t height, Picture& pic) {
    if (!rgb || !AllocatePicture(pic, width, height)) return false;
    std::memcpy(pic.rgb.data(), rgb, pic.rgb.size());
    return true;
}

// The family's thumbnail of a picture: fitted, centred on black, JPEG.
uint16_t MakeThumbnailJpeg(const Picture& pic, uint32_t width, uint32_t height, Bytes& out) {
    Picture fitted, boxed;
    if (!FitPicture(pic, width, height, fitted) || !Letterbox(fitted, width, height, boxed)) return EXK_NO_MEMORY;
    return JpegEncode(boxed, 75, {}, out);
}

// With pad the block size rounds up to a multiple of 1024 (1500 becomes 2048) and *size reports
// the padded size; otherwise *size is the byte count. Only bytes.size() bytes are copied, and no
// fill is written to the padded tail. An empty result, or one over kMaxFileBytes after padding,
// gives EXK_TOO_LARGE.
uint16_t HandOut(const Bytes& bytes, ZqMem* block, uint32_t* size, bool pad) {
    size_t total = bytes.size();
    if (pad) total = (total + 1023) / 1024 * 1024;
    if (total == 0 || total > kMaxFileBytes) return EXK_TOO_LARGE;
    ZqMem b = ZqMemAlloc(total);
    if (!b) return EXK_NO_MEMORY;
    std::memcpy(ZqMemLock(b), bytes.data(), bytes.size());
    ZqMemUnlock(b);
    *block = b;
    if (size) *size = static_cast<uint32_t>(pad ? total : bytes.size());
    return EXK_OK;
}

// Local time in Exif form "YYYY:MM:DD HH:MM:SS", 19 characters plus NUL, well inside the 32-byte
// buffer; localtime_r avoids the shared static buffer that localtime uses.
std::string NowText() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local);
    return text;
}

// Rejects null, empty, any name containing '/', and "." or "..", so the name cannot leave the
// folder it is joined to.
bool PlainName(const char* name) {
    if (!name || !*name) return false;
    std::string s(name);
    return s.find('/') == std::string::npos && s != "." && s != "..";
}

std::string Upper(std::string s) {
    // The cast to unsigned char keeps toupper defined for bytes above 127.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// What a given camera model stores; type is the detected file type.
uint16_t CheckContent(const uint8_t* data, size_t size, uint16_t model, uint16_t& type, ExkLoadInfo& load) {
    // Size and dimensions are filled in even when the content is refused below.
    ContentInfo info = Analyse(data, size);
    load.contentSize = static_cast<uint32_t>(info.contentSize);
    load.width = info.width;
    load.height = info.height;
    uint32_t boxWidth, boxHeight;
    FamilyBox(model, boxWidth, boxHeight);
    bool takesSound = model == 4 || model == 7;
    // Model 4 takes only family-4 sounds, model 7 takes any recognised family (non-zero), and
    // models 3 and 5 take none.
    auto soundTaken = [&](uint16_t family) { return (model == 4 && family == 4) || (model == 7 && family != 0); };
    switch (info.content) {
    case Content::Unknown:
    case Content::Png:
    case Content::Bmp:
        // Unknown content reports EXK_UNKNOWN_FORMAT; PNG and BMP are recognised but never
        // loadable, so they report EXK_NOT_TAKEN.
        return info.content == Content::Unknown ? EXK_UNKNOWN_FORMAT : EXK_NOT_TAKEN;
    case Content::Damaged:
        return EXK_DAMAGED;
    case Content::Jpeg: {
        // Format is checked before size, so an oversized progressive JPEG reports EXK_NOT_TAKEN
        // rather than EXK_TOO_LARGE.
        if (!IsBaseline(info.jpeg)) return EXK_NOT_TAKEN;
        if (!Fits(info.width, info.height, boxWidth, boxHeight)) return EXK_TOO_LARGE;
        // The whole picture must decode: a truncated one is refused here
        // rather than shown half grey on the camera.
        Picture check;
        uint16_t status = JpegDecode(data, size, check, 8, 0, 0, true);
        if (status != EXK_OK) return status;
        type = EXK_TYPE_JPEG;
        return EXK_OK;
    }
    case Content::Tiff: {
        if (!info.tiff.plainRgb) return EXK_NOT_TAKEN;
        if (!Fits(info.width, info.height, boxWidth, boxHeight)) return EXK_TOO_LARGE;
        Picture check;
        // As with JPEG, a full decode must succeed before the TIFF is accepted.
        uint16_t status = TiffDecode(data, size, check);
        if (status != EXK_OK) return status;
        type = info.tiff.motorola ? EXK_TYPE_TIFF_MOTOROLA : EXK_TYPE_TIFF;
        return EXK_OK;
    }
    case Content::Wav:
        if (!soundTaken(info.wav.family)) return EXK_NOT_TAKEN;
        type = EXK_TYPE_SOUND;
        return EXK_OK;
    case Content::Avi:
        // Movies are taken only by model 7, and only in the family's own movie form.
        if (model != 7 || !info.avi.familyMovie) return EXK_NOT_TAKEN;
        type = EXK_TYPE_MOVIE;
        return EXK_OK;
    case Content::PictureWithSound: {
        // The embedded picture is checked by recursion with the same rules, so it must itself be a
        // baseline JPEG or plain RGB TIFF within the model's box.
        if (!takesSound || !soundTaken(info.wav.family)) return EXK_NOT_TAKEN;
        uint16_t pictureType = 0;
        ExkLoadInfo inner{};
        uint16_t status =
            CheckContent(data + info.pair.pictureOffset, info.pair.pictureLength, model, pictureType, inner);
        if (status != EXK_OK) return status;
        bool jpeg = pictureType == EXK_TYPE_JPEG;
        // A pictureType of 1 in the pair header must go with a JPEG picture and any other value
        // with TIFF; a mismatch counts as damage.
        if ((info.pair.pictureType == 1) != jpeg) return EXK_DAMAGED;
        // Dimensions come from the inner picture, while contentSize stays that of the whole pair.
        load.width = inner.width;
        load.height = inner.height;
        type = jpeg ? EXK_TYPE_JPEG_SOUND : EXK_TYPE_TIFF_SOUND;
        return EXK_OK;
    }
    }
    return EXK_UNKNOWN_FORMAT;
}

// The part of a sound that is its RIFF content.
size_t WavLength(const uint8_t* data, size_t size) {
    WavInfo wav;
    size_t length = 0;
    // When ParseWav fails the whole block is kept, matching StoredLength's rule of never
    // shortening what cannot be parsed.
    return ParseWav(data, size, wav, length) ? length : size;
}

// How many bytes of a received block to keep: the content alone only when
// the content parsed and everything after it is the camera's zero padding;
// otherwise every byte, since a file that cannot be parsed (a damaged RIFF
// header, a size field beyond the data) must never come out shorter.
size_t StoredLength(const ContentInfo& info, const uint8_t* data, size_t size) {
    const bool trimmable = info.content == Content::Jpeg || info.content == Content::Wav ||
                           info.content == Content::Avi || info.content == Content::PictureWithSound;
    if (!trimmable || info.contentSize == 0 || info.contentSize > size) return size;
    for (size_t i = info.contentSize; i < size; ++i)
        if (data[i] != 0) return size;
    return info.contentSize;
}

// Splits on '/' and matches a component that is exactly "..". Example: "a/../b" is true, while
// "a/..b" and "a/.../b" are false.
bool HasDotDotComponent(const std::string& path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

void YuvToRgb(int y, int u, int v, uint8_t* out) {
    // Full-range JFIF (BT.601) conversion; clamp adds 0.5 to round and keeps the result in 0..255.
    // Example: y = u = v = 128 gives grey 128, 128, 128.
    auto clamp = [](double x) { return static_cast<uint8_t>(std::clamp(x + 0.5, 0.0, 255.0)); };
    out[0] = clamp(y + 1.402 * (v - 128));
    out[1] = clamp(y - 0.344136 * (u - 128) - 0.714136 * (v - 128));
    out[2] = clamp(y + 1.772 * (u - 128));
}

// The weights sum to 1, so the largest value is 255 + 0.5, which truncates to 255 without a clamp.
uint8_t RgbToY(const uint8_t* p) { return static_cast<uint8_t>(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2] + 0.5); }
uint8_t RgbToU(const uint8_t* p) {
    // U and V are centred on 128 and clamped because the sums can fall just outside 0..255.
    return static_cast<uint8_t>(std::clamp(128 - 0.168736 * p[0] - 0.331264 * p[1] + 0.5 * p[2] + 0.5, 0.0, 255.0));
}
uint8_t RgbToV(const uint8_t* p) {
    return static_cast<uint8_t>(std::clamp(128 + 0.5 * p[0] - 0.418688 * p[1] - 0.081312 * p[2] + 0.5, 0.0, 255.0));
}

}  // namespace

extern "C" {

// modelType must be 3, 4, 5 or 7 and detectedType must be given; info is optional. Both outputs
// are cleared first, so every failure leaves them zeroed, and info gets the sizes together with
// fileType only on success.
uint16_t CheckXIFLoadableMem(ZqMem data, uint32_t size, uint16_t modelType, ExkLoadInfo* info,
                             uint16_t* detectedType) {
    if (detectedType) *detectedType = 0;
    if (info) *info = ExkLoadInfo{};
    if (!detectedType || (modelType != 3 && modelType != 4 && modelType != 5 && modelType != 7))
        return EXK_BAD_ARGUMENT;
    BlockView view(data, size);
    if (!view.ok()) return EXK_BAD_ARGUMENT;
    uint16_t type = 0;
    ExkLoadInfo load{};
    uint16_t status;
    try {
        status = CheckContent(view.data(), view.size(), modelType, type, load);
    } catch (const std::bad_alloc&) {
        status = EXK_NO_MEMORY;
    }
    if (status != EXK_OK) return status;
    *detectedType = type;
    load.fileType = type;
    if (info) *info = load;
    return EXK_OK;
}

// All three outputs are required and are cleared first. For modelVariant 0x30 and a plain JPEG,
// the thumbnail is stripped and *value gets the bytes saved (50000 bytes down to 42000 gives
// 8000); anything else is copied up to its content size. The result is padded to whole kilobytes.
uint16_t ModifyXIFMem(uint16_t modelVariant, ZqMem data, uint32_t size, uint32_t* value, ZqMem* newData,
                      uint32_t* newSize) {
    if (value) *value = 0;
    if (newData) *newData = nullptr;
    if (newSize) *newSize = 0;
    if (!value || !newData || !newSize) return EXK_BAD_ARGUMENT;
    BlockView view(data, size);
    if (!view.ok()) return EXK_BAD_ARGUMENT;
    try {
        ContentInfo info = Analyse(view.data(), view.size());
        Bytes out;
        if (modelVariant == 0x30 && info.content == Content::Jpeg) {
            uint16_t status = RewriteJpegExif(view.data(), info.contentSize, true, nullptr, out);
            if (status != EXK_OK) return status;
            *value = out.size() < info.contentSize ? static_cast<uint32_t>(info.contentSize - out.size()) : 0;
        } else {
            // Only the analysed content is copied. When contentSize is 0 the padded total is 0 as
            // well, and HandOut answers EXK_TOO_LARGE.
            out.assign(view.data(), view.data() + info.contentSize);
        }
        return HandOut(out, newData, newSize, true);
    } catch (const std::bad_alloc&) {
        return EXK_NO_MEMORY;
    }
}

// Only families 4, 5 and 7 have thumbnails. A JPEG thumbnail up to 640x480 is accepted from any of
// them, while the raw format starting "ZQT4" is read only for family 4.
uint16_t ExkThumbnailToDib(uint16_t family, ZqMem thumbnail, ZqMem* dib) {
    if (dib) *dib = nullptr;
    if (!dib || (family != 4 && family != 5 && family != 7)) return EXK_BAD_ARGUMENT;
    BlockView view(thumbnail, ZqMemSize(thumbnail));
    if (!view.ok()) return EXK_BAD_ARGUMENT;
    const uint8_t* p = view.data();
    size_t n = view.size();
    try {
        Picture pic;
        if (n >= 2 && p[0] == 0xFF && p[1] == 0xD8) {
            JpegInfo jpeg;
            uint16_t status = JpegProbe(p, n, jpeg);
            if (status != EXK_OK) return status;
            if (!Fits(jpeg.width, jpeg.height, 640, 480)) return EXK_TOO_LARGE;
            status = JpegDecode(p, n, pic, 1, 0, 0, true);
            if (status != EXK_OK) return status;
        } else if (family == 4 && StartsWith(p, n, "ZQT4", 4)) {
            // The raw layout is a 16-byte header with little-endian width at 4 and height at 6, a
            // 1 at byte 8, then 2 bytes per pixel.
            if (n < 16) return EXK_DAMAGED;
            uint32_t width = Le16(p + 4), height = Le16(p + 6);
            // Width must be even, because pixels are stored in pairs that share chroma and a pair
            // must not span two rows.
            if (p[8] != 1 || width == 0 || height == 0 || (width & 1) || width > 320 || height > 240)
                return EXK_DAMAGED;
            // Example: 80x60 needs 16 + 80 * 60 * 2 = 9616 bytes.
            if (n < 16 + static_cast<size_t>(width) * height * 2) return EXK_DAMAGED;
            if (!AllocatePicture(pic, width, height)) return EXK_NO_MEMORY;
            const uint8_t* src = p + 16;
            // Each 4-byte group is U, Y0, V, Y1 and fills two adjacent pixels with the shared U
            // and V.
            for (size_t i = 0; i < static_cast<size_t>(width) * height; i += 2, src += 4) {
                YuvToRgb(src[1], src[0], src[2], &pic.rgb[i * 3]);
                YuvToRgb(src[3], src[0], src[2], &pic.rgb[i * 3 + 3]);
            }
        } else {
            return EXK_UNKNOWN_FORMAT;
        }
        return PictureToDib(pic, dib);
    } catch (const std::bad_alloc&) {
        return EXK_NO_MEMORY;
    }
}

// Stores a JPEG, a TIFF, or a picture-with-sound pair under the next free ZQIM number in folder.
// The picture and its sound share the number, and both names are copied out with a 260-byte bound,
// so the caller's buffers must hold that many. CheckFolder runs before any content is read.
uint16_t ExkStoreInFolder(ZqMem data, uint32_t size, const char* folder, char* storedName, char* soundName) {
    if (storedName) storedName[0] = '\0';
    if (soundName) soundName[0] = '\0';
    if (!folder || !*folder) return EXK_STORE_BAD_ARGUMENT;
    BlockView view(data, size);
    if (!view.ok()) return EXK_STORE_BAD_ARGUMENT;
    uint16_t status = CheckFolder(folder);
    if (status != EXK_STORE_OK) return status;
    try {
        const uint8_t* p = view.data();
        ContentInfo info = Analyse(p, view.size());
        const uint8_t* picture = p;
        // Trailing zero padding is dropped only under StoredLength's rules.
        size_t pictureSize = StoredLength(info, p, view.size());
        const uint8_t* sound = nullptr;
        size_t soundSize = 0;
        bool jpeg = info.content == Content::Jpeg;
        if (info.content == Content::PictureWithSound) {
            picture = p + info.pair.pictureOffset;
            ContentInfo inner = Analyse(picture, info.pair.pictureLength);
            jpeg = inner.content == Content::Jpeg;
            // The inner picture's detected type must agree with the pair header, or nothing is
            // stored.
            if (inner.content != (info.pair.pictureType == 1 ? Content::Jpeg : Content::Tiff))
                return EXK_STORE_NOT_STORED;
            pictureSize = StoredLength(inner, picture, info.pair.pictureLength);
            sound = p + info.pair.soundOffset;
            soundSize = WavLength(sound, info.pair.soundLength);
        } else if (info.content != Content::Jpeg && info.content != Content::Tiff) {
            return EXK_STORE_NOT_STORED;
        }
        const char* extension = jpeg ? "JPG" : "TIF";
        // Names run ZQIM0001 to ZQIM9999. A number is skipped when either its picture or, for a
        // pair, its sound name already exists.
        for (unsigned n = 1; n <= 9999; ++n) {
            char name[32], soundFile[32];
            std::snprintf(name, sizeof name, "ZQIM%04u.%s", n, extension);
            std::snprintf(soundFile, sizeof soundFile, "ZQIM%04u.WAV", n);
            if (NameExists(folder, name) || (sound && NameExists(folder, soundFile))) continue;
            std::vector<StorePart> parts;
            Bytes tagged;
            // A JPEG in a pair gets its RelatedSoundFile tag rewritten to the chosen sound name,
            // whereas a TIFF is stored as received.
            if (sound && jpeg) {
                std::string related = soundFile;
                status = RewriteJpegExif(picture, pictureSize, false, &related, tagged);
                // Any rewrite failure is reported as EXK_STORE_NO_SPACE.
                if (status != EXK_OK) return EXK_STORE_NO_SPACE;
                parts.push_back({name, tagged.data(), tagged.size()});
            } else {
                parts.push_back({name, picture, pictureSize});
            }
            if (sound) parts.push_back({soundFile, sound, soundSize});
            bool taken = false;
            status = CommitParts(folder, parts, taken);
            // When CommitParts reports the name taken, the next number is tried; any other outcome
            // is returned as it is.
            if (taken) continue;
            if (status == EXK_STORE_OK) {
                CopyText(storedName, 260, name);
                if (sound) CopyText(soundName, 260, soundFile);
            }
            return status;
        }
        return EXK_STORE_NAMES_EXHAUSTED;
    } catch (const std::bad_alloc&) {
        return EXK_STORE_NO_SPACE;
    }
}

// Stores the block under path, keeping the trailing-padding rule of StoredLength. Only the first
// free name is used: the original, then stem-1 up to stem-9999.
uint16_t ExkStoreAsPath(ZqMem data, uint32_t size, const char* path) {
    if (!path || !*path) return EXK_STORE_BAD_ARGUMENT;
    BlockView view(data, size);
    if (!view.ok()) return EXK_STORE_BAD_ARGUMENT;
    std::string full(path);
    std::string name = NameOf(full);
    // Any ".." component anywhere in the path is refused, not just in the name.
    if (name.empty() || name == "." || HasDotDotComponent(full)) return EXK_STORE_PATH_REFUSED;
    std::string folder = FolderOf(full);
    uint16_t status = CheckFolder(folder);
    if (status != EXK_STORE_OK) return status;
    try {
        ContentInfo info = Analyse(view.data(), view.size());
        size_t length = StoredLength(info, view.data(), view.size());
        size_t dot = name.find_last_of('.');
        // Example: "photo.jpg" gives stem "photo" and extension ".jpg", so candidates run
        // photo-1.jpg, photo-2.jpg and so on. A leading dot, as in ".hidden", counts as no
        // extension, giving ".hidden-1".
        std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
        std::string extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
        for (unsigned n = 0; n <= 9999; ++n) {
            std::string candidate = n == 0 ? name : stem + "-" + std::to_string(n) + extension;
            if (NameExists(folder, candidate)) continue;
            bool taken = false;
            status = CommitParts(folder, {{candidate, view.data(), length}}, taken);
            // A taken name moves on to the next candidate; success or any other failure ends the
            // loop.
            if (!taken) return status;
        }
        return EXK_STORE_NAMES_EXHAUSTED;
    } catch (const std::bad_alloc&) {
        return EXK_STORE_NO_SPACE;
    }
}

// Classifies a file into *format and *variant, with *extra set only for JPEGs without Exif. A file
// too large to read is reported as EXK_UNUSABLE rather than EXK_TOO_LARGE.
uint16_t ExkIdentifyFile(const char* path, uint16_t* format, uint32_t* extra, uint16_t* variant) {
    if (format) *format = 0;
    if (extra) *extra = 0;
    if (variant) *variant = 0;
    if (!path || !*path || !format || !extra || !variant) return EXK_BAD_ARGUMENT;
    try {
        Bytes file;
        uint16_t status = ReadWholeFile(path, file);
        if (status == EXK_TOO_LARGE) return EXK_UNUSABLE;
        if (status != EXK_OK) return status;
        ContentInfo info = Analyse(file.data(), file.size());
        auto answer = [&](uint16_t f, uint16_t v) {
            *format = f;
            *variant = v;
            return EXK_OK;
        };
        switch (info.content) {
        case Content::Unknown:
            return EXK_UNKNOWN_FORMAT;
        case Content::Damaged:
            return EXK_DAMAGED;
        case Content::Jpeg: {
            // JPEG decodes at 1/8 scale when needed, so only an eighth of the
            // picture has to stay within the library's limits.
            if (!DimensionsAllowed((info.width + 7) / 8, (info.height + 7) / 8)) return EXK_UNUSABLE;
            bool baseline = IsBaseline(info.jpeg);
            // A JPEG without Exif returns EXK_PLAIN_JPEG, not EXK_OK, with format 1 and variant 1
            // still set.
            if (!info.exif.present) {
                *format = 1;
                *variant = 1;
                // The first matching reason wins: a progressive or arithmetic JPEG gets 0x400 even
                // if it is also oversized.
                if (info.jpeg.progressive || info.jpeg.arithmetic) *extra = 0x400;
                else if (!info.jpeg.ycc) *extra = 0x500;
                else if (!Fits(info.width, info.height, 1280, 960)) *extra = 0x600;
                return EXK_PLAIN_JPEG;
            }
            // A recognised family uses its own box, and any other Exif JPEG uses 1280x960.
            uint32_t boxWidth = 1280, boxHeight = 960;
            if (info.family) FamilyBox(info.family, boxWidth, boxHeight);
            // A non-baseline or oversized picture, or an Orientation value other than 1, turns the
            // answer into format 8.
            if (!baseline || !Fits(info.width, info.height, boxWidth, boxHeight) || info.exif.orientation != 1)
                return answer(8, 1);
            // Fitting Exif JPEGs report their family, or 256 when the make and model are not
            // recognised.
            return answer(info.family ? info.family : 256, 1);
        }
        case Content::Tiff:
            return DimensionsAllowed(info.width, info.height) ? answer(10, 1) : EXK_UNUSABLE;
        case Content::Png:
            return info.status == EXK_OK ? answer(11, 1) : EXK_UNUSABLE;
        case Content::Bmp:
            return info.status == EXK_OK ? answer(12, 1) : EXK_UNUSABLE;
        case Content::Wav:
            return info.wav.family ? answer(info.wav.family, 3) : EXK_UNUSABLE;
        case Content::Avi:
            return info.avi.familyMovie ? answer(7, 6) : EXK_UNUSABLE;
        case Content::PictureWithSound:
            // A pair reports 7 when its sound is family 7 and 4 otherwise, with variant 2.
            return answer(info.wav.family == 7 ? 7 : 4, 2);
        }
        return EXK_UNKNOWN_FORMAT;
    } catch (const std::bad_alloc&) {
        return EXK_NO_MEMORY;
    }
}

// Looks for the picture's sound first in its RelatedSoundFile tag (JPEG or TIFF), then as a file
// with the same stem and a .WAV extension in the picture's folder, compared case-insensitively.
// *name must hold 260 bytes.
uint16_t ExkGetSoundFileName(const char* picturePath, char* name) {
    if (name) name[0] = '\0';
    if (!picturePath || !*picturePath || !name) return EXK_BAD_ARGUMENT;
    try {
        Bytes file;
        uint16_t status = ReadWholeFile(picturePath, file);
        if (status != EXK_OK) return status;
        ContentInfo info = Analyse(file.data(), file.size());
        std::string tag;
        if (info.content == Content::Jpeg) tag = info.exif.relatedSound;
        else if (info.content == Content::Tiff) tag = info.tiff.relatedSound;
        else return EXK_NO_SOUND;
        // The tag comes from the file: only a plain name is ever handed on.
        if (!tag.empty() && tag[0] != ' ' && PlainName(tag.c_str())) {
            CopyText(name, 260, tag);
            return EXK_OK;
        }
        std::string path(picturePath);
        std::string pictureName = NameOf(path);
        size_t dot = pictureName.find_last_of('.');
        // Example: "pics/zqim0003.jpg" looks for "ZQIM0003.WAV", which also matches a file named
        // "zqim0003.wav".
        std::string wanted = Upper(dot == std::string::npos ? pictureName : pictureName.substr(0, dot)) + ".WAV";
        std::error_code ec;
        // The error_code overloads end the loop on an unreadable folder instead of throwing, which
        // leaves EXK_NO_SOUND.
        for (std::filesystem::directory_iterator it(FolderOf(path), ec), end; !ec && it != end; it.increment(ec)) {
            std::string candidate = it->path().filename().string();
            if (Upper(candidate) == wanted && candidate[0] != ' ' && it->is_regular_file(ec)) {
                CopyText(name, 260, candidate);
                return EXK_OK;
            }
        }
        return EXK_NO_SOUND;
    } catch (const std::exception&) {
        return EXK_NO_MEMORY;
    }
}

// The record is zeroed first, so on any failure its block pointers are null. On success the caller
// receives an image block and, when the JPEG had an Exif thumbnail, a thumbnail block.
uint16_t ExkReadImageFile(const char* path, ExkImageRecord* record, uint16_t* format, const ExkReadOptions* options,
                          uint32_t reserved) {
    if (record) std::memset(record, 0, sizeof *record);
    if (format) *format = 0;
    if (!path || !*path || !record || !format || reserved != 0) return EXK_BAD_ARGUMENT;
    // Options are optional, but when given only 8 bits for image and thumbnail are accepted.
    if (options && (options->imageBits != 8 || options->thumbnailBits != 8)) return EXK_BAD_ARGUMENT;
    try {
        Bytes file;
        uint16_t status = ReadWholeFile(path, file);
        if (status != EXK_OK) return status;
        ContentInfo info = Analyse(file.data(), file.size());
        uint16_t number = 0;
        std::string text;
        switch (info.content) {
        case Content::Jpeg:
            // A JPEG without Exif is 1; with Exif it reports its family, or 2 when the family is
            // unknown.
            number = !info.exif.present ? 1 : info.family ? info.family : 2;
            text = info.exif.description;
            // Bytes after the JPEG's content are dropped from the returned image.
            file.resize(info.contentSize);
            break;
        case Content::Tiff:
            number = 10;
            text = info.tiff.description;
            break;
        case Content::Png:
            number = 11;
            break;
        case Content::Bmp:
            if (info.status != EXK_OK) return info.status;
            number = 12;
            break;
        case Content::Damaged:
            return EXK_DAMAGED;
        default:
            return EXK_UNKNOWN_FORMAT;
        }
        // If the thumbnail block cannot be made the image block is freed, so a failure hands the
        // caller nothing to free.
        ZqMem image = BytesToBlock(file);
        if (!image) return EXK_NO_MEMORY;
        ZqMem thumbnail = nullptr;
        if (!info.exif.thumbnail.empty()) {
            thumbnail = BytesToBlock(info.exif.thumbnail);
            if (!thumbnail) {
                ZqMemFree(image);
                return EXK_NO_MEMORY;
            }
        }
        record->image = image;
        record->thumbnail = thumbnail;
        if (!text.empty()) {
            // At most 20 bytes are copied into the zeroed field, the same cut BuildExifApp1
            // applies to descriptions.
            std::memcpy(record->text, text.data(), std::min<size_t>(20, text.size()));
            record->hasText = 1;
        }
        record->width = info.width;
        record->height = info.height;
        *format = number;
        return EXK_OK;
    } catch (const std::bad_alloc&) {
        return EXK_NO_MEMORY;
    }
}

// Dispatches on the leading signature: JPEG SOI, either TIFF byte order, PNG, or BMP. Anything
// else is EXK_UNKNOWN_FORMAT.
uint16_t ExkDecodeImage(ZqMem image, ZqMem* decoded) {
    if (decoded) *decoded = nullptr;
    if (!decoded) return EXK_BAD_ARGUMENT;
    BlockView view(image, ZqMemSize(image));
    if (!view.ok()) return EXK_BAD_ARGUMENT;
    try {
        const uint8_t* p = view.data();
        size_t n = view.size();
        Picture pic;
        uint16_t status;
        if (n >= 2 && p[0] == 0xFF && p[1] == 0xD8) {
            status = JpegDecode(p, n, pic, 0, 1280, 960, true);
            // Phones store portrait pictures lying on their side with an
            // Orientation tag; the camera shows pixels as they are.
            ExifFacts exif;
            // The Exif block is read again from the same bytes only after a good decode, and any
            // Orientation other than 1 is applied through OrientPicture.
            if (status == EXK_OK && ExifFromJpeg(p, n, exif) && exif.orientation != 1) {
                Picture upright;
                if (!OrientPicture(pic, exif.orientation, upright)) return EXK_NO_MEMORY;
                pic = std::move(upright);
            }
        } else if (StartsWith(p, n, "II*\0", 4) || StartsWith(p, n, "MM\0*", 4)) {
            status = TiffDecode(p, n, pic);
        } else if (StartsWith(p, n, "\x89PNG", 4)) {
            status = PngDecode(p, n, pic);
        } else if (StartsWith(p, n, "BM", 2)) {
            status = BmpDecode(p, n, pic);
        } else {
            status = EXK_UNKNOWN_FORMAT;
        }
        if (status != EXK_OK) return status;
        return PictureToDib(pic, decoded);
    } catch (const std::bad_alloc&) {
        return EXK_NO_MEMORY;
    }
}

// sizeClass picks a box from kBoxes: 1 gives 640x480, 2 gives 1280x960, 3 gives 160x120, 4 gives
// 80x60 and 5 gives 1024x768.
uint16_t ExkScaleImage(ZqMem dib, uint16_t sizeClass, ZqMem* scaled) {
    if (scaled) *scaled = nullptr;
    static const uint32_t kBoxes[][2] = {{640, 480}, {1280, 960}, {160, 120}, {80, 60}, {1024, 768}};
    if (!scaled || sizeClass < 1 || sizeClass > 5) return EXK_BAD_ARGUMENT;
    try {
        Picture in, out;
        uint16_t status = DibToPicture(dib, in);
        if (status != EXK_OK) return status;
        if (!FitPicture(in, kBoxes[sizeClass - 1][0], kBoxes[sizeClass - 1][1], out)) return EXK_NO_MEMORY;
        return PictureToDib(out, scaled);
    } catch (const std::bad_alloc&) {
        return EXK_NO_MEMORY;
    }
}

// Writes a family JPEG: the picture is fitted to the family box, dated now, and given the record's
// text and a thumbnail when the family has one. The file is replaced only after encoding succeeds.
uint16_t ExkWriteImageFile(const char* path, uint16_t targetFormat, const ExkImageRecord* record,
                           const ExkWriterOptions* options, uint32_t reserved) {
    if (!path || !*path || !record || reserved != 0) return EXK_BAD_ARGUMENT;
    if (targetFormat != 3 && targetFormat != 4 && targetFormat != 5 && targetFormat != 7) return EXK_BAD_ARGUMENT;
    try {
        Picture source, pic;
        uint16_t status = DibToPicture(record->image, source);
        if (status != EXK_OK) return status;
        uint32_t boxWidth, boxHeight;
        FamilyBox(targetFormat, boxWidth, boxHeight);
        if (!FitPicture(source, boxWidth, boxHeight, pic)) return EXK_NO_MEMORY;
        ExifSpec spec;
        spec.family = targetFormat;
        spec.width = pic.width;
        spec.height = pic.height;
        spec.dateTime = NowText();
        // strnlen bounded by the field size, because the text may fill the field with no NUL.
        if (record->hasText) spec.description.assign(record->text, strnlen(record->text, sizeof record->text));
        uint32_t thumbWidth, thumbHeight;
        ThumbnailSize(targetFormat, thumbWidth, thumbHeight);
        if (thumbWidth) {
            Bytes given;
            JpegInfo jpeg;
            // The caller's thumbnail is reused only if it is a baseline JPEG of exactly the
            // family's thumbnail size; otherwise a new one is made from the fitted picture.
            if (record->thumbnail && BlockToBytes(record->thumbnail, ZqMemSize(record->thumbnail), given) &&
                JpegProbe(given.data(), given.size(), jpeg) == EXK_OK && jpeg.width == thumbWidth &&
                jpeg.height == thumbHeight && IsBaseline(jpeg)) {
                spec.thumbnail = std::move(given);
            } else {
                status = MakeThumbnailJpeg(pic, thumbWidth, thumbHeight, spec.thumbnail);
                if (status != EXK_OK) return status;
            }
        }
        Bytes app1, out;
        status = BuildExifApp1(spec, app1);
        if (status != EXK_OK) return status;
        // maxKilobytes of 0, or no options, means no size limit.
        uint32_t limit = options ? options->maxKilobytes * 1024u : 0;
        int step = options && options->qualityStep ? options->qualityStep : 10;
        // Quality starts at 90 and drops by step until the file fits or the next step would go
        // below 30. Example with step 10: 90, 80, ..., 30 at the lowest. With step 25: 90, 65, 40,
        // and it stops at 40.
        for (int quality = 90;; quality -= step) {
            status = JpegEncode(pic, quality, app1, out);
            if (status != EXK_OK) return status;
            if (limit == 0 || out.size() <= limit || quality - step < 30) break;
        }
        return ReplaceFileContents(path, out);
    } catch (const std::bad_alloc&) {
        return EXK_NO_MEMORY;
    }
}

// Reads the named picture and/or sound from folder and returns one padded block. A picture alone,
// a sound alone, or a JPEG or TIFF picture paired with a sound becomes a picture-with-sound block.
uint16_t ExkBuildCameraBlock(const char* folder, const char* pictureName, const char* soundName, ZqMem* block,
                             uint32_t* size) {
    if (block) *block = nullptr;
    if (size) *size = 0;
    if (!folder || !block || !size || (!pictureName && !soundName)) return EXK_BAD_ARGUMENT;
    // Both names must be plain, so they cannot leave folder once joined to it.
    if ((pictureName && !PlainName(pictureName)) || (soundName && !PlainName(soundName))) return EXK_BAD_ARGUMENT;
    std::string base(folder);
    if (!base.empty() && base.back() != '/') base += '/';
    try {
        Bytes picture, sound;
        ContentInfo pictureInfo, soundInfo;
        if (pictureName) {
            uint16_t status = ReadWholeFile(base + pictureName, picture);
            if (status != EXK_OK) return status;
            pictureInfo = Analyse(picture.data(), picture.size());
            if (pictureInfo.content == Content::Damaged) return EXK_DAMAGED;
            if (pictureInfo.content != Content::Jpeg && pictureInfo.content != Content::Tiff &&
                pictureInfo.content != Content::Avi)
                return EXK_UNKNOWN_FORMAT;
            // JPEG and AVI are cut to their analysed content, while TIFF is kept whole.
            if (pictureInfo.content != Content::Tiff) picture.resize(pictureInfo.contentSize);
        }
        if (soundName) {
            uint16_t status = ReadWholeFile(base + soundName, sound);
            if (status != EXK_OK) return status;
            soundInfo = Analyse(sound.data(), sound.size());
            if (soundInfo.content == Content::Damaged) return EXK_DAMAGED;
            if (soundInfo.content != Content::Wav) return EXK_UNKNOWN_FORMAT;
            sound.resize(soundInfo.contentSize);
        }
        if (pictureName && soundName) {
            // A movie cannot be paired with a sound.
            if (pictureInfo.content == Content::Avi) return EXK_BAD_ARGUMENT;
            Bytes pair;
            // Pair type 1 is JPEG and 2 is TIFF, the same convention CheckContent checks.
            uint16_t status = BuildPair(pictureInfo.content == Content::Jpeg ? 1 : 2, picture.data(), picture.size(),
                                        sound.data(), sound.size(), pair);
            if (status != EXK_OK) return status;
            return HandOut(pair, block, size, true);
        }
        return HandOut(pictureName ? picture : sound, block, size, true);
    } catch (const std::bad_alloc&) {
        return EXK_NO_MEMORY;
    }
}

// Maps each listed ordinal to its function. Any other ordinal gives null, so functions missing
// from this table, such as the ExkMake builders, cannot be reached through it.
void* ExkProcAddress(uint32_t ordinal) {
    switch (ordinal) {
    ZQ_ORDINAL_CASE(15, ExkReadImageFile)
    ZQ_ORDINAL_CASE(26, ExkDecodeImage)
    ZQ_ORDINAL_CASE(34, ExkStoreAsPath)
    ZQ_ORDINAL_CASE(35, ExkIdentifyFile)
    ZQ_ORDINAL_CASE(41, ExkStoreInFolder)
    ZQ_ORDINAL_CASE(42, ExkBuildCameraBlock)
    ZQ_ORDINAL_CASE(44, ExkGetSoundFileName)
    ZQ_ORDINAL_CASE(50, ExkThumbnailToDib)
    ZQ_ORDINAL_CASE(55, ExkScaleImage)
    ZQ_ORDINAL_CASE(66, ExkWriteImageFile)
    default: return nullptr;
    }
}

// Builds a JPEG or TIFF file for family 3, 4, 5 or 7 from packed RGB. Missing info fields fall
// back to a fixed date and no text, and the result is not padded.
uint16_t ExkMakeCameraPicture(uint16_t family, uint16_t fileType, const uint8_t* rgb, uint32_t width,
                              uint32_t height, const ExkPictureInfo* info, ZqMem* block, uint32_t* size) {
    if (block) *block = nullptr;
    if (size) *size = 0;
    if (!block || !size || (family != 3 && family != 4 && family != 5 && family != 7) ||
        (fileType != EXK_TYPE_JPEG && fileType != EXK_TYPE_TIFF))
        return EXK_BAD_ARGUMENT;
    try {
        Picture pic;
        if (!PictureFromRgb(rgb, width, height, pic)) return EXK_BAD_ARGUMENT;
        std::string date = info && info->dateTime ? info->dateTime : "2000:01:01 00:00:00";
        std::string description = info && info->description ? std::string(info->description).substr(0, 20) : "";
        Bytes out;
        uint16_t status;
        if (fileType == EXK_TYPE_TIFF) {
            // Indexed by family; the check above limits family to 3, 4, 5 and 7, which are all
            // filled entries.
            static const char* const kModels[] = {"", "", "", "ZM-1", "ZM-2", "ZM-50", "", "ZM-70"};
            status = TiffEncode(pic, "ZQ", kModels[family], date, description, out);
        } else {
            ExifSpec spec;
            spec.family = family;
            spec.width = width;
            spec.height = height;
            spec.dateTime = date;
            spec.description = description;
            if (info && info->relatedSoundFile) spec.relatedSound = info->relatedSoundFile;
            uint32_t thumbWidth, thumbHeight;
            ThumbnailSize(family, thumbWidth, thumbHeight);
            // Family 3 has no thumbnail size, so its JPEG is built without one.
            status = thumbWidth ? MakeThumbnailJpeg(pic, thumbWidth, thumbHeight, spec.thumbnail) : EXK_OK;
            Bytes app1;
            if (status == EXK_OK) status = BuildExifApp1(spec, app1);
            // The main picture is always encoded at quality 90, with no size search as in
            // ExkWriteImageFile.
            if (status == EXK_OK) status = JpegEncode(pic, 90, app1, out);
        }
        if (status != EXK_OK) return status;
        return HandOut(out, block, size, false);
    } catch (const std::bad_alloc&) {
        return EXK_NO_MEMORY;
    }
}

// The WAV is built entirely by MakeWav, and its result is returned unpadded.
uint16_t ExkMakeCameraSound(uint16_t family, uint32_t milliseconds, ZqMem* block, uint32_t* size) {
    if (block) *block = nullptr;
    if (size) *size = 0;
    if (!block || !size) return EXK_BAD_ARGUMENT;
    try {
        Bytes out;
        uint16_t status = MakeWav(family, milliseconds, out);
        return status == EXK_OK ? HandOut(out, block, size, false) : status;
    } catch (const std::bad_alloc&) {
        return EXK_NO_MEMORY;
    }
}

// rgb must hold the picture that PictureFromRgb allocates; MakeAvi builds frames movie frames from
// it.
uint16_t ExkMakeCameraMovie(const uint8_t* rgb, uint32_t width, uint32_t height, uint32_t frames, ZqMem* block,
                            uint32_t* size) {
    if (block) *block = nullptr;
    if (size) *size = 0;
    if (!block || !size) return EXK_BAD_ARGUMENT;
    try {
        Picture pic;
        if (!PictureFromRgb(rgb, width, height, pic)) return EXK_BAD_ARGUMENT;
        Bytes out;
        uint16_t status = MakeAvi(pic, frames, out);
        return status == EXK_OK ? HandOut(out, block, size, false) : status;
    } catch (const std::bad_alloc&) {
        return EXK_NO_MEMORY;
    }
}

// The picture is used at the size the caller gave, while the sound is cut to its analysed content.
// The unpadded pair is handed out.
uint16_t ExkMakePictureWithSound(ZqMem picture, uint32_t pictureSize, ZqMem sound, uint32_t soundSize, ZqMem* block,
                                 uint32_t* size) {
    if (block) *block = nullptr;
    if (size) *size = 0;
    if (!block || !size) return EXK_BAD_ARGUMENT;
    BlockView pictureView(picture, pictureSize), soundView(sound, soundSize);
    if (!pictureView.ok() || !soundView.ok()) return EXK_BAD_ARGUMENT;
    try {
        ContentInfo p = Analyse(pictureView.data(), pictureView.size());
        ContentInfo s = Analyse(soundView.data(), soundView.size());
        if ((p.content != Content::Jpeg && p.content != Content::Tiff) || s.content != Content::Wav)
            return EXK_UNKNOWN_FORMAT;
        Bytes out;
        uint16_t status = BuildPair(p.content == Content::Jpeg ? 1 : 2, pictureView.data(), pictureView.size(),
                                    soundView.data(), s.contentSize, out);
        return status == EXK_OK ? HandOut(out, block, size, false) : status;
    } catch (const std::bad_alloc&) {
        return EXK_NO_MEMORY;
    }
}

// Families 5 and 7 get a JPEG thumbnail. Family 4 gets the raw layout that ExkThumbnailToDib reads
// back: a 16-byte header, then 2 bytes per pixel.
uint16_t ExkMakeThumbnailData(uint16_t family, const uint8_t* rgb, uint32_t width, uint32_t height, ZqMem* block,
                              uint32_t* size) {
    if (block) *block = nullptr;
    if (size) *size = 0;
    if (!block || !size || (family != 4 && family != 5 && family != 7)) return EXK_BAD_ARGUMENT;
    try {
        Picture pic;
        if (!PictureFromRgb(rgb, width, height, pic)) return EXK_BAD_ARGUMENT;
        uint32_t thumbWidth, thumbHeight;
        ThumbnailSize(family, thumbWidth, thumbHeight);
        Bytes out;
        if (family != 4) {
            uint16_t status = MakeThumbnailJpeg(pic, thumbWidth, thumbHeight, out);
            if (status != EXK_OK) return status;
            return HandOut(out, block, size, false);
        }
        Picture fitted, boxed;
        if (!FitPicture(pic, thumbWidth, thumbHeight, fitted) || !Letterbox(fitted, thumbWidth, thumbHeight, boxed))
            return EXK_NO_MEMORY;
        out.assign(16, 0);
        std::memcpy(out.data(), "ZQT4", 4);
        SetLe16(&out[4], static_cast<uint16_t>(thumbWidth));
        SetLe16(&out[6], static_cast<uint16_t>(thumbHeight));
        out[8] = 1;
        // 80x60 is even in width, so pairs never span a row: 4800 pixels give 2400 groups and 16 +
        // 9600 bytes in all.
        for (size_t i = 0; i < static_cast<size_t>(thumbWidth) * thumbHeight; i += 2) {
            const uint8_t* a = &boxed.rgb[i * 3];
            const uint8_t* b = a + 3;
            // Chroma comes from the pair's rounded mean, (a + b + 1) / 2; for example 10 and 11
            // give 11. Each pixel keeps its own Y.
            uint8_t mean[3] = {static_cast<uint8_t>((a[0] + b[0] + 1) / 2), static_cast<uint8_t>((a[1] + b[1] + 1) / 2),
                               static_cast<uint8_t>((a[2] + b[2] + 1) / 2)};
            out.push_back(RgbToU(mean));
            out.push_back(RgbToY(a));
            out.push_back(RgbToV(mean));
            out.push_back(RgbToY(b));
        }
        return HandOut(out, block, size, false);
    } catch (const std::bad_alloc&) {
        return EXK_NO_MEMORY;
    }
}

// *size is the content length inside *block. The block grows to the next multiple of 1024 (3000
// becomes 3072), and the new tail is zeroed to match the camera's padding. *block and *size change
// only on success.
uint16_t ExkPadForCamera(ZqMem* block, uint32_t* size) {
    if (!block || !size || *size == 0 || *size > ZqMemSize(*block)) return EXK_BAD_ARGUMENT;
    size_t padded = (static_cast<size_t>(*size) + 1023) / 1024 * 1024;
    if (padded > UINT32_MAX) return EXK_TOO_LARGE;
    ZqMem resized = ZqMemReAlloc(*block, padded);
    if (!resized) return EXK_NO_MEMORY;
    auto* p = static_cast<uint8_t*>(ZqMemLock(resized));
    std::memset(p + *size, 0, padded - *size);
    ZqMemUnlock(resized);
    *block = resized;
    *size = static_cast<uint32_t>(padded);
    return EXK_OK;
}

}  // extern "C"
