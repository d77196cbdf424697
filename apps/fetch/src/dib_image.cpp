#include "dib_image.h"

#include "camjob/bitmap.h"

namespace zq::fetch {

QImage DibToImage(const void* dib, size_t size) {
    camjob::RgbPixels pixels;
    if (!camjob::DecodeDib(dib, size, &pixels)) return {};
    const QImage rows(pixels.rgb.data(), static_cast<int>(pixels.width), static_cast<int>(pixels.height),
                      static_cast<qsizetype>(pixels.width) * 3, QImage::Format_RGB888);
    // The rows belong to pixels; the conversion makes the image's own copy.
    return rows.convertToFormat(QImage::Format_RGB32);
}

}  // namespace zq::fetch
