#pragma once

#include <cstdint>
#include <string>

// Files on the computer's side of a copy: kinds from names, safe and free
// names, the check that a stored file kept everything, and small writes.
namespace zq::camjob {

// The camera's file-type code from a file name's extension (any case):
// JPG 1, TIF 2, WAV 3, KJA 4, KTA 5, AVI 6; 0 for anything else.
uint16_t FileTypeFromName(const std::string& name);
// The same for a file the user names: also .jpeg and .tiff.
uint16_t FileTypeFromPath(const std::string& path);
// "JPEG", "TIFF", "sound", "JPEG+sound", "TIFF+sound", "movie", "unknown".
const char* FileTypeText(uint16_t fileType);
// "JPG", "TIF", "WAV", "KJA", "KTA", "AVI" (JPG for an unknown code).
const char* FileTypeExtension(uint16_t fileType);

// The camera's file name made safe as a plain file name in a folder: path
// separators, control characters and a leading dot are replaced; an empty
// name becomes "FILE<number>.<ext of the type>".
std::string SafeFileName(const std::string& cameraName, uint16_t fileNumber, uint16_t fileType);

// The name a store will take for `name` in `folder`: the name itself when
// free, else the first free "NAME-n.EXT" (n = 1 ... 9999); empty when none is
// free.
std::string FreeName(const std::string& folder, const std::string& name);

// True when `folder`/`name` is a regular file whose size matches the
// camera's: equal, or equal once rounded up to whole kilobytes (the camera
// pads its files to 1024 bytes and storing trims the padding).
bool SameFileThere(const std::string& folder, const std::string& name, uint64_t cameraSize);

// Did storing keep all of `data`? True when the file at `path` holds every
// byte, or all but a tail of zero bytes (the camera's padding, which the
// image library trims). False and a message otherwise: a shorter file, a
// longer one, or none.
bool StoredWhole(const std::string& path, const void* data, size_t size, std::string* error);

// Writes bytes into a new file under `folder`/`name` (or the next free name)
// through a temporary file linked into place once complete; an existing
// file is never replaced. True and the stored name, or false and a message.
bool StoreBytes(const std::string& folder, const std::string& name, const void* data, size_t size,
                std::string* storedName, std::string* error);

// Can a file be created in the folder? Creates and removes a temporary file.
bool FolderWritable(const std::string& folder, std::string* error);

// Bytes free for this user on the volume of `folder`, in 64 bits; nothing
// when the volume's figures cannot be read.
bool FreeSpace(const std::string& folder, uint64_t* bytes);

}  // namespace zq::camjob
