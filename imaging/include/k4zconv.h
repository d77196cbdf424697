#pragma once

// k4zconv: the camera's own K4Z picture format (layout in docs/formats.md).
//
// Results: a 16-bit status, 0 for success; the codes are those of exifkit
// (EXK_* in exifkit.h). Outputs are cleared at the start of every call.
// Blocks handed out belong to the caller, who frees them with ZqMemFree; on
// failure nothing is handed out. A damaged or hostile file gives a status,
// never a crash; dimensions are checked before pixel memory is allocated.
// No state is kept between calls; any thread may call.

#include <stdint.h>

#include "platform/memblock.h"

#define K4Z_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

#define K4Z_COMPRESSION_NONE 0
#define K4Z_COMPRESSION_PACKBITS 1

// Result record of ordinal 7.
typedef struct K4zDecodeResult {
    uint32_t status;  // the same status as the return value
    ZqMem image;      // the picture as a packed bitmap (24 bits, bottom-up)
    ZqMem preview;    // the same picture fitted into 80 x 60, a packed bitmap
    char text[20];    // the file's 20 characters, NUL-filled
} K4zDecodeResult;

// Options of ordinal 7: flags (0), reserved, bits per sample of the image
// and of the preview (both must be 8), reserved (0).
typedef struct K4zDecodeOptions {
    uint32_t flags;
    uint32_t reserved0;
    uint8_t imageBits;
    uint8_t previewBits;
    uint8_t reserved1[4];
} K4zDecodeOptions;

// Ordinal 1. Does the file start with a valid K4Z header? 0 and *kind = 1
// for a K4Z picture; EXK_UNKNOWN_FORMAT (0x20) and *kind = 0 for other
// content; EXK_DAMAGED (0x21) for a K4Z signature with an impossible header;
// EXK_IO_ERROR (0x12) when the file cannot be read.
K4Z_API uint16_t K4zIdentifyFile(const char* path, uint16_t* kind);

// Ordinal 7. Decodes a K4Z file. `options` may be null (8, 8); the owner
// window is not used (no window is ever shown) and may be null.
K4Z_API uint16_t K4zDecodeFile(const char* path, K4zDecodeResult* result, const K4zDecodeOptions* options,
                               void* ownerWindow);

// Ordinal table: ordinals 1 and 7, null for any other number.
K4Z_API void* K4zProcAddress(uint32_t ordinal);

// Encodes a K4Z file image from rgb (width x height, 3 bytes R, G, B, rows
// top to bottom, no padding) with up to 20 characters of text (null: none)
// and compression K4Z_COMPRESSION_*. 0 and a new block of exactly *size bytes.
K4Z_API uint16_t K4zEncode(const uint8_t* rgb, uint32_t width, uint32_t height, const char* text,
                           uint8_t compression, ZqMem* block, uint32_t* size);

#ifdef __cplusplus
}  // extern "C"
#endif
