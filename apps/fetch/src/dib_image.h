#pragma once

#include <QImage>

#include <cstddef>

namespace zq::fetch {

// A packed device-independent bitmap (its 40-byte or longer information
// header, colour table and pixel rows, as the image library's thumbnail
// conversion hands it out) as an RGB32 QImage. A null image for a block
// too short for what its header announces or of a layout the decoder does
// not read (see camjob::DecodeDib). Safe on any thread.
QImage DibToImage(const void* dib, size_t size);

}  // namespace zq::fetch
