#pragma once

#include <cstdint>
#include <string>

#include "platform/owned.h"
#include "zmx.h"

// The Zmx interface bound by ordinal. libzmxcmd.so and libzmxshare.so export
// the same names, so a program that may use either loads one at run time and
// binds every operation through its ordinal table; the server binds
// libzmxcmd.so the same way. Tests fill a ZmxApi with their own functions.
namespace zq::camjob {

// One pointer per operation of the interface, named as the operation.
struct ZmxApi {
#define CAMJOB_ZMX_FIELD(ordinal, name) decltype(&::name) name = nullptr;
    ZMX_OPERATIONS(CAMJOB_ZMX_FIELD)
#undef CAMJOB_ZMX_FIELD
};

// The ordinal table a library exports (ZmxProcAddress).
using ZmxProcAddressFn = void* (*)(uint32_t ordinal);

// Binds all 83 operations through procAddress. False, with *api emptied and
// a message naming the first empty ordinal, when one is missing.
bool BindZmx(ZmxProcAddressFn procAddress, ZmxApi* api, std::string* error);

// A library of the Zmx interface, loaded and bound; the operations stay
// valid while this object lives.
class ZmxLibrary {
public:
    ZmxLibrary() = default;
    ZmxLibrary(ZmxLibrary&&) = default;
    ZmxLibrary& operator=(ZmxLibrary&&) = default;

    // Loads the library at path (OpenLibrary) and binds it. False and a
    // message when it cannot be loaded, has no ordinal table or leaves an
    // ordinal empty; nothing stays loaded then.
    bool Load(const std::string& path, std::string* error);
    // The same for fileName beside the module that holds `address`
    // (OpenLibraryBeside).
    bool LoadBeside(const void* address, const std::string& fileName, std::string* error);
    void Unload();

    bool loaded() const { return static_cast<bool>(library_); }
    const ZmxApi& api() const { return api_; }
    ZmxProcAddressFn procAddress() const { return procAddress_; }

private:
    bool Bind(platform::Library library, const std::string& path, std::string* error);

    platform::Library library_;
    ZmxApi api_;
    ZmxProcAddressFn procAddress_ = nullptr;
};

}  // namespace zq::camjob
