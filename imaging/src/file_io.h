#pragma once

// Files on disk: reading whole files, and writing new files so that a
// final name only ever shows a complete file and never replaces another.

#include <string>
#include <vector>

#include "common.h"

namespace zq::imaging {

struct StorePart {
    std::string name;  // plain file name inside the folder
    const uint8_t* data;
    size_t size;
};

// The storing answer (EXK_STORE_*) for an errno value.
uint16_t StoreStatusFromErrno(int err);

// 0 when folder is an existing directory; otherwise 43 (missing) or 40.
uint16_t CheckFolder(const std::string& folder);

// True when anything (file, directory, dangling link) has that name.
bool NameExists(const std::string& folder, const std::string& name);

// Writes each part into its own temporary file ".ZQW" + 6 random characters
// in folder, then gives each its name without replacing anything. When a
// name turned out to be taken meanwhile, everything is undone and `taken`
// is set. Answers as EXK_STORE_*.
uint16_t CommitParts(const std::string& folder, const std::vector<StorePart>& parts, bool& taken);

// Writes data to a temporary file beside path and renames it over path.
// Answers an EXK_ status.
uint16_t ReplaceFileContents(const std::string& path, const Bytes& data);

// The folder part of a path ("." when it has none) and the name part.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);

}  // namespace zq::imaging
