/*
 * Loads a helper library from beside this code and finds its ordinal table, keeping the library
 * loaded for the life of the process.
 */
#include "side_library.h"

#include "platform/owned.h"

namespace zq::camjob::detail {

bool LoadSideLibrary(const char* fileName, const char* what, const char* tableSymbol, SideLibrary* out,
                     std::string* error) {
    std::string why;
    platform::Library library(
        platform::OpenLibraryBeside(reinterpret_cast<const void*>(&LoadSideLibrary), fileName, &why));
    if (!library) {
        if (error) *error = std::string("cannot load the ") + what + " " + fileName + ": " + why;
        return false;
    }
    auto table = reinterpret_cast<OrdinalTable>(library.Symbol(tableSymbol));
    if (table == nullptr) {
        if (error) *error = std::string(fileName) + " has no ordinal table";
        return false;
    }
    out->table = table;
    // Releasing ownership keeps the library loaded after library goes out of scope, so table stays
    // callable.
    out->handle = library.release();
    return true;
}

}  // namespace zq::camjob::detail
