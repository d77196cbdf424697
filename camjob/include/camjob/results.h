#pragma once

#include <cstdint>
#include <string>

#include "zmx.h"

// Named result codes of the Zmx interface as the programs above it tell
// them apart (the low 16 bits of a result, ZmxCode), and the refusal rules:
// which failures concern one file or value and which mean the link or the
// session is gone.
namespace zq::camjob {

namespace result {
constexpr uint16_t kOk = 0x0000;
// Camera status bytes (0xFE01 to 0xFEFF).
constexpr uint16_t kCameraNoFile = 0xFE07;           // no such file in the memory
constexpr uint16_t kCameraMemoryFull = 0xFE09;
constexpr uint16_t kCameraWriteProtected = 0xFE0F;   // memory or file protected
constexpr uint16_t kCameraTooManyFiles = 0xFE14;
constexpr uint16_t kCameraExtendedError = 0xFEFF;
// The command module.
constexpr uint16_t kEmptyFile = 0xFF45;              // the camera announced an empty file
constexpr uint16_t kNotAvailable = 0xFF46;           // not on this model or variant
constexpr uint16_t kUnknownFileType = 0xFF47;
constexpr uint16_t kInvalidArgument = 0xFF4A;
constexpr uint16_t kPortInUse = 0xFF4C;
constexpr uint16_t kNotForModel = 0xFF4F;            // from the server also: no camera session
constexpr uint16_t kCancelled = 0xFF61;              // a progress callback answered "cancel"
constexpr uint16_t kCameraMemoryShort = 0xFF63;
constexpr uint16_t kBadFileData = 0xFF64;
constexpr uint16_t kLinkFailed = 0xFF68;             // link attempts exhausted
constexpr uint16_t kOutOfMemory = 0xFF87;
// The shared-access layers.
constexpr uint16_t kServerUnreachable = 0xFFFF;
// The jobs of this library.
constexpr uint16_t kNoDiskSpace = 5;                 // the file is larger than the free space
constexpr uint16_t kStoreIncomplete = 6;             // the stored file does not hold what was given
}  // namespace result

// The low 16 bits.
inline uint16_t Code(uint32_t result) {
    return ZmxCode(result);
}

// A short English name of a code ("port already in use"); null for a code
// it does not name.
const char* ResultName(uint16_t code);

// "0xFF68 (link attempts exhausted)": the code in hexadecimal and its text,
// the command module's own text where it has one (libzm1cmd.so's
// Zm1ResultText, looked up beside this library), else ResultName.
std::string ResultText(uint32_t result);

// The extended error byte the camera gave with a 0xFEFF result (bits 16 to
// 23); 0 for any other result, or when the camera could not be asked.
uint8_t ExtendedErrorByte(uint32_t result);

// The camera has no such value or refuses this one (a camera status, the
// camera's extended error with its extended byte, a bad argument or value,
// not for this model, bad data): the run goes on with the next file or
// value (after CameraSession::ResumeAfterRefusal). kNotForModel is left out: from the camera server it
// also means that the camera session is gone.
bool IsRefusal(uint32_t result);

// IsRefusal, or a value this model does not keep (kNotForModel included):
// for reading optional fields such as a name, date or memo.
bool IsFieldRefusal(uint32_t result);

}  // namespace zq::camjob
