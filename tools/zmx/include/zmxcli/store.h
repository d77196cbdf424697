#pragma once

#include <cstdint>
#include <string>

#include "platform/memblock.h"

// Storing what came from the camera in a folder.
namespace zq::zmxcli {

// The camera's file name made safe as a plain file name in a folder: path
// separators, control characters and a leading dot are replaced; an empty
// name becomes "FILE<number>.<ext of the type>".
std::string SafeFileName(const std::string& cameraName, uint16_t fileNumber, uint16_t fileType);

// The name the store will take for `name` in `folder`: the name itself when
// free, else the first free "NAME-n.EXT" (n = 1 ... 9999); empty when none is
// free.
std::string FreeName(const std::string& folder, const std::string& name);

// True when `folder`/`name` exists as a regular file whose size matches the
// camera's size: equal, or equal once rounded up to whole kilobytes (the
// camera pads its files to 1024 bytes and storing trims the padding).
bool SameFileThere(const std::string& folder, const std::string& name, uint64_t cameraSize);

// Did storing keep all of `data`? True when the file at `path` holds every
// byte, or all but a tail of zero bytes (the camera's padding, which the
// image library trims). False and a message otherwise: a shorter file, a
// longer one, or none.
bool StoredWhole(const std::string& path, const void* data, size_t size, std::string* error);

// Writes bytes into a new file under `folder`/`name` (or the next free name)
// through a temporary file renamed into place once complete; an existing
// file is never replaced. Used for what the image library does not store
// (the PNG thumbnails). True and the stored name, or false and a message.
bool StoreBytes(const std::string& folder, const std::string& name, const void* data, size_t size,
                std::string* storedName, std::string* error);

// Can a file be created in the folder? Creates and removes a temporary file.
bool FolderWritable(const std::string& folder, std::string* error);

// The image library's storing and thumbnail operations, bound by ordinal.
struct ImageLibrary {
    uint16_t (*StoreAsPath)(ZqMem data, uint32_t size, const char* path) = nullptr;          // ordinal 34
    uint16_t (*ThumbnailToDib)(uint16_t family, ZqMem thumbnail, ZqMem* dib) = nullptr;      // ordinal 50
    uint16_t (*BuildCameraBlock)(const char* folder, const char* pictureName, const char* soundName, ZqMem* block,
                                 uint32_t* size) = nullptr;                                  // ordinal 42
    uint16_t (*PadForCamera)(ZqMem* block, uint32_t* size) = nullptr;
};

// Loads libexifkit.so from the program's folder (else the library path).
bool LoadImageLibrary(ImageLibrary* lib, std::string* error);

// Text of a storing answer (16 no space, 39 no free name, 40 not writable,
// 42 refused name, 43 no folder ...).
std::string StoreAnswerText(uint16_t answer);

// A packed bitmap (40-byte header, colour table, rows) as PNG bytes. False
// for a bitmap of a layout it does not know (compressed, or not 8, 24 or 32
// bits per pixel) or a damaged one.
bool DibToPng(const void* dib, size_t size, std::string* png);

}  // namespace zq::zmxcli
