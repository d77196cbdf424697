#include "platform/library.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/auxv.h>
#include <unistd.h>

namespace zq::platform {

namespace {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

std::string ProgramFolder() {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {};
    return FolderOf(std::string(exe, static_cast<size_t>(n)));
}

std::string ModuleFolder(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
    // The main program is reported by the name it was started under: no
    // folder at all, a relative one, or a link such as /usr/bin/zmx whose
    // folder holds none of the suite's modules. The kernel knows its file.
    Dl_info program{};
    if (dladdr(reinterpret_cast<const void*>(getauxval(AT_PHDR)), &program) != 0 &&
        program.dli_fbase == info.dli_fbase) {
        return ProgramFolder();
    }
    char real[PATH_MAX];
    if (realpath(info.dli_fname, real) != nullptr) return FolderOf(real);
    return FolderOf(info.dli_fname);
}

void* OpenLibrary(const std::string& path, std::string* error) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr && error != nullptr) {
        const char* why = dlerror();
        *error = why ? why : "cannot load " + path;
    }
    return library;
}

void* OpenLibraryBeside(const void* address, const std::string& fileName, std::string* error) {
    const std::string folder = ModuleFolder(address);
    return OpenLibrary(folder.empty() ? fileName : folder + "/" + fileName, error);
}

void* LibrarySymbol(void* library, const char* name) {
    return library != nullptr && name != nullptr ? dlsym(library, name) : nullptr;
}

void CloseLibrary(void* library) {
    if (library != nullptr) dlclose(library);
}

}  // namespace zq::platform
