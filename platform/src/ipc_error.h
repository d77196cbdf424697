#pragma once

#include <string>

namespace zq::platform {

// Keeps "<what>: <strerror(errno)>" for IpcLastErrorText on this thread.
void SetIpcError(const std::string& what);

}  // namespace zq::platform
