#pragma once

#include <string>

#include "platform/export.h"
#include "platform/serial.h"

namespace zq::platform {

// Opens a new pseudo-terminal. The master side is returned as an open port
// (the camera's side of the line in the simulator); the slave side is left
// for the other program to open by its path, and is already in raw mode so
// nothing written before that program opens it is echoed or altered.
// The slave stays usable after the other program closes it: the master never
// sees a hang-up between two sessions.
ZQ_PLATFORM_API PortResult OpenPtyMaster(PortHandle* master, std::string* slavePath);

}  // namespace zq::platform
