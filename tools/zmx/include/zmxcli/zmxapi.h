#pragma once

#include <string>

#include "zmx.h"

// The Zmx interface bound at run time. zmx links neither libzmxshare.so nor
// libzmxcmd.so: both export the same names, so it loads one with dlopen and
// binds each operation through the library's ordinal table. Tests fill the
// table with their own functions instead.
namespace zq::zmxcli {

struct ZmxApi {
#define ZMXCLI_FIELD(ord, name) decltype(&::name) name = nullptr;
    ZMX_OPERATIONS(ZMXCLI_FIELD)
#undef ZMXCLI_FIELD
};

// A loaded library: the bound operations stay valid until Unload.
class ZmxLibrary {
public:
    ZmxLibrary() = default;
    ~ZmxLibrary();
    ZmxLibrary(const ZmxLibrary&) = delete;
    ZmxLibrary& operator=(const ZmxLibrary&) = delete;

    // Loads the library file and binds all 83 operations by ordinal. False
    // and a message when the file cannot be loaded, has no ordinal table or
    // leaves an ordinal empty.
    bool Load(const std::string& path, std::string* error);
    void Unload();
    const ZmxApi& api() const { return api_; }

private:
    void* handle_ = nullptr;
    ZmxApi api_;
};

// Text of a Zmx result: the command module's text for its codes, this
// client's own for the codes the shared-access layers add, e.g.
// "0xFF68 (link attempts exhausted)".
std::string ResultText(uint32_t result);

}  // namespace zq::zmxcli
