/*
 * Loads the camera command library at run time, fills a ZmxApi table of function pointers, and
 * turns result codes into text. Load first clears any earlier state, then resolves one exported
 * lookup function and asks it for each operation by ordinal. Any failure unloads the library and
 * reports why through error. ResultText prefers shared wording for access failures and otherwise
 * asks the command module's own text function.
 */
#include "zmxcli/zmxapi.h"

#include <cstdio>

#include "platform/library.h"

namespace zq::zmxcli {

ZmxLibrary::~ZmxLibrary() {
    Unload();
}

void ZmxLibrary::Unload() {
    // Clearing the table before closing leaves no pointer into a library that is gone, and every
    // failure path in Load relies on this reset.
    api_ = ZmxApi{};
    zq::platform::CloseLibrary(handle_);
    handle_ = nullptr;
}

bool ZmxLibrary::Load(const std::string& path, std::string* error) {
    Unload();
    std::string why;
    handle_ = zq::platform::OpenLibrary(path, &why);
    if (!handle_) {
        *error = "cannot load " + path + ": " + why;
        return false;
    }
    using ProcAddress = void* (*)(uint32_t);
    auto proc = reinterpret_cast<ProcAddress>(zq::platform::LibrarySymbol(handle_, "ZmxProcAddress"));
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
    // ZMX_OPERATIONS expands the binder once per operation, casting each pointer to the type of
    // the declared function with the same name.
    ZMX_OPERATIONS(ZMXCLI_BIND)
#undef ZMXCLI_BIND
    return true;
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
    // Static local: the lookup runs only once, even when it yields null, and every later call
    // reuses that outcome.
    static TextFn fn = [] {
        void* h = zq::platform::OpenLibraryBeside(reinterpret_cast<const void*>(&ResultText), "libzm1cmd.so");
        return reinterpret_cast<TextFn>(zq::platform::LibrarySymbol(h, "Zm1ResultText"));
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
    // With no text or an empty one, only the padded hex code is returned, for example "0x0012".
    if (!text || !*text) return hex;
    return std::string(hex) + " (" + text + ")";
}

}  // namespace zq::zmxcli
