/*
 * Byte buffers are classified by their leading signature as JPEG, TIFF, PNG, BMP, RIFF WAVE, RIFF
 * AVI or a picture-with-sound container beginning "ZQKA". The matching parser fills a ContentInfo
 * with status, dimensions, family and the length of the actual content. The RIFF parsers share a
 * chunk walk that bounds every chunk by the declared RIFF end. The writers mirror the readers:
 * BuildPair produces the layout ParsePair accepts, MakeWav writes the two sound formats that
 * ParseWav assigns families 4 and 7, and MakeAvi writes a clip that passes ParseAvi's family-movie
 * test.
 */
#include "content.h"

#include <cmath>
#include <functional>
#include <new>

namespace zq::imaging {

// Families 5 and 7 get 1280 x 960; every other value, unknown ones included, gets 640 x 480.
void FamilyBox(uint16_t family, uint32_t& width, uint32_t& height) {
    if (family == 5 || family == 7) {
        width = 1280;
        height = 960;
    } else {
        width = 640;
        height = 480;
    }
}

bool ParseWav(const uint8_t* data, size_t size, WavInfo& info, size_t& contentSize) {
    info = WavInfo{};
    contentSize = 0;
    if (!StartsWith(data, size, "RIFF", 4) || size < 12 || std::memcmp(data + 8, "WAVE", 4) != 0) return false;
    // The RIFF size counts the bytes after the first 8, so end lies just past the RIFF data and
    // any trailing bytes stay out of contentSize.
    uint64_t end = static_cast<uint64_t>(Le32(data + 4)) + 8;
    if (end > size || end < 12) return false;
    bool haveFormat = false, haveData = false;
    // Each chunk is an 8-byte id and length, then the body, then a pad byte after an odd length: a
    // 5-byte chunk at 12 puts the next chunk at 12 + 8 + 5 + 1 = 26.
    for (uint64_t pos = 12; pos + 8 <= end;) {
        uint32_t length = Le32(data + pos + 4);
        if (pos + 8 + length > end) return false;
        const uint8_t* body = data + pos + 8;
        if (std::memcmp(data + pos, "fmt ", 4) == 0) {
            if (length < 16) return false;
            info.formatTag = Le16(body);
            info.channels = Le16(body + 2);
            info.rate = Le32(body + 4);
            info.bits = Le16(body + 14);
            haveFormat = true;
        } else if (std::memcmp(data + pos, "data", 4) == 0) {
            haveData = true;
        }
        pos += 8 + static_cast<uint64_t>(length) + (length & 1);
    }
    if (!haveFormat || !haveData) return false;
    // Only mono PCM at 8000 Hz 8-bit or 11025 Hz 16-bit gets a family; any other valid WAV keeps
    // 0.
    if (info.formatTag == 1 && info.channels == 1 && info.rate == 8000 && info.bits == 8) info.family = 4;
    if (info.formatTag == 1 && info.channels == 1 && info.rate == 11025 && info.bits == 16) info.family = 7;
    contentSize = static_cast<size_t>(end);
    return true;
}

namespace {

// Walks the RIFF chunks in [begin, end); the visitor gets each chunk's id,
// body and length. False when a chunk runs past the end.
bool WalkChunks(const uint8_t* data, uint64_t begin, uint64_t end,
                const std::function<bool(const uint8_t* id, uint64_t body, uint32_t length)>& visit) {
    for (uint64_t pos = begin; pos + 8 <= end;) {
        uint32_t length = Le32(data + pos + 4);
        if (pos + 8 + length > end) return false;
        // A visitor returning false stops the walk as a failure, which is how a bad nested list
        // fails its parents.
        if (!visit(data + pos, pos + 8, length)) return false;
        pos += 8 + static_cast<uint64_t>(length) + (length & 1);
    }
    return true;
}

bool IsList(const uint8_t* id, const uint8_t* data, uint64_t body, uint32_t length, const char* type) {
    return std::memcmp(id, "LIST", 4) == 0 && length >= 4 && std::memcmp(data + body, type, 4) == 0;
}

}  // namespace

bool ParseAvi(const uint8_t* data, size_t size, AviInfo& info, size_t& contentSize) {
    info = AviInfo{};
    contentSize = 0;
    if (!StartsWith(data, size, "RIFF", 4) || size < 12 || std::memcmp(data + 8, "AVI ", 4) != 0) return false;
    uint64_t end = static_cast<uint64_t>(Le32(data + 4)) + 8;
    if (end > size || end < 12) return false;
    bool haveHeader = false, haveMovi = false;
    int streams = 0, mjpegVideo = 0;
    // Three levels are walked: the top level for "hdrl" and "movi", "hdrl" for the "avih" header
    // and each "strl" list, and each "strl" for "strh" and "strf". Nested walks start 4 bytes into
    // a list body, past its type.
    bool ok = WalkChunks(data, 12, end, [&](const uint8_t* id, uint64_t body, uint32_t length) {
        if (IsList(id, data, body, length, "movi")) haveMovi = true;
        if (!IsList(id, data, body, length, "hdrl")) return true;
        return WalkChunks(data, body + 4, body + length, [&](const uint8_t* hid, uint64_t hbody, uint32_t hlength) {
            if (std::memcmp(hid, "avih", 4) == 0 && hlength >= 40) {
                // Width and height sit at offsets 32 and 36 of the main header, where MakeAvi
                // writes them.
                info.width = Le32(data + hbody + 32);
                info.height = Le32(data + hbody + 36);
                haveHeader = true;
            }
            if (!IsList(hid, data, hbody, hlength, "strl")) return true;
            ++streams;
            bool video = false, mjpgHandler = false, mjpgFormat = false;
            bool inner = WalkChunks(data, hbody + 4, hbody + hlength,
                                    [&](const uint8_t* sid, uint64_t sbody, uint32_t slength) {
                                        if (std::memcmp(sid, "strh", 4) == 0 && slength >= 8) {
                                            // A stream counts as MJPEG video only when the stream
                                            // type, its handler and the format's compression field
                                            // at offset 16 all agree.
                                            video = std::memcmp(data + sbody, "vids", 4) == 0;
                                            mjpgHandler = std::memcmp(data + sbody + 4, "MJPG", 4) == 0;
                                        }
                                        if (std::memcmp(sid, "strf", 4) == 0 && slength >= 20)
                                            mjpgFormat = std::memcmp(data + sbody + 16, "MJPG", 4) == 0;
                                        return true;
                                    });
            if (video && mjpgHandler && mjpgFormat) ++mjpegVideo;
            return inner;
        });
    });
    if (!ok || !haveHeader || !haveMovi) return false;
    // The clip needs exactly one stream, that stream must be MJPEG video, and the frame must fit
    // within 320 x 240; these are the limits MakeAvi enforces.
    info.familyMovie = streams == 1 && mjpegVideo == 1 && info.width > 0 && info.height > 0 && info.width <= 320 &&
                       info.height <= 240;
    contentSize = static_cast<size_t>(end);
    return true;
}

uint16_t ParsePair(const uint8_t* data, size_t size, PairLayout& pair) {
    pair = PairLayout{};
    // Without the signature this is another format; with it, any inconsistency below counts as
    // damage.
    if (!StartsWith(data, size, "ZQKA", 4)) return EXK_UNKNOWN_FORMAT;
    if (size < 32) return EXK_DAMAGED;
    uint16_t version = Le16(data + 4), type = Le16(data + 6);
    uint64_t pictureOffset = Le32(data + 8), pictureLength = Le32(data + 12);
    uint64_t soundOffset = Le32(data + 16), soundLength = Le32(data + 20), end = Le32(data + 24);
    // The picture must start right after the 32-byte header and the sound at the next 4-byte
    // boundary, with end exactly after the sound. A 1001-byte picture ends at 1033, so the sound
    // starts at 1036. Bytes past end are allowed.
    if (version != 1 || (type != 1 && type != 2) || pictureOffset != 32 || pictureLength == 0 || soundLength == 0 ||
        soundOffset != ((32 + pictureLength + 3) & ~static_cast<uint64_t>(3)) || end != soundOffset + soundLength ||
        end > size)
        return EXK_DAMAGED;
    pair.pictureType = type;
    pair.pictureOffset = static_cast<size_t>(pictureOffset);
    pair.pictureLength = static_cast<size_t>(pictureLength);
    pair.soundOffset = static_cast<size_t>(soundOffset);
    pair.soundLength = static_cast<size_t>(soundLength);
    pair.end = static_cast<size_t>(end);
    return EXK_OK;
}

uint16_t BuildPair(uint16_t pictureType, const uint8_t* picture, size_t pictureSize, const uint8_t* sound,
                   size_t soundSize, Bytes& out) {
    out.clear();
    if ((pictureType != 1 && pictureType != 2) || pictureSize == 0 || soundSize == 0) return EXK_BAD_ARGUMENT;
    size_t soundOffset = (32 + pictureSize + 3) & ~static_cast<size_t>(3);
    size_t end = soundOffset + soundSize;
    // Bounding end by kMaxFileBytes also keeps every offset and length within the 32-bit header
    // fields. The zero fill leaves the alignment gap and header bytes 28 to 31 as zeros.
    if (end > kMaxFileBytes) return EXK_TOO_LARGE;
    try {
        out.assign(end, 0);
    } catch (const std::bad_alloc&) {
        return EXK_NO_MEMORY;
    }
    std::memcpy(out.data(), "ZQKA", 4);
    SetLe16(&out[4], 1);
    SetLe16(&out[6], pictureType);
    SetLe32(&out[8], 32);
    SetLe32(&out[12], static_cast<uint32_t>(pictureSize));
    SetLe32(&out[16], static_cast<uint32_t>(soundOffset));
    SetLe32(&out[20], static_cast<uint32_t>(soundSize));
    SetLe32(&out[24], static_cast<uint32_t>(end));
    std::memcpy(&out[32], picture, pictureSize);
    std::memcpy(&out[soundOffset], sound, soundSize);
    return EXK_OK;
}

ContentInfo Analyse(const uint8_t* data, size_t size) {
    ContentInfo info;
    info.contentSize = size;
    if (!data || size == 0) return info;
    // A JPEG whose probe fails is Damaged with the probe's status. Otherwise its EXIF gives the
    // family and JpegContentSize gives the content length.
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        info.content = Content::Jpeg;
        info.status = JpegProbe(data, size, info.jpeg);
        if (info.status != EXK_OK) {
            info.content = Content::Damaged;
            return info;
        }
        info.width = info.jpeg.width;
        info.height = info.jpeg.height;
        ExifFromJpeg(data, size, info.exif);
        info.family = FamilyFromExif(info.exif);
        info.contentSize = JpegContentSize(data, size);
        return info;
    }
    if (StartsWith(data, size, "II*\0", 4) || StartsWith(data, size, "MM\0*", 4)) {
        info.content = Content::Tiff;
        info.status = TiffProbe(data, size, info.tiff);
        if (info.status != EXK_OK) {
            info.content = Content::Damaged;
            return info;
        }
        info.width = info.tiff.width;
        info.height = info.tiff.height;
        // The TIFF make and model are wrapped in an EXIF facts record so the same family rule
        // applies.
        ExifFacts facts;
        facts.present = true;
        facts.make = info.tiff.make;
        facts.model = info.tiff.model;
        info.family = FamilyFromExif(facts);
        return info;
    }
    if (StartsWith(data, size, "\x89PNG\r\n\x1a\n", 8)) {
        info.content = Content::Png;
        info.status = PngProbe(data, size, info.width, info.height);
        if (info.status != EXK_OK) info.content = Content::Damaged;
        else if (!DimensionsAllowed(info.width, info.height)) info.status = EXK_UNUSABLE;
        return info;
    }
    if (StartsWith(data, size, "BM", 2)) {
        info.content = Content::Bmp;
        info.status = BmpProbe(data, size, info.width, info.height);
        // Only EXK_DAMAGED marks a BMP Damaged; other probe statuses keep it Bmp.
        if (info.status == EXK_DAMAGED) info.content = Content::Damaged;
        return info;
    }
    if (StartsWith(data, size, "RIFF", 4) && size >= 12) {
        if (std::memcmp(data + 8, "WAVE", 4) == 0) {
            bool ok = ParseWav(data, size, info.wav, info.contentSize);
            info.content = ok ? Content::Wav : Content::Damaged;
            info.status = ok ? EXK_OK : EXK_DAMAGED;
            info.family = info.wav.family;
            return info;
        }
        if (std::memcmp(data + 8, "AVI ", 4) == 0) {
            bool ok = ParseAvi(data, size, info.avi, info.contentSize);
            info.content = ok ? Content::Avi : Content::Damaged;
            info.status = ok ? EXK_OK : EXK_DAMAGED;
            info.width = info.avi.width;
            info.height = info.avi.height;
            info.family = info.avi.familyMovie ? 7 : 0;
            return info;
        }
        // A RIFF that is neither WAVE nor AVI stays Unknown.
        return info;
    }
    if (StartsWith(data, size, "ZQKA", 4)) {
        info.status = ParsePair(data, size, info.pair);
        info.content = info.status == EXK_OK ? Content::PictureWithSound : Content::Damaged;
        if (info.status == EXK_OK) {
            info.contentSize = info.pair.end;
            WavInfo wav;
            size_t wavSize = 0;
            // The embedded sound must parse as a WAV within its own soundLength bytes, or the
            // whole container is Damaged. The picture part is not probed, so width and height stay
            // zero.
            if (!ParseWav(data + info.pair.soundOffset, info.pair.soundLength, wav, wavSize)) {
                info.content = Content::Damaged;
                info.status = EXK_DAMAGED;
            }
            info.wav = wav;
            info.family = wav.family;
        }
        return info;
    }
    return info;
}

uint16_t MakeWav(uint16_t family, uint32_t milliseconds, Bytes& out) {
    out.clear();
    if ((family != 4 && family != 7) || milliseconds == 0 || milliseconds > 600000) return EXK_BAD_ARGUMENT;
    uint32_t rate = family == 4 ? 8000 : 11025;
    uint16_t bits = family == 4 ? 8 : 16;
    // The count is computed in 64 bits and truncated: 1000 ms of family 7 gives 11025 samples,
    // 22050 data bytes and a RIFF size of 36 + 22050 = 22086.
    uint32_t samples = static_cast<uint32_t>(static_cast<uint64_t>(rate) * milliseconds / 1000);
    uint32_t dataBytes = samples * (bits / 8u);
    try {
        // Reserving the full size, plus a possible pad byte, means the appends below stay within
        // capacity, so only this step can run out of memory.
        out.reserve(44 + dataBytes + 1);
    } catch (const std::bad_alloc&) {
        return EXK_NO_MEMORY;
    }
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The 36 counts "WAVE", the 24-byte fmt chunk and the 8-byte data header.
    PutLe32(out, 36 + dataBytes + (dataBytes & 1));
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe32(out, 16);
    PutLe16(out, 1);
    PutLe16(out, 1);
    PutLe32(out, rate);
    PutLe32(out, rate * (bits / 8u));
    PutLe16(out, static_cast<uint16_t>(bits / 8));
    PutLe16(out, bits);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    PutLe32(out, dataBytes);
    for (uint32_t i = 0; i < samples; ++i) {
        // A 440 Hz sine at half amplitude, stored unsigned around 128 for 8 bits and signed
        // little-endian for 16.
        double v = std::sin(2.0 * 3.14159265358979 * 440.0 * i / rate) * 0.5;
        if (bits == 8)
            out.push_back(static_cast<uint8_t>(128 + static_cast<int>(v * 127)));
        else
            PutLe16(out, static_cast<uint16_t>(static_cast<int16_t>(v * 32767)));
    }
    if (dataBytes & 1) out.push_back(0);
    return EXK_OK;
}

uint16_t MakeAvi(const Picture& frame, uint32_t frames, Bytes& out) {
    out.clear();
    if (frames == 0 || frames > 100 || frame.width == 0 || frame.height == 0 || frame.width > 320 ||
        frame.height > 240)
        return EXK_BAD_ARGUMENT;
    Bytes jpeg;
    // The frame is encoded once and the same JPEG repeats for every frame; padded rounds its size
    // up to even, as RIFF chunks need.
    uint16_t status = JpegEncode(frame, 80, {}, jpeg);
    if (status != EXK_OK) return status;
    uint32_t padded = static_cast<uint32_t>(jpeg.size() + (jpeg.size() & 1));
    auto fourcc = [&](const char* s) { out.insert(out.end(), s, s + 4); };
    try {
        fourcc("RIFF");
        PutLe32(out, 0);  // patched below
        fourcc("AVI ");
        fourcc("LIST");
        // The hdrl size is its type (4), plus the avih chunk (8 + 56), plus the strl list (8 + 4 +
        // strh 8 + 56 + strf 8 + 40).
        PutLe32(out, 4 + (8 + 56) + (8 + 4 + (8 + 56) + (8 + 40)));
        fourcc("hdrl");
        fourcc("avih");
        PutLe32(out, 56);
        // 100000 microseconds per frame is 10 frames a second, matching the stream's scale 1 and
        // rate 10 below.
        PutLe32(out, 100000);
        PutLe32(out, padded * 10);
        PutLe32(out, 0);
        // 0x10 is the AVI has-index flag, backed by the idx1 chunk written at the end.
        PutLe32(out, 0x10);
        PutLe32(out, frames);
        PutLe32(out, 0);
        PutLe32(out, 1);
        PutLe32(out, padded);
        PutLe32(out, frame.width);
        PutLe32(out, frame.height);
        for (int i = 0; i < 4; ++i) PutLe32(out, 0);
        fourcc("LIST");
        PutLe32(out, 4 + (8 + 56) + (8 + 40));
        fourcc("strl");
        fourcc("strh");
        PutLe32(out, 56);
        fourcc("vids");
        fourcc("MJPG");
        PutLe32(out, 0);
        PutLe32(out, 0);
        PutLe32(out, 0);
        PutLe32(out, 1);
        PutLe32(out, 10);
        PutLe32(out, 0);
        PutLe32(out, frames);
        PutLe32(out, padded);
        PutLe32(out, 0xFFFFFFFF);
        PutLe32(out, 0);
        PutLe16(out, 0);
        PutLe16(out, 0);
        PutLe16(out, static_cast<uint16_t>(frame.width));
        PutLe16(out, static_cast<uint16_t>(frame.height));
        fourcc("strf");
        PutLe32(out, 40);
        PutLe32(out, 40);
        PutLe32(out, frame.width);
        PutLe32(out, frame.height);
        PutLe16(out, 1);
        PutLe16(out, 24);
        fourcc("MJPG");
        PutLe32(out, frame.width * frame.height * 3);
        for (int i = 0; i < 4; ++i) PutLe32(out, 0);
        fourcc("LIST");
        PutLe32(out, 4 + frames * (8 + padded));
        fourcc("movi");
        for (uint32_t i = 0; i < frames; ++i) {
            fourcc("00dc");
            PutLe32(out, static_cast<uint32_t>(jpeg.size()));
            out.insert(out.end(), jpeg.begin(), jpeg.end());
            if (jpeg.size() & 1) out.push_back(0);
        }
        fourcc("idx1");
        PutLe32(out, frames * 16);
        for (uint32_t i = 0; i < frames; ++i) {
            fourcc("00dc");
            PutLe32(out, 0x10);
            // Offsets count from the "movi" type: frame 0 is at 4, and with a 1000-byte padded
            // JPEG frame 2 is at 4 + 2 * 1008 = 2020.
            PutLe32(out, 4 + i * (8 + padded));
            PutLe32(out, static_cast<uint32_t>(jpeg.size()));
        }
    } catch (const std::bad_alloc&) {
        // A failed call leaves out empty rather than holding a partial file.
        out.clear();
        return EXK_NO_MEMORY;
    }
    // The RIFF size, written as 0 earlier, is now set to everything after the first 8 bytes.
    SetLe32(&out[4], static_cast<uint32_t>(out.size() - 8));
    return EXK_OK;
}

}  // namespace zq::imaging
