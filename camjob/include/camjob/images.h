#pragma once

#include <cstdint>
#include <string>

#include "platform/memblock.h"

// The image library's operations that the jobs and programs call, bound by
// ordinal from libexifkit.so beside this library.
namespace zq::camjob {

struct ImageLibrary {
    // Ordinal 41: stores data in folder under a name of the library's
    // choosing (the two 260-byte buffers receive the stored picture's and
    // sound's names); 37 for data it does not store itself.
    uint16_t (*StoreInFolder)(ZqMem data, uint32_t size, const char* folder, char* storedName,
                              char* soundName) = nullptr;
    // Ordinal 34: stores data under path, or the first free "NAME-n.EXT".
    uint16_t (*StoreAsPath)(ZqMem data, uint32_t size, const char* path) = nullptr;
    // Ordinal 50: camera thumbnail data of family 4, 5 or 7 to a packed bitmap.
    uint16_t (*ThumbnailToDib)(uint16_t family, ZqMem thumbnail, ZqMem* dib) = nullptr;
    // Ordinal 42: the data block the camera takes, from files in folder.
    uint16_t (*BuildCameraBlock)(const char* folder, const char* pictureName, const char* soundName, ZqMem* block,
                                 uint32_t* size) = nullptr;
    // By name: pads a block with zeros to whole kilobytes.
    uint16_t (*PadForCamera)(ZqMem* block, uint32_t* size) = nullptr;
};

// Storing answers (ordinals 41 and 34).
namespace store {
constexpr uint16_t kStored = 0;
constexpr uint16_t kNoSpace = 16;
constexpr uint16_t kNothingToStore = 17;
constexpr uint16_t kNotStoredByLibrary = 37;
constexpr uint16_t kNamesExhausted = 39;
constexpr uint16_t kNotWritable = 40;
constexpr uint16_t kNotExif = 41;
constexpr uint16_t kNameRefused = 42;
constexpr uint16_t kNoFolder = 43;
}  // namespace store

// Loads libexifkit.so from beside this library (else the loader's search)
// and binds the operations above. The library stays loaded for the life of
// the process. False and a message when it or an operation is missing.
bool LoadImageLibrary(ImageLibrary* lib, std::string* error);

// Text of a storing answer.
std::string StoreAnswerText(uint16_t answer);

}  // namespace zq::camjob
