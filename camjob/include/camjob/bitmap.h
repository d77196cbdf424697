#pragma once

#include <cstddef>
#include <string>

// Packed bitmaps (the thumbnails the image library decodes) as PNG files.
namespace zq::camjob {

// A packed bitmap (40-byte header, colour table, rows) as PNG bytes. False
// for a bitmap of a layout it does not know (compressed, or not 8, 24 or 32
// bits per pixel) or a damaged one.
bool DibToPng(const void* dib, size_t size, std::string* png);

}  // namespace zq::camjob
