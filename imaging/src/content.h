#pragma once

// What a block of bytes is: the one classification behind identification,
// the camera check, storing and building the camera's data block.

#include "codecs.h"

namespace zq::imaging {

enum class Content { Unknown, Damaged, Jpeg, Tiff, Png, Bmp, Wav, Avi, PictureWithSound };

struct WavInfo {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t bits = 0;
    uint16_t family = 0;  // 4 ZM-2 sound, 7 ZM-70 sound, 0 foreign
};

struct AviInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    bool familyMovie = false;
};

// Offsets of the picture-with-sound layout, checked against the data.
struct PairLayout {
    uint16_t pictureType = 0;  // 1 JPEG, 2 TIFF
    size_t pictureOffset = 0;
    size_t pictureLength = 0;
    size_t soundOffset = 0;
    size_t soundLength = 0;
    size_t end = 0;
};

struct ContentInfo {
    Content content = Content::Unknown;
    uint16_t status = EXK_UNKNOWN_FORMAT;  // of the analysis: OK, DAMAGED, UNUSABLE ...
    size_t contentSize = 0;                // bytes before any camera padding
    uint32_t width = 0;
    uint32_t height = 0;
    JpegInfo jpeg;
    ExifFacts exif;
    uint16_t family = 0;  // from EXIF (pictures) or the sound parameters
    TiffInfo tiff;
    WavInfo wav;
    AviInfo avi;
    PairLayout pair;
};

// Looks at the bytes (headers only; pictures are not decoded).
ContentInfo Analyse(const uint8_t* data, size_t size);

bool ParseWav(const uint8_t* data, size_t size, WavInfo& info, size_t& contentSize);
bool ParseAvi(const uint8_t* data, size_t size, AviInfo& info, size_t& contentSize);
uint16_t ParsePair(const uint8_t* data, size_t size, PairLayout& pair);

// The picture-with-sound layout, unpadded.
uint16_t BuildPair(uint16_t pictureType, const uint8_t* picture, size_t pictureSize, const uint8_t* sound,
                   size_t soundSize, Bytes& out);

uint16_t MakeWav(uint16_t family, uint32_t milliseconds, Bytes& out);
uint16_t MakeAvi(const Picture& frame, uint32_t frames, Bytes& out);

// The family's largest picture.
void FamilyBox(uint16_t family, uint32_t& width, uint32_t& height);

}  // namespace zq::imaging
