#include "zmxcli/zmxapi.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace zq::zmxcli {

ZmxLibrary::~ZmxLibrary() {
    Unload();
}

void ZmxLibrary::Unload() {
    api_ = ZmxApi{};
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
}

bool ZmxLibrary::Load(const std::string& path, std::string* error) {
    Unload();
    // RTLD_LOCAL: the two libraries export the same names, and whichever is
    // loaded must not resolve anyone else's symbols.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        *error = "cannot load " + path + ": " + (why ? why : "unknown error");
        return false;
    }
    using ProcAddress = void* (*)(uint32_t);
    auto proc = reinterpret_cast<ProcAddress>(dlsym(handle_, "ZmxProcAddress"));
    if (!proc) {
        *error = path + " has no ordinal table (ZmxProcAddress)";
        Unload();
        return false;
    }
#define ZMXCLI_BIND(ord, name)                                                      \
    api_.name = reinterpret_cast<decltype(&::name)>(proc(ord));                     \
    if (!api_.name) {                                                               \
        *error = path + ": ordinal " #ord " (" #name ") is empty";                  \
        Unload();                                                                   \
        return false;                                                               \
    }
    ZMX_OPERATIONS(ZMXCLI_BIND)
#undef ZMXCLI_BIND
    return true;
}

std::string ProgramFolder() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return ".";
    return exe.parent_path().string();
}

namespace {

const char* SharedAccessText(uint16_t code) {
    switch (code) {
    case 0xFFFF: return "the camera server zmxhost could not be reached or did not answer";
    default: return nullptr;
    }
}

// The command module's own text function, looked up once; the library is
// already loaded by the time a result needs a text (libzmxcmd.so links it,
// and otherwise it is loaded here only for its texts).
const char* ModuleText(uint32_t result) {
    using TextFn = const char* (*)(uint32_t);
    static TextFn fn = [] {
        void* h = dlopen((ProgramFolder() + "/libzm1cmd.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!h) h = dlopen("libzm1cmd.so", RTLD_NOW | RTLD_LOCAL);
        return h ? reinterpret_cast<TextFn>(dlsym(h, "Zm1ResultText")) : nullptr;
    }();
    return fn ? fn(result) : nullptr;
}

}  // namespace

std::string ResultText(uint32_t result) {
    const uint16_t code = ZmxCode(result);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%04X", code);
    const char* text = SharedAccessText(code);
    if (!text) text = ModuleText(result);
    if (!text || !*text) return hex;
    return std::string(hex) + " (" + text + ")";
}

}  // namespace zq::zmxcli
