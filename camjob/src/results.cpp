#include "camjob/results.h"

#include <cstdio>

#include "platform/library.h"

namespace zq::camjob {
namespace {

// The command module's own text function, looked up once; libzm1cmd.so is
// already loaded by the time a result needs a text when the direct library
// is in use, and otherwise it is loaded here only for its texts.
const char* ModuleText(uint32_t value) {
    using TextFn = const char* (*)(uint32_t);
    static const TextFn fn = [] {
        void* h = platform::OpenLibraryBeside(reinterpret_cast<const void*>(&ResultText), "libzm1cmd.so");
        return reinterpret_cast<TextFn>(platform::LibrarySymbol(h, "Zm1ResultText"));
    }();
    return fn ? fn(value) : nullptr;
}

}  // namespace

const char* ResultName(uint16_t code) {
    switch (code) {
    case result::kOk: return "success";
    case result::kCameraNoFile: return "no such file in the camera memory";
    case result::kCameraMemoryFull: return "camera memory full";
    case result::kCameraWriteProtected: return "camera memory or file write-protected";
    case result::kCameraTooManyFiles: return "too many files in the camera memory";
    case result::kCameraExtendedError: return "camera error";
    case result::kEmptyFile: return "empty file";
    case result::kNotAvailable: return "not available on this camera";
    case result::kUnknownFileType: return "file type not recognised";
    case result::kInvalidArgument: return "invalid argument";
    case result::kPortInUse: return "port already in use";
    case result::kNotForModel: return "not for this model, or no camera session";
    case result::kCancelled: return "cancelled";
    case result::kCameraMemoryShort: return "not enough camera memory";
    case result::kBadFileData: return "file data not in the camera's format";
    case result::kLinkFailed: return "link attempts exhausted";
    case result::kOutOfMemory: return "out of memory";
    case result::kServerUnreachable:
        return "the camera server zmxhost could not be reached or did not answer";
    case result::kNoDiskSpace: return "not enough free space on the disk";
    case result::kStoreIncomplete: return "the stored file does not hold every byte received";
    default: return nullptr;
    }
}

std::string ResultText(uint32_t value) {
    const uint16_t code = Code(value);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%04X", code);
    // The server's own code first: the command module has no 0xFFFF.
    const char* text = code == result::kServerUnreachable ? ResultName(code) : ModuleText(value);
    if (!text || !*text) text = ResultName(code);
    if (!text || !*text) return hex;
    return std::string(hex) + " (" + text + ")";
}

uint8_t ExtendedErrorByte(uint32_t value) {
    return Code(value) == result::kCameraExtendedError ? static_cast<uint8_t>((value >> 16) & 0xFF) : 0;
}

bool IsRefusal(uint32_t value) {
    const uint16_t code = Code(value);
    // The camera's extended error counts when the camera said which (the
    // extended byte); without it the exchange itself went wrong.
    const bool extended = ExtendedErrorByte(value) != 0;
    return code == result::kEmptyFile || code == result::kNotAvailable || code == result::kUnknownFileType ||
           code == result::kInvalidArgument || (code > 0xFE00 && code < result::kCameraExtendedError) || extended;
}

bool IsFieldRefusal(uint32_t value) {
    return IsRefusal(value) || Code(value) == result::kNotForModel;
}

}  // namespace zq::camjob
