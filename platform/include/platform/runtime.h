#pragma once

#include <string>

#include "platform/export.h"

// The per-user runtime folder: $XDG_RUNTIME_DIR/zq when that variable is
// set, else /tmp/zq-<uid>. Created with mode 0700; a folder owned by another
// user or open to group or others is refused. Tests point it elsewhere only
// through XDG_RUNTIME_DIR.
namespace zq::platform {

// Returns true and the folder's path, creating it when missing; false and a
// message otherwise.
ZQ_PLATFORM_API bool RuntimeDir(std::string* path, std::string* error);

// <runtime>/<name>, created like the runtime folder itself ("ports", "ipc").
ZQ_PLATFORM_API bool RuntimeSubdir(const std::string& name, std::string* path, std::string* error);

// The port directory <runtime>/ports: a symlink COM<n> -> device registers a
// device under a COM number (the camera simulator does this for its pty,
// the USB search for the adapter it finds).
ZQ_PLATFORM_API bool RegisterComPort(int comNumber, const std::string& devicePath, std::string* error);
ZQ_PLATFORM_API bool UnregisterComPort(int comNumber);

// Lowest number >= from (1..256) that has no entry in the port directory and
// is not COM1..COM4 backed by an existing device. 0 when none is free.
ZQ_PLATFORM_API int FindFreeComNumber(int from);

}  // namespace zq::platform
