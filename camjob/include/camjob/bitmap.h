#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Packed bitmaps (the thumbnails the image library decodes): their pixels,
// and the same as PNG files.
namespace zq::camjob {

struct RgbPixels {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;  // width * 3 bytes a row, red green blue, rows from the top
};

// The pixels of a packed bitmap: its header of 40 bytes or more, the
// colour table (the header's count of colours used, or 256 entries for 8
// bits when the count is 0) and the rows, bottom-up or top-down. Reads
// uncompressed 8, 24 and 32 bits per pixel. False, with *out left as it
// was, for another layout, a size over 16384 in either direction, a block
// shorter than its header announces, or a colour index past the table.
bool DecodeDib(const void* dib, size_t size, RgbPixels* out);

// A packed bitmap as PNG bytes; false where DecodeDib is.
bool DibToPng(const void* dib, size_t size, std::string* png);

}  // namespace zq::camjob
