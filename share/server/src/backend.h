#pragma once

#include <string>

#include "camjob/binding.h"

namespace zq::host {

// The Zmx operations the server calls, bound by ordinal from libzmxcmd.so in
// the server's own folder, and the library's ordinal table itself. For
// tests the environment variable ZQ_ZMXHOST_BACKEND may name another
// library with the same ordinal table (a stand-in camera); it is read once
// at start-up.
struct Backend : camjob::ZmxApi {
    void* (*procAddress)(uint32_t) = nullptr;
};

// The library stays loaded for the life of the process. False and a
// message when it cannot be loaded or leaves an ordinal empty.
bool LoadBackend(Backend* backend, std::string* error);

}  // namespace zq::host
