/*
 * Loads the Zmx command library, taken from a non-empty ZQ_ZMXHOST_BACKEND or else libzmxcmd.so
 * beside this module, and binds its ordinal table into the Backend. The library stays loaded only
 * when binding succeeds.
 */
#include "backend.h"

#include <cstdlib>

#include "platform/owned.h"

namespace zq::host {

bool LoadBackend(Backend* backend, std::string* error) {
    const char* standIn = std::getenv("ZQ_ZMXHOST_BACKEND");
    const bool useStandIn = standIn != nullptr && *standIn != '\0';
    const std::string path = useStandIn ? std::string(standIn) : "libzmxcmd.so";
    std::string why;
    platform::Library library(useStandIn ? platform::OpenLibrary(path, &why)
                                         : platform::OpenLibraryBeside(reinterpret_cast<const void*>(&LoadBackend),
                                                                       path, &why));
    if (!library) {
        *error = "cannot load " + why;
        return false;
    }
    auto proc = reinterpret_cast<camjob::ZmxProcAddressFn>(library.Symbol("ZmxProcAddress"));
    if (!camjob::BindZmx(proc, backend, &why)) {
        *error = path + ": " + why;
        return false;
    }
    backend->procAddress = proc;
    // The handle is released, not closed, because the bound operation pointers point into the
    // library.
    library.release();
    return true;
}

}  // namespace zq::host
