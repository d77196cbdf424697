#include "backend.h"

#include <dlfcn.h>

#include <cstdlib>

#include "platform/ipc.h"

namespace zq::host {

bool LoadBackend(Backend* backend, std::string* error) {
    const char* standIn = std::getenv("ZQ_ZMXHOST_BACKEND");
    std::string path = (standIn != nullptr && *standIn != '\0')
                           ? std::string(standIn)
                           : platform::IpcModuleFolder(reinterpret_cast<const void*>(&LoadBackend)) + "/libzmxcmd.so";
    // Kept loaded for the life of the process.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        *error = std::string("cannot load ") + dlerror();
        return false;
    }
    backend->procAddress = reinterpret_cast<void* (*)(uint32_t)>(dlsym(library, "ZmxProcAddress"));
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
