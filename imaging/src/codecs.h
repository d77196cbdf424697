#pragma once

// The picture codecs: JPEG (libjpeg-turbo), EXIF (libexif), TIFF (libtiff),
// PNG (libpng) and the uncompressed BMP, all on memory buffers. None of them
// prints or exits; every failure is a status.

#include <string>

#include "common.h"

namespace zq::imaging {

struct JpegInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    int components = 0;
    bool progressive = false;
    bool arithmetic = false;
    bool ycc = false;  // three components coded as Y'CbCr
};

// Reads the headers only. EXK_DAMAGED for anything libjpeg rejects.
uint16_t JpegProbe(const uint8_t* data, size_t size, JpegInfo& info);

// Decodes to RGB. scaleDenom 1, 2, 4 or 8 fixes the DCT scale; 0 picks the
// smallest picture that still covers minWidth x minHeight. strict: a
// corrupt-data warning (truncation included) fails with EXK_DAMAGED.
uint16_t JpegDecode(const uint8_t* data, size_t size, Picture& pic, int scaleDenom, uint32_t minWidth,
                    uint32_t minHeight, bool strict);

// Baseline Y'CbCr 4:2:2 JPEG without JFIF header; exifApp1, when not empty,
// is written as the APP1 segment (it starts with "Exif\0\0").
uint16_t JpegEncode(const Picture& pic, int quality, const Bytes& exifApp1, Bytes& out);

// Length of the JPEG up to and including its last EOI when only zero bytes
// follow it; the whole size otherwise.
size_t JpegContentSize(const uint8_t* data, size_t size);

struct ExifFacts {
    bool present = false;
    std::string make;
    std::string model;
    std::string description;
    std::string relatedSound;
    uint16_t orientation = 1;  // the Orientation tag, 1 to 8
    Bytes thumbnail;           // the IFD1 JPEG thumbnail, empty when none
};

// The EXIF block of a JPEG (APP1 "Exif\0\0" before the first scan).
bool ExifFromJpeg(const uint8_t* data, size_t size, ExifFacts& facts);

// The family of a picture's Make/Model: 3, 4, 5, 7, or 0 for another maker.
uint16_t FamilyFromExif(const ExifFacts& facts);

struct ExifSpec {
    uint16_t family = 4;
    uint32_t width = 0;
    uint32_t height = 0;
    std::string dateTime;
    std::string description;
    std::string relatedSound;
    Bytes thumbnail;  // JPEG for IFD1, or empty
};

// The APP1 payload ("Exif\0\0" + TIFF structure) for the family's picture.
uint16_t BuildExifApp1(const ExifSpec& spec, Bytes& app1);

// Copies a JPEG with its EXIF block changed: thumbnail dropped and/or the
// RelatedSoundFile tag set. A JPEG without EXIF is copied unchanged.
uint16_t RewriteJpegExif(const uint8_t* data, size_t size, bool dropThumbnail, const std::string* relatedSound,
                         Bytes& out);

struct TiffInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    bool motorola = false;
    bool plainRgb = false;  // uncompressed, 8-bit RGB, contiguous
    std::string make;
    std::string model;
    std::string description;
    std::string relatedSound;  // from the EXIF directory
};

uint16_t TiffProbe(const uint8_t* data, size_t size, TiffInfo& info);
uint16_t TiffDecode(const uint8_t* data, size_t size, Picture& pic);
uint16_t TiffEncode(const Picture& pic, const std::string& make, const std::string& model,
                    const std::string& dateTime, const std::string& description, Bytes& out);

uint16_t PngProbe(const uint8_t* data, size_t size, uint32_t& width, uint32_t& height);
uint16_t PngDecode(const uint8_t* data, size_t size, Picture& pic);

// Uncompressed 24- and 32-bit BMP. EXK_UNUSABLE for other BMP variants.
uint16_t BmpProbe(const uint8_t* data, size_t size, uint32_t& width, uint32_t& height);
uint16_t BmpDecode(const uint8_t* data, size_t size, Picture& pic);

}  // namespace zq::imaging
