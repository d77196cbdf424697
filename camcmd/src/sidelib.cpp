#include "sidelib.h"

#include <dlfcn.h>

#include <string>

namespace zq::cmd {

void* OpenSideLibrary(const char* fileName) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OpenSideLibrary), &info) && info.dli_fname) {
        std::string path = info.dli_fname;
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos) {
            path.resize(slash + 1);
            if (void* lib = dlopen((path + fileName).c_str(), RTLD_NOW | RTLD_LOCAL)) return lib;
        }
    }
    return dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
}

void* SideLibrarySymbol(void* library, const char* name) { return library ? dlsym(library, name) : nullptr; }

void CloseSideLibrary(void* library) {
    if (library) dlclose(library);
}

}  // namespace zq::cmd
