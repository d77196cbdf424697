/*
 * Maps the code part of a run's result, as camjob::Code extracts it, to the string id of the
 * closing message, or to 0 when nothing is shown.
 */
#include "copy_result.h"

#include "camjob/results.h"
#include "store_strings.h"

namespace zq::store {

int ResultMessage(uint32_t result) {
    namespace r = camjob::result;
    switch (camjob::Code(result)) {
        case r::kOk:
        // 0x0011 is handled like success and a cancel, with no closing message; any code not
        // listed gets the general failure text.
        case 0x0011:
        case r::kCancelled: return 0;
        case r::kCameraMemoryFull:
        case r::kCameraMemoryShort: return IDS_FAILED_MEMORY_FULL;
        case r::kCameraWriteProtected: return IDS_FAILED_PROTECTED;
        case r::kCameraTooManyFiles: return IDS_FAILED_TOO_MANY;
        case r::kUnknownFileType:
        case r::kBadFileData: return IDS_FAILED_FORMAT;
        case r::kLinkFailed: return IDS_FAILED_CONNECT;
        case r::kOutOfMemory: return IDS_FAILED_NO_MEMORY;
        default: return IDS_FAILED;
    }
}

}  // namespace zq::store
