#include "backend.h"

#include <cstdlib>

#include "platform/library.h"

namespace zq::host {

bool LoadBackend(Backend* backend, std::string* error) {
    const char* standIn = std::getenv("ZQ_ZMXHOST_BACKEND");
    const bool useStandIn = standIn != nullptr && *standIn != '\0';
    const std::string path = useStandIn ? std::string(standIn) : "libzmxcmd.so";
    // Kept loaded for the life of the process.
    std::string why;
    void* library = useStandIn ? platform::OpenLibrary(path, &why)
                               : platform::OpenLibraryBeside(reinterpret_cast<const void*>(&LoadBackend), path, &why);
    if (library == nullptr) {
        *error = "cannot load " + why;
        return false;
    }
    backend->procAddress = reinterpret_cast<void* (*)(uint32_t)>(platform::LibrarySymbol(library, "ZmxProcAddress"));
    if (backend->procAddress == nullptr) {
        *error = path + " has no Zmx ordinal table";
        return false;
    }
    bool complete = true;
#define ZQ_BACKEND_BIND(ordinal, name)                                                       \
    backend->name = reinterpret_cast<decltype(&::name)>(backend->procAddress(ordinal));      \
    complete = complete && backend->name != nullptr;
    ZMX_OPERATIONS(ZQ_BACKEND_BIND)
#undef ZQ_BACKEND_BIND
    if (!complete) *error = path + " lacks Zmx operations";
    return complete;
}

}  // namespace zq::host
