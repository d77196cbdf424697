#pragma once

// Sample files for the image library tests, made at test time from pixels:
// the family's files through the library's own producers, foreign files
// (plain, progressive, grey and CMYK JPEG, PNG, compressed TIFF, BMP, WAV) through the codecs
// directly.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/memblock.h"

namespace zq::imaging::test {

using Bytes = std::vector<uint8_t>;

// A picture with a colour gradient, so that scaling and coding have
// something to work on.
Bytes Gradient(uint32_t width, uint32_t height);
Bytes Solid(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b);

Bytes FamilyJpeg(uint16_t family, uint32_t width, uint32_t height, const char* description = nullptr,
                 const char* relatedSound = nullptr);
Bytes FamilyTiff(uint16_t family, uint32_t width, uint32_t height);
Bytes FamilySound(uint16_t family, uint32_t milliseconds = 200);
Bytes FamilyMovie(uint32_t width = 160, uint32_t height = 120, uint32_t frames = 3);
Bytes PictureWithSound(const Bytes& picture, const Bytes& sound);
Bytes ThumbnailData(uint16_t family, uint32_t width = 320, uint32_t height = 240);
Bytes K4z(uint32_t width, uint32_t height, const char* text, uint8_t compression);

struct JpegOptions {
    bool progressive = false;
    bool grey = false;
    bool cmyk = false;  // Adobe's inverted CMYK, as print and layout programs write it
    int quality = 85;
};
Bytes PlainJpeg(uint32_t width, uint32_t height, JpegOptions options = {});
// A phone's picture: big-endian EXIF of another maker with an Orientation
// tag; the stored pixels are blue with a red square in the top left corner.
Bytes PhoneJpeg(uint32_t width, uint32_t height, uint16_t orientation);
// The same from the given pixels (width x height x 3 bytes) at a JPEG
// quality of 1 to 100.
Bytes PhoneJpeg(const Bytes& rgb, uint32_t width, uint32_t height, uint16_t orientation, int quality);
Bytes Png(uint32_t width, uint32_t height);
// A TIFF as scanners and editors write it: LZW-compressed RGB with a
// predictor, several rows per strip.
Bytes LzwTiff(uint32_t width, uint32_t height);
Bytes Bmp(uint32_t width, uint32_t height, uint16_t bits);
Bytes Wav(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t samples);

// Replaces the first occurrence of `from` by `to` (same length); false when
// absent.
bool Patch(Bytes& data, const Bytes& from, const Bytes& to);

// Blocks and files.
ZqMem ToBlock(const Bytes& bytes, size_t padTo = 0);
Bytes FromBlock(ZqMem block, size_t size);
void WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path);
bool FileExists(const std::string& path);
std::vector<std::string> ListFolder(const std::string& folder);

// A fresh temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace zq::imaging::test
