/*
 * Looks up every Zmx operation through the library's ordinal lookup function, collects the results
 * in a ZmxApi table, and loads that library either from a path or from beside a given address.
 * BindZmx fills a local table and copies it into *api only when every ordinal resolves, so any
 * failure leaves *api zeroed. Each loader unloads first, opens the library and then calls Bind,
 * which keeps the library handle and the lookup function only after the whole table is bound.
 */
#include "camjob/binding.h"

namespace zq::camjob {

bool BindZmx(ZmxProcAddressFn procAddress, ZmxApi* api, std::string* error) {
    *api = ZmxApi{};
    if (!procAddress) {
        *error = "no Zmx ordinal table (ZmxProcAddress)";
        return false;
    }
    ZmxApi bound;
// For each entry of ZMX_OPERATIONS, casts the ordinal's address to the pointer type of the
// declared function of that name, and returns at the first empty one with its ordinal and name in
// the error.
#define CAMJOB_ZMX_BIND(ordinal, name)                                            \
    bound.name = reinterpret_cast<decltype(&::name)>(procAddress(ordinal));       \
    if (!bound.name) {                                                            \
        *error = "ordinal " #ordinal " (" #name ") is empty";                     \
        return false;                                                             \
    }
    ZMX_OPERATIONS(CAMJOB_ZMX_BIND)
#undef CAMJOB_ZMX_BIND
    *api = bound;
    return true;
}

bool ZmxLibrary::Load(const std::string& path, std::string* error) {
    // Unloading first means a failed load leaves the object empty rather than still holding the
    // previous library.
    Unload();
    std::string why;
    platform::Library library(platform::OpenLibrary(path, &why));
    if (!library) {
        *error = "cannot load " + path + ": " + why;
        return false;
    }
    return Bind(std::move(library), path, error);
}

bool ZmxLibrary::LoadBeside(const void* address, const std::string& fileName, std::string* error) {
    Unload();
    std::string why;
    platform::Library library(platform::OpenLibraryBeside(address, fileName, &why));
    if (!library) {
        *error = "cannot load " + why;
        return false;
    }
    return Bind(std::move(library), fileName, error);
}

bool ZmxLibrary::Bind(platform::Library library, const std::string& path, std::string* error) {
    auto proc = reinterpret_cast<ZmxProcAddressFn>(library.Symbol("ZmxProcAddress"));
    std::string why;
    if (!BindZmx(proc, &api_, &why)) {
        *error = path + ": " + why;
        return false;
    }
    // The library is kept only once every ordinal is bound; on failure api_ is already zeroed by
    // BindZmx.
    library_ = std::move(library);
    procAddress_ = proc;
    return true;
}

void ZmxLibrary::Unload() {
    api_ = ZmxApi{};
    procAddress_ = nullptr;
    library_.reset();
}

}  // namespace zq::camjob
