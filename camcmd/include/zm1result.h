#pragma once

// Result values of the Zm1 camera interface.
//
// Every Zm1 operation returns a 32-bit value:
//   bits  0-15  the result code below (0 = success);
//   bits 16-23  for 0xFEFF, the camera's extended error byte (command 0x36);
//   bits 24-31  the camera's detail byte (second byte of its reply), on
//               success as well as on a camera-reported failure.
// Callers test only the low 16 bits (Zm1Code).

#include <cstdint>

#define ZM1RESULT_API __attribute__((visibility("default")))

namespace zq::cmd {

using Zm1Result = uint32_t;

inline constexpr uint16_t kZm1Ok = 0x0000;
// 0xFE01..0xFEFE: the camera answered with this status byte (low byte).
inline constexpr uint16_t kZm1CameraStatusBase = 0xFE00;
// The camera answered status 0xFF; bits 16-23 hold its extended error byte.
inline constexpr uint16_t kZm1CameraExtendedError = 0xFEFF;
// The image-metadata library (exifkit) or one of its functions is missing.
inline constexpr uint16_t kZm1NoImageLibrary = 0xFF44;
// The camera announced an empty file, or the first ZM-1 variant has no date
// for the file.
inline constexpr uint16_t kZm1EmptyFile = 0xFF45;
// Not available on this camera model or variant (also every modem operation).
inline constexpr uint16_t kZm1NotAvailable = 0xFF46;
// Unrecognised file type (extension from the camera, or refused by exifkit).
inline constexpr uint16_t kZm1UnknownFileType = 0xFF47;
// The camera identified itself with a model type below 3.
inline constexpr uint16_t kZm1BadModelType = 0xFF48;
// The camera reported an operating state other than 0 or 1.
inline constexpr uint16_t kZm1BadState = 0xFF49;
inline constexpr uint16_t kZm1InvalidArgument = 0xFF4A;
// Null session handle, or a handle that is not an open session.
inline constexpr uint16_t kZm1BadSession = 0xFF4B;
// The port is already open in this process, or another program holds it.
inline constexpr uint16_t kZm1PortAlreadyOpen = 0xFF4C;
// The camera sent ENQ instead of acknowledging the identification.
inline constexpr uint16_t kZm1Enq = 0xFF4D;
// Not available for this model type; from the link also a CRC mismatch.
inline constexpr uint16_t kZm1NotForModel = 0xFF4F;
// Line error while waiting for an acknowledgement.
inline constexpr uint16_t kZm1LineError = 0xFF5C;
inline constexpr uint16_t kZm1Cancelled = 0xFF61;
// All attempts of the link for one frame were used up.
inline constexpr uint16_t kZm1RetriesExhausted = 0xFF68;
// The session block could not be locked while closing.
inline constexpr uint16_t kZm1SessionLockFailed = 0xFF69;
// Progress mode 2 or 3 without an owner window.
inline constexpr uint16_t kZm1NoOwnerWindow = 0xFF83;
// Out of memory, or the link's reply worker thread failed.
inline constexpr uint16_t kZm1OutOfMemory = 0xFF87;
inline constexpr uint16_t kZm1CommError = 0xFF91;
inline constexpr uint16_t kZm1Timeout = 0xFF92;
// Framing error, or a size that differs from the one announced.
inline constexpr uint16_t kZm1FramingError = 0xFF94;
// Speed not possible: invalid code, below 9600 for a ZM-70, or refused by the port.
inline constexpr uint16_t kZm1BadSpeed = 0xFF9A;
// The port cannot be opened, set up or released.
inline constexpr uint16_t kZm1PortError = 0xFF9B;

inline constexpr uint16_t Zm1Code(Zm1Result r) { return static_cast<uint16_t>(r & 0xFFFF); }
inline constexpr uint8_t Zm1DetailByte(Zm1Result r) { return static_cast<uint8_t>(r >> 24); }
inline constexpr uint8_t Zm1ExtendedByte(Zm1Result r) { return static_cast<uint8_t>((r >> 16) & 0xFF); }
inline constexpr bool Zm1Succeeded(Zm1Result r) { return Zm1Code(r) == kZm1Ok; }
// The camera status byte behind a 0xFE01..0xFEFF code, else 0.
inline constexpr uint8_t Zm1CameraStatus(Zm1Result r) {
    const uint16_t c = Zm1Code(r);
    return (c > kZm1CameraStatusBase && c <= kZm1CameraExtendedError) ? static_cast<uint8_t>(c & 0xFF) : 0;
}

}  // namespace zq::cmd

extern "C" {

// English text of the low 16 bits of a result, for logs and the command-line
// client: "success", "camera status 0x05", "invalid argument" ... Codes the
// module never returns give "unknown result". The text is static.
ZM1RESULT_API const char* Zm1ResultText(uint32_t result);

}
