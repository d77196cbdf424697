/*
 * Turns a copy's result code into the message string to show, or 0.
 */
#include "copy_result.h"

#include "fetch_strings.h"

namespace zq::fetch {

namespace {

constexpr uint16_t kCancelled = 0xFF61;
constexpr uint16_t kNoSpace = 5;

}  // namespace

int CopyResultMessage(uint32_t result) {
    // The high 16 bits are dropped, so 0x00010005 counts as 5 and gives IDS_NO_SPACE.
    switch (result & 0xFFFFu) {
        case 0:
        case kCancelled:
        case 17: return 0;
        case kNoSpace: return IDS_NO_SPACE;
        case 16: return IDS_COPY_NO_MEMORY;
        case 37:
        case 41:
        case 42: return IDS_COPY_FORMAT;
        case 39:
        case 40: return IDS_FOLDER_FULL;
        case 43: return IDS_COPY_NO_FOLDER;
        default: return IDS_COPY_FAILED;
    }
}

}  // namespace zq::fetch
