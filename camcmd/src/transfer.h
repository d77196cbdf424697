#pragma once

// Helpers shared by the operations that move file contents.

#include <cstdint>

#include "platform/byteorder.h"
#include "zqlink.h"

namespace zq::cmd {

inline constexpr uint8_t kCmdSendFileToPc = 0xA0;
inline constexpr uint8_t kCmdReceiveFile = 0xA1;
inline constexpr uint8_t kCmdSendThumbnailToPc = 0xA4;
inline constexpr uint8_t kCmdReceiveFileZm70 = 0xA5;
inline constexpr uint8_t kCmdRecord = 0x60;
inline constexpr uint8_t kCmdPlay = 0x70;
inline constexpr uint8_t kCmdDriveInfo = 0xC0;
inline constexpr uint8_t kCmdDirectory = 0xC1;
inline constexpr uint8_t kCmdSendPathToPc = 0xC3;

// Once the camera has announced a transfer it stays in its transfer state
// until told otherwise: three DLE EOT make it leave.
inline void AbortCameraTransfer(ZqMem link) {
    for (int i = 0; i < 3; ++i) SendReply(link, link::kReplyOther);
}

using platform::Le16;
using platform::Le32;

}  // namespace zq::cmd
