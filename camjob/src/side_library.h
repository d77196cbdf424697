#pragma once

#include <cstdint>
#include <string>

// The image libraries the workflows call (libexifkit.so, libk4zconv.so) are
// loaded from beside this code and bound through their ordinal tables.
namespace zq::camjob::detail {

using OrdinalTable = void* (*)(uint32_t ordinal);

struct SideLibrary {
    void* handle = nullptr;        // stays loaded for the life of the process
    OrdinalTable table = nullptr;  // the library's ordinal table
};

// Loads fileName from beside this library (else the loader's search) and
// finds its ordinal table under tableSymbol. The library is kept loaded: the
// bound operations are handed out by value. False with *error ("cannot load
// the <what> <fileName>: <why>", or the missing table) otherwise.
bool LoadSideLibrary(const char* fileName, const char* what, const char* tableSymbol, SideLibrary* out,
                     std::string* error);

}  // namespace zq::camjob::detail
