#include "backend.h"

#include <cstdlib>

#include "platform/library.h"

namespace zq::host {

bool LoadBackend(Backend* backend, std::string* error) {
    const char* standIn = std::getenv("ZQ_ZMXHOST_BACKEND");
    std::string path = (standIn != nullptr && *standIn != '\0')
                           ? std::string(standIn)
                           : platform::ModuleFolder(reinterpret_cast<const void*>(&LoadBackend)) + "/libzmxcmd.so";
    // Kept loaded for the life of the process.
    std::string why;
    void* library = platform::OpenLibrary(path, &why);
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
