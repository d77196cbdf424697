#pragma once

#include <string>

#include "zmx.h"

namespace zq::host {

// The Zmx operations the server calls, bound by ordinal from libzmxcmd.so in
// the server's own folder. For tests the environment variable
// ZQ_ZMXHOST_BACKEND may name another library with the same ordinal table
// (a stand-in camera); it is read once at start-up.
struct Backend {
#define ZQ_BACKEND_MEMBER(ordinal, name) decltype(&::name) name = nullptr;
    ZMX_OPERATIONS(ZQ_BACKEND_MEMBER)
#undef ZQ_BACKEND_MEMBER
    void* (*procAddress)(uint32_t) = nullptr;
};

bool LoadBackend(Backend* backend, std::string* error);

}  // namespace zq::host
