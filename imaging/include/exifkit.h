#pragma once

// exifkit: image metadata and image formats of the ZM camera family.
//
// The byte layouts named here (the family's JPEG/TIFF/WAV/AVI, the picture
// with sound, the thumbnail data, the data block the camera takes, the
// decoded-picture block) are described in docs/formats.md.
//
// Results: every operation returns a 16-bit status, 0 for success (see the
// EXK_ constants; the storing operations answer with their own decimal
// codes). Outputs are cleared at the start of every call, also on failure.
//
// Memory: blocks are platform memory blocks (platform/memblock.h). A block
// passed in stays the caller's and is never freed or resized here. A block
// handed out belongs to the caller, who frees it with ZqMemFree; on failure
// nothing is handed out.
//
// Bad input: corrupt, truncated or hostile data gives a status, never a
// crash; picture dimensions are checked before any pixel memory is
// allocated. The library never prints and never exits.
//
// Threading: every operation may run on any thread, and different calls may
// run at the same time; the library keeps no state between calls.

#include <stdint.h>

#include "platform/memblock.h"

#define EXK_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// ---- Status codes (identification, checking, conversion) -------------------
#define EXK_OK 0x00
#define EXK_NO_MEMORY 0x10      // out of memory (fixed by the command module)
#define EXK_BAD_ARGUMENT 0x11   // null or out-of-range argument
#define EXK_IO_ERROR 0x12       // a file cannot be opened, read or written
#define EXK_UNKNOWN_FORMAT 0x20 // content of no known format
#define EXK_DAMAGED 0x21        // a known format, but damaged or truncated
#define EXK_NOT_TAKEN 0x22      // a valid file that this camera model does not store
#define EXK_TOO_LARGE 0x23      // dimensions beyond what the model or the library takes
#define EXK_PLAIN_JPEG 0x29     // ordinal 35: a JPEG without EXIF (see the extra value)
#define EXK_UNUSABLE 0x2A       // ordinal 35: recognised, but in no form a camera takes
#define EXK_NO_SOUND 0x2B       // ordinal 44: the picture names no sound file

// ---- Answers of the storing operations (ordinals 41 and 34) ----------------
#define EXK_STORE_OK 0
#define EXK_STORE_NO_SPACE 16        // out of memory or disk space
#define EXK_STORE_BAD_ARGUMENT 17    // no block, bad size, no folder or path
#define EXK_STORE_NOT_STORED 37      // ordinal 41: not a picture it stores itself
#define EXK_STORE_NAMES_EXHAUSTED 39 // no free name left
#define EXK_STORE_NOT_WRITABLE 40    // permission, read-only, name too long
#define EXK_STORE_PATH_REFUSED 42    // the name or path would leave the folder
#define EXK_STORE_NO_FOLDER 43       // the destination folder does not exist

// ---- Camera file types (as in the camera's file names) ---------------------
#define EXK_TYPE_JPEG 1
#define EXK_TYPE_TIFF 2
#define EXK_TYPE_SOUND 3
#define EXK_TYPE_JPEG_SOUND 4 // KJA
#define EXK_TYPE_TIFF_SOUND 5 // KTA
#define EXK_TYPE_MOVIE 6
#define EXK_TYPE_TIFF_MOTOROLA 8 // a big-endian TIFF; counts as 2

// Filled by CheckXIFLoadableMem when the caller passes one (may be null).
typedef struct ExkLoadInfo {
    uint16_t fileType;    // as *detectedType
    uint16_t reserved;
    uint32_t width;       // picture or movie frame size, 0 for a sound
    uint32_t height;
    uint32_t contentSize; // bytes before the camera padding
} ExkLoadInfo;

// Image record of ordinals 15 and 66 (and of the K4Z conversion).
typedef struct ExkImageRecord {
    ZqMem image;       // after 15: the encoded image (the file's bytes);
                       // for 66: a decoded picture (packed bitmap)
    ZqMem thumbnail;   // after 15: the EXIF thumbnail (a JPEG) or null;
                       // for 66: reused when it is a JPEG of the target's
                       // thumbnail size, else a thumbnail is made from image
    char text[20];     // up to 20 characters, NUL-filled; ImageDescription
    uint16_t hasText;  // 1: text is valid
    uint16_t reserved0;
    uint32_t width;    // after 15: the source picture's size
    uint32_t height;
    uint32_t reserved[4];
} ExkImageRecord;

// Options of ordinal 15: bits per sample of the image and of the thumbnail
// (both must be 8), then flags (0).
typedef struct ExkReadOptions {
    uint8_t imageBits;
    uint8_t thumbnailBits;
    uint8_t flags;
} ExkReadOptions;

// Options of ordinal 66: flags (0); the largest file in kilobytes (0: no
// limit; the quality starts at 90 and drops by qualityStep, not below 30,
// until the file fits); flags2 (0).
typedef struct ExkWriterOptions {
    uint8_t flags;
    uint16_t maxKilobytes;
    uint16_t qualityStep;
    uint8_t flags2;
} ExkWriterOptions;

// ---- Looked up by name by the command module ------------------------------

// Can the camera of this model type (3, 4, 5, 7) store the data block (the
// camera's data block: content plus zero padding)? 0 with *detectedType set
// (1 to 6, or 8 for a big-endian TIFF); EXK_NO_MEMORY; any other status:
// not storable. `info` may be null.
EXK_API uint16_t CheckXIFLoadableMem(ZqMem data, uint32_t size, uint16_t modelType, ExkLoadInfo* info,
                                     uint16_t* detectedType);

// Adapts a data block for the camera given as model type × 16 + variant byte
// (0x30: the first ZM-1 variant, which reads no EXIF thumbnail): 0 with a new
// block (*newData, *newSize, a multiple of 1024) that the caller frees, and
// *value = bytes removed. Other cameras and non-JPEG data get a padded copy.
EXK_API uint16_t ModifyXIFMem(uint16_t modelVariant, ZqMem data, uint32_t size, uint32_t* value, ZqMem* newData,
                              uint32_t* newSize);

// ---- Ordinal operations -----------------------------------------------------

// Ordinal 50. Camera thumbnail data of family 4, 5 or 7 (the whole block) to
// a packed bitmap in *dib.
EXK_API uint16_t ExkThumbnailToDib(uint16_t family, ZqMem thumbnail, ZqMem* dib);

// Ordinal 41. Stores received data in `folder` under a name of its own
// choosing; the names stored come back in storedName and soundName (260
// bytes each, may be null). Answers as EXK_STORE_*; 37 for data it does not
// store itself.
EXK_API uint16_t ExkStoreInFolder(ZqMem data, uint32_t size, const char* folder, char* storedName,
                                  char* soundName);

// Ordinal 34. Stores received data under `path`, or, when that file exists,
// under the first free "NAME-n.EXT". Answers as EXK_STORE_*.
EXK_API uint16_t ExkStoreAsPath(ZqMem data, uint32_t size, const char* path);

// Ordinal 35. Identifies a file: status, format, extra value and variant as
// in the kind table of docs/formats.md.
EXK_API uint16_t ExkIdentifyFile(const char* path, uint16_t* format, uint32_t* extra, uint16_t* variant);

// Ordinal 44. The name (no folder) of the sound file a picture refers to,
// in name (260 bytes). EXK_NO_SOUND when it names none.
EXK_API uint16_t ExkGetSoundFileName(const char* picturePath, char* name);

// Ordinal 15. Reads an image file (JPEG, TIFF, PNG, BMP): the file's bytes
// into record->image, the EXIF thumbnail into record->thumbnail, the
// description text; *format: 1 JPEG without EXIF, 2 EXIF JPEG of another
// maker, 3/4/5/7 the family's EXIF JPEG, 10 TIFF, 11 PNG, 12 BMP.
// `options` may be null (8, 8, 0); `reserved` must be 0.
EXK_API uint16_t ExkReadImageFile(const char* path, ExkImageRecord* record, uint16_t* format,
                                  const ExkReadOptions* options, uint32_t reserved);

// Ordinal 26. Decodes an encoded image block (JPEG, TIFF, PNG, BMP) to a
// packed bitmap. A large JPEG may be decoded at 1/2, 1/4 or 1/8 scale, never
// below 1280 x 960.
EXK_API uint16_t ExkDecodeImage(ZqMem image, ZqMem* decoded);

// Ordinal 55. Scales a packed bitmap down to fit size class 1 (640 x 480),
// 2 (1280 x 960), 3 (160 x 120), 4 (80 x 60) or 5 (1024 x 768), keeping the
// aspect ratio and never enlarging.
EXK_API uint16_t ExkScaleImage(ZqMem dib, uint16_t sizeClass, ZqMem* scaled);

// Ordinal 66. Writes record->image (a packed bitmap) as the family's EXIF
// JPEG for target format 3 (ZM-1), 4 (ZM-2), 5 (ZM-50) or 7 (ZM-70) to
// `path`, replacing that file only once the new one is complete. `options`
// may be null (no size limit); `reserved` must be 0.
EXK_API uint16_t ExkWriteImageFile(const char* path, uint16_t targetFormat, const ExkImageRecord* record,
                                   const ExkWriterOptions* options, uint32_t reserved);

// Ordinal 42. Builds the data block the camera takes from files in `folder`
// (a trailing "/" is optional): a picture (JPEG, TIFF) or movie (AVI) name,
// a sound (WAV) name, or a picture and a sound (giving KJA / KTA). Names are
// plain file names. *block and *size: padded to a multiple of 1024.
EXK_API uint16_t ExkBuildCameraBlock(const char* folder, const char* pictureName, const char* soundName,
                                     ZqMem* block, uint32_t* size);

// Ordinal table: the operation with this ordinal (15, 26, 34, 35, 41, 42, 44,
// 50, 55, 66), null for any other number.
EXK_API void* ExkProcAddress(uint32_t ordinal);

// ---- Producers of the family's files (simulator and tests) -----------------
// rgb: width x height pixels, 3 bytes R, G, B, rows top to bottom, no row
// padding. Each answers 0 and a new block with its exact content size.

typedef struct ExkPictureInfo {
    const char* dateTime;         // "YYYY:MM:DD HH:MM:SS", null: 2000:01:01 00:00:00
    const char* description;      // up to 20 characters, or null
    const char* relatedSoundFile; // RelatedSoundFile tag (JPEG), or null
} ExkPictureInfo;

// The family's picture: fileType 1 (EXIF JPEG with the family's thumbnail)
// or 2 (TIFF). `info` may be null.
EXK_API uint16_t ExkMakeCameraPicture(uint16_t family, uint16_t fileType, const uint8_t* rgb, uint32_t width,
                                      uint32_t height, const ExkPictureInfo* info, ZqMem* block, uint32_t* size);

// The family's sound (family 4: 8000 Hz 8-bit, 7: 11025 Hz 16-bit), a tone.
EXK_API uint16_t ExkMakeCameraSound(uint16_t family, uint32_t milliseconds, ZqMem* block, uint32_t* size);

// The ZM-70 movie: an MJPEG AVI of `frames` frames (1 to 100) of the picture
// (at most 320 x 240).
EXK_API uint16_t ExkMakeCameraMovie(const uint8_t* rgb, uint32_t width, uint32_t height, uint32_t frames,
                                    ZqMem* block, uint32_t* size);

// The picture-with-sound layout (KJA for a JPEG picture, KTA for a TIFF).
EXK_API uint16_t ExkMakePictureWithSound(ZqMem picture, uint32_t pictureSize, ZqMem sound, uint32_t soundSize,
                                         ZqMem* block, uint32_t* size);

// The thumbnail data the camera of family 4, 5 or 7 sends for a picture.
EXK_API uint16_t ExkMakeThumbnailData(uint16_t family, const uint8_t* rgb, uint32_t width, uint32_t height,
                                      ZqMem* block, uint32_t* size);

// Pads *block (resized in place) with zeros to the next multiple of 1024 and
// updates *size.
EXK_API uint16_t ExkPadForCamera(ZqMem* block, uint32_t* size);

#ifdef __cplusplus
}  // extern "C"
#endif
