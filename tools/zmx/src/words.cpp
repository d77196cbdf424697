/*
 * Turns a packed camera-job result into a sentence for the user. A few camera codes get fixed
 * wording followed by the code in hex. The extended-error code adds its detail byte when that byte
 * is nonzero, and every other code falls back to ResultText.
 */
#include <cstdio>
#include <string>

#include "camjob/results.h"
#include "context.h"

namespace zq::zmxcli {
namespace {

namespace rc = camjob::result;

std::string Hex(uint32_t value, int digits) {
    char buf[16];
    // %0*X pads to the given digit count, so Hex(0x24, 2) gives "0x24" and Hex(0x3A, 4) gives
    // "0x003A".
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, value);
    return buf;
}

}  // namespace

std::string ExtendedErrorWords(uint8_t ext) {
    switch (ext) {
    case 0x21: return "no card in the camera";
    case 0x23: return "the camera could not take in the file";
    case 0x24: return "the camera does not store this kind of file";
    default: return "the camera reports an error";
    }
}

std::string Words(uint32_t result) {
    const uint16_t code = Code(result);
    const char* words = nullptr;
    switch (code) {
    case rc::kCameraWriteProtected: words = "file is protected"; break;
    case rc::kCameraMemoryFull:
    case rc::kCameraMemoryShort: words = "camera memory is full"; break;
    case rc::kCameraNoFile: words = "the camera holds no such file"; break;
    case rc::kCameraTooManyFiles: words = "too many files in the camera"; break;
    case rc::kNotAvailable: words = "not on this camera model"; break;
    case rc::kCameraExtendedError:
        // A zero byte means no detail, so the case breaks with words still null and the result
        // goes to ResultText.
        if (const uint8_t ext = camjob::ExtendedErrorByte(result))
            return ExtendedErrorWords(ext) + " (" + Hex(code, 4) + ", extended error " + Hex(ext, 2) + ")";
        break;
    default: break;
    }
    if (!words) return ResultText(result);
    return std::string(words) + " (" + Hex(code, 4) + ")";
}

}  // namespace zq::zmxcli
