/*
 * Builds the simulator's stored files and their thumbnails. Scene draws a seeded RGB landscape.
 * Picture, Sound, WithSound and Movie hand that content to exifkit and take the encoded bytes
 * back, with TakeBlock and GiveBlock moving data into and out of ZqMem blocks. Make picks sizes
 * and encoders for each FileKind, and SampleFiles and RecordedPicture then name each file, attach
 * MakeThumbnail's result and call MeasureFile. MakeThumbnail first takes the picture out of its
 * container with PicturePart, then either reuses a 160x120 EXIF thumbnail or decodes the picture
 * and re-encodes it through exifkit.
 */
#include "content.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "exifkit.h"
#include "platform/memblock.h"

namespace zq::camsim {
namespace {

using Bytes = std::vector<uint8_t>;

// Takes over a block handed out by exifkit.
Bytes TakeBlock(ZqMem block, uint32_t size) {
    // Copies at most the smaller of the reported size and the block's own size, then unlocks and
    // frees the block, so the caller must not touch it afterwards. A null block yields an empty
    // vector, and a failed lock still frees the block.
    Bytes out;
    if (!block) return out;
    const auto* p = static_cast<const uint8_t*>(ZqMemLock(block));
    if (p) out.assign(p, p + std::min<size_t>(size, ZqMemSize(block)));
    ZqMemUnlock(block);
    ZqMemFree(block);
    return out;
}

// Returns a new block holding a copy of the n bytes, or null when allocation fails; the caller
// owns it and releases it with ZqMemFree.
ZqMem GiveBlock(const uint8_t* data, size_t n) {
    ZqMem b = ZqMemAlloc(n);
    if (!b) return nullptr;
    std::memcpy(ZqMemLock(b), data, n);
    ZqMemUnlock(b);
    return b;
}

// Reads a little-endian 32-bit value at byte at, giving 0 when the four bytes do not all lie
// inside d.
uint32_t Le32(const Bytes& d, size_t at) {
    return at + 4 <= d.size() ? d[at] | d[at + 1] << 8 | d[at + 2] << 16 | uint32_t(d[at + 3]) << 24 : 0;
}

// A landscape that differs with the seed: sky, sun, hills and a little
// grain, so that the pictures look like pictures and compress like them.
Bytes Scene(uint32_t seed, int w, int h) {
    // The output is w*h pixels of three bytes each, R, G, B, row by row from the top; the same
    // seed always gives the same picture.
    Bytes rgb(size_t(w) * h * 3);
    // The sun's centre moves between 0.2w and 0.8w with the seed: seed 1 gives (37 % 100)/100 =
    // 0.37, so 0.422w, about 270 on a picture 640 wide.
    const double sunX = w * (0.2 + 0.6 * ((seed * 37) % 100) / 100.0);
    const double sunY = h * 0.25;
    const double sunR = h * 0.09;
    // hue is an angle in radians taken from seed*53 mod 360 degrees; it shifts the hills' height,
    // the ridge's phase and the ground's tint.
    const double hue = (seed * 53 % 360) / 360.0 * 6.2831853;
    uint32_t noise = seed * 2654435761u + 1;
    for (int y = 0; y < h; ++y) {
        const double hill = h * (0.62 + 0.08 * std::sin(hue));
        for (int x = 0; x < w; ++x) {
            // The ridge varies by column, with one and a half sine periods across the width, up to
            // 0.07h above or below hill; rows above it are sky and the rest are ground.
            const double ridge = hill + h * 0.07 * std::sin(x * 6.2831853 / w * 1.5 + hue);
            double r, g, b;
            if (y < ridge) {
                // Sky brightens from the top toward the ridge, and pixels inside the disc of
                // radius 0.09h around (sunX, 0.25h) are painted as the sun.
                const double t = double(y) / ridge;
                r = 70 + 110 * t;
                g = 120 + 90 * t;
                b = 200 + 40 * t;
                const double dx = x - sunX, dy = y - sunY;
                if (dx * dx + dy * dy < sunR * sunR) r = 255, g = 230, b = 120;
            } else {
                // t runs from 0 at the ridge toward 1 at the bottom; the +1 keeps the divisor
                // above zero.
                const double t = double(y - ridge) / (h - ridge + 1);
                r = 40 + 60 * t + 30 * std::sin(hue);
                g = 110 + 60 * std::sin(x * 0.05 + hue) * (1 - t);
                b = 40 + 30 * t;
                if (((x / 24) + (y / 24) + seed) % 7 == 0) r += 60, g -= 30;  // flowers
            }
            // A linear congruential step for each pixel; bits 16 and up, taken mod 9, give grain
            // from -4 to +4, added to all three channels before clamping to 0..255.
            noise = noise * 1103515245u + 12345u;
            const int grain = int((noise >> 16) % 9) - 4;
            uint8_t* px = &rgb[(size_t(y) * w + x) * 3];
            px[0] = uint8_t(std::clamp(r + grain, 0.0, 255.0));
            px[1] = uint8_t(std::clamp(g + grain, 0.0, 255.0));
            px[2] = uint8_t(std::clamp(b + grain, 0.0, 255.0));
        }
    }
    return rgb;
}

uint16_t Family(Model m) { return ModelTypeByte(m); }

// Encodes the scene through exifkit as the model's picture, passing 2 for Tiff and 1 otherwise,
// with the date written as YYYY:MM:DD HH:MM:SS. A nonzero result from exifkit gives an empty
// vector.
Bytes Picture(Model model, FileKind kind, uint32_t seed, int w, int h, const DateTime& d,
              const char* sound = nullptr) {
    const Bytes rgb = Scene(seed, w, h);
    char when[32];
    std::snprintf(when, sizeof when, "%04d:%02d:%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute,
                  d.second);
    ExkPictureInfo info{when, nullptr, sound};
    ZqMem block = nullptr;
    uint32_t size = 0;
    if (ExkMakeCameraPicture(Family(model), kind == FileKind::Tiff ? 2 : 1, rgb.data(), w, h, &info, &block, &size))
        return {};
    return TakeBlock(block, size);
}

// The sound lasts ms milliseconds; the first argument to exifkit depends only on whether the model
// is the ZM70. Failure gives an empty vector.
Bytes Sound(Model model, uint32_t ms) {
    ZqMem block = nullptr;
    uint32_t size = 0;
    if (ExkMakeCameraSound(model == Model::ZM70 ? 7 : 4, ms, &block, &size)) return {};
    return TakeBlock(block, size);
}

// Both parts are copied into blocks for exifkit and freed after the call whatever its result; a
// nonzero result gives an empty vector.
Bytes WithSound(const Bytes& picture, const Bytes& sound) {
    ZqMem p = GiveBlock(picture.data(), picture.size());
    ZqMem s = GiveBlock(sound.data(), sound.size());
    ZqMem block = nullptr;
    uint32_t size = 0;
    const uint16_t r = ExkMakePictureWithSound(p, uint32_t(picture.size()), s, uint32_t(sound.size()), &block, &size);
    ZqMemFree(p);
    ZqMemFree(s);
    return r ? Bytes{} : TakeBlock(block, size);
}

// Movies are always built from a 160x120 scene, whatever the model.
Bytes Movie(uint32_t seed) {
    const Bytes rgb = Scene(seed, 160, 120);
    ZqMem block = nullptr;
    uint32_t size = 0;
    if (ExkMakeCameraMovie(rgb.data(), 160, 120, 20, &block, &size)) return {};
    return TakeBlock(block, size);
}

// The picture inside a file: itself, the picture part of a picture with
// sound, or the first frame of a movie.
Bytes PicturePart(FileKind kind, const Bytes& data) {
    switch (kind) {
    case FileKind::Jpeg:
    case FileKind::Tiff:
        return data;
    case FileKind::Kja:
    case FileKind::Kta: {
        // A ZQKA container must start with that tag and be at least 32 bytes long; the picture's
        // offset and length sit little-endian at bytes 8 and 12. Checking len against size - at,
        // rather than checking at + len, keeps the sum from wrapping.
        const uint32_t at = Le32(data, 8), len = Le32(data, 12);
        if (data.size() < 32 || std::memcmp(data.data(), "ZQKA", 4) != 0 || at > data.size() ||
            len > data.size() - at)
            return {};
        return Bytes(data.begin() + at, data.begin() + at + len);
    }
    case FileKind::Avi:
        // Movies are scanned from byte 12 for the first 00dc chunk tag; its 32-bit length follows,
        // and its data starts 8 bytes after the tag.
        for (size_t i = 12; i + 8 <= data.size(); ++i)
            if (std::memcmp(&data[i], "00dc", 4) == 0) {
                const uint32_t len = Le32(data, i + 4);
                if (len > data.size() - i - 8) return {};
                return Bytes(data.begin() + i + 8, data.begin() + i + 8 + len);
            }
        return {};
    case FileKind::Wav:
        return {};
    }
    return {};
}

// Width and height from a JPEG's baseline frame header.
bool JpegSize(const Bytes& j, int* w, int* h) {
    // Walks the markers that follow the two-byte start of image. A segment's length counts its own
    // two length bytes, so the next marker is 2 + len further on. Only the 0xC0 frame header is
    // recognised, and the scan gives up at start of scan or at a length below 2.
    for (size_t at = 2; at + 9 <= j.size();) {
        if (j[at] != 0xFF) return false;
        const uint8_t marker = j[at + 1];
        const size_t len = size_t(j[at + 2]) << 8 | j[at + 3];
        if (marker == 0xC0) {
            *h = j[at + 5] << 8 | j[at + 6];
            *w = j[at + 7] << 8 | j[at + 8];
            return true;
        }
        if (marker == 0xDA || len < 2) return false;
        at += 2 + len;
    }
    return false;
}

// The EXIF thumbnail of a JPEG picture (IFD1's JPEGInterchangeFormat), when
// it has one of the size the camera shows.
Bytes ExifThumbnail(const Bytes& jpeg, int width, int height) {
    // Needs the start-of-image marker. Each segment up to start of scan is then bounds-checked,
    // and only an APP1 segment that begins with the Exif header is opened.
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return {};
    for (size_t at = 2; at + 4 <= jpeg.size() && jpeg[at] == 0xFF;) {
        const uint8_t marker = jpeg[at + 1];
        const size_t len = size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (marker == 0xDA || len < 2 || at + 2 + len > jpeg.size()) return {};
        if (marker == 0xE1 && len >= 16 && std::memcmp(&jpeg[at + 4], "Exif\0\0", 6) == 0) {
            // t is the TIFF header right after the six-byte Exif tag, and n = len - 8 because len
            // also covers the two length bytes. Offsets below are relative to t, and every read
            // past n gives 0.
            const uint8_t* t = &jpeg[at + 10];
            const size_t n = len - 8;
            // An 'I' as first byte means little-endian; anything else is read big-endian.
            const bool le = t[0] == 'I';
            auto u16 = [&](size_t o) -> uint32_t {
                if (o + 2 > n) return 0;
                return le ? t[o] | t[o + 1] << 8 : t[o] << 8 | t[o + 1];
            };
            auto u32 = [&](size_t o) -> uint32_t {
                if (o + 4 > n) return 0;
                return le ? u16(o) | u16(o + 2) << 16 : u16(o) << 16 | u16(o + 2);
            };
            const uint32_t ifd0 = u32(4);
            if (ifd0 < 8 || ifd0 + 2 > n) return {};
            // IFD1's offset is the link after IFD0's entries: with IFD0 at 8 and 10 entries it is
            // read at 8 + 2 + 120 = 130. An offset under 8, including 0 for no IFD1, ends the
            // search.
            const uint32_t ifd1 = u32(ifd0 + 2 + 12 * size_t(u16(ifd0)));
            if (ifd1 < 8 || ifd1 + 2 > n) return {};
            uint32_t offset = 0, size = 0;
            // Tag 0x0201 gives the thumbnail's offset and 0x0202 its byte count, each taken from
            // the entry's value field at +8; a later duplicate tag wins.
            for (uint32_t i = 0, count = u16(ifd1); i < count; ++i) {
                const size_t entry = ifd1 + 2 + 12 * size_t(i);
                if (u16(entry) == 0x0201) offset = u32(entry + 8);
                if (u16(entry) == 0x0202) size = u32(entry + 8);
            }
            if (!offset || !size || offset > n || size > n - offset) return {};
            Bytes thumb(t + offset, t + offset + size);
            int w = 0, h = 0;
            // The thumbnail is returned only when its own frame header gives exactly the requested
            // width and height.
            return JpegSize(thumb, &w, &h) && w == width && h == height ? thumb : Bytes{};
        }
        at += 2 + len;
    }
    return {};
}

// Sizes by kind: JPEG 640x480, TIFF 128x96, sound 3000 ms. Picture-with-sound files join a picture
// of the matching size to 2000 ms of sound, and movies come from Movie. If any encoder fails, data
// is left empty.
StoredFile Make(Model model, FileKind kind, uint32_t seed, const DateTime& d) {
    StoredFile f;
    f.kind = kind;
    f.date = d;
    switch (kind) {
    case FileKind::Jpeg: f.data = Picture(model, kind, seed, 640, 480, d); break;
    case FileKind::Tiff: f.data = Picture(model, kind, seed, 128, 96, d); break;
    case FileKind::Wav: f.data = Sound(model, 3000); break;
    case FileKind::Kja: f.data = WithSound(Picture(model, FileKind::Jpeg, seed, 640, 480, d), Sound(model, 2000)); break;
    case FileKind::Kta: f.data = WithSound(Picture(model, FileKind::Tiff, seed, 128, 96, d), Sound(model, 2000)); break;
    case FileKind::Avi: f.data = Movie(seed); break;
    }
    return f;
}

}  // namespace

std::vector<uint8_t> MakeThumbnail(Model model, FileKind kind, const std::vector<uint8_t>& data) {
    // The ZM1 gets no thumbnail, and neither does a file with no picture part or an unreadable
    // container.
    if (model == Model::ZM1) return {};
    const Bytes picture = PicturePart(kind, data);
    if (picture.empty()) return {};
    // The ZM-50 and ZM-70 send the picture's own EXIF thumbnail.
    if (model != Model::ZM2) {
        Bytes exif = ExifThumbnail(picture, 160, 120);
        if (!exif.empty()) return exif;
    }
    // Otherwise, and always for the ZM2, the picture is decoded to a bitmap and the thumbnail is
    // encoded from it at the bitmap's own size.
    ZqMem image = GiveBlock(picture.data(), picture.size());
    ZqMem dib = nullptr;
    const uint16_t r = ExkDecodeImage(image, &dib);
    ZqMemFree(image);
    if (r || !dib) return {};
    // Packed bitmap: 40-byte header, rows bottom to top in B, G, R order.
    Bytes out;
    const auto* p = static_cast<const uint8_t*>(ZqMemLock(dib));
    const size_t total = ZqMemSize(dib);
    int32_t w = 0, h = 0;
    if (p && total >= 40) {
        std::memcpy(&w, p + 4, 4);
        std::memcpy(&h, p + 8, 4);
    }
    // Bitmap rows are padded to a multiple of four bytes: width 161 needs 483 bytes and is stored
    // as 484. When the lock fails or the header is short, width and height stay 0 and nothing is
    // converted.
    const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
    if (w > 0 && h > 0 && total >= 40 + stride * size_t(h)) {
        Bytes rgb(size_t(w) * h * 3);
        for (int y = 0; y < h; ++y) {
            // Output row y comes from stored row h-1-y, and each pixel's B and R swap places,
            // giving top-down RGB for exifkit.
            const uint8_t* row = p + 40 + stride * size_t(h - 1 - y);
            for (int x = 0; x < w; ++x) {
                rgb[(size_t(y) * w + x) * 3 + 0] = row[x * 3 + 2];
                rgb[(size_t(y) * w + x) * 3 + 1] = row[x * 3 + 1];
                rgb[(size_t(y) * w + x) * 3 + 2] = row[x * 3 + 0];
            }
        }
        ZqMem block = nullptr;
        uint32_t size = 0;
        if (ExkMakeThumbnailData(Family(model), rgb.data(), uint32_t(w), uint32_t(h), &block, &size) == 0)
            out = TakeBlock(block, size);
    }
    // After a successful decode the bitmap is unlocked and freed whether or not a thumbnail was
    // made.
    ZqMemUnlock(dib);
    ZqMemFree(dib);
    return out;
}

// The card (memory 1) gets two JPEGs, plus a sound on the ZM70; internal memory gets each model's
// own mix of kinds.
std::vector<StoredFile> SampleFiles(Model model, int memory) {
    using K = FileKind;
    std::vector<K> kinds;
    if (memory == 1) {
        kinds = {K::Jpeg, K::Jpeg};
        if (model == Model::ZM70) kinds.push_back(K::Wav);
    } else {
        switch (model) {
        case Model::ZM1: kinds = {K::Jpeg, K::Jpeg, K::Jpeg, K::Jpeg}; break;
        case Model::ZM2: kinds = {K::Jpeg, K::Jpeg, K::Tiff, K::Wav, K::Kja, K::Kta}; break;
        case Model::ZM50: kinds = {K::Jpeg, K::Jpeg, K::Jpeg, K::Tiff}; break;
        case Model::ZM70: kinds = {K::Jpeg, K::Jpeg, K::Tiff, K::Wav, K::Kja, K::Kta, K::Avi}; break;
        }
    }
    std::vector<StoredFile> files;
    for (size_t i = 0; i < kinds.size(); ++i) {
        // The first picture is from the last century, so that both ways of
        // writing a year are seen.
        const DateTime d = i == 0 && memory == 0 ? DateTime{1999, 12, 31, 23, 59, 58}
                                                 : DateTime{2001, 5, int(1 + i), 10, int(i * 7), 30};
        // Seeds differ by memory and slot (card slot 0 uses 101), so every file has its own scene.
        // Dates are 2001-05-(i+1) at 10:(7i):30, except for the 1999 picture.
        StoredFile f = Make(model, kinds[i], uint32_t(memory * 100 + i + 1), d);
        // A file whose encoding failed is dropped, but names keep counting from the slot index, so
        // the numbers can skip.
        if (f.data.empty()) continue;
        char name[32];
        // The name is ZQX, then the slot number in five digits, then the kind's extension.
        std::snprintf(name, sizeof name, "ZQX%05u.%s", unsigned(i + 1), KindExtension(f.kind));
        f.name = name;
        // The thumbnail is made from the final data, and MeasureFile runs last, once data and
        // thumbnail are in place.
        f.thumbnail = MakeThumbnail(model, f.kind, f.data);
        MeasureFile(&f);
        files.push_back(std::move(f));
    }
    return files;
}

StoredFile RecordedPicture(Model model, uint32_t seed) {
    // Recorded pictures are full-size JPEGs with a default DateTime.
    StoredFile f = Make(model, FileKind::Jpeg, seed, DateTime{});
    f.thumbnail = MakeThumbnail(model, f.kind, f.data);
    MeasureFile(&f);
    return f;
}

}  // namespace zq::camsim
