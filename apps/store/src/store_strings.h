/*
 * Numbers every text pixstore shows; Str(id) fetches the text from the table in store_strings.cpp.
 */
#pragma once

#include <QString>

#include "desktop/messages.h"

// pixstore's string table. The messages keep the numbers they have always
// had (below 700); captions of windows and controls sit from 800 up.
namespace zq::store {

enum StringId {
    IDS_VERSION_MENU = 101,
    IDS_TITLE = 110,
    IDS_NO_DIALOG = 505,
    IDS_NO_WRITABLE_FILES = 601,
    IDS_SKIP_PROTECTED = 602,
    IDS_PORT_IN_USE = 603,
    IDS_CANNOT_CONNECT = 604,
    IDS_CANNOT_CONNECT_DATA = 605,
    IDS_MEMORY_FAILED = 606,
    IDS_CANNOT_ACCESS = 607,
    IDS_NOT_COPIED = 608,
    IDS_FAILED_MEMORY_FULL = 610,
    IDS_FAILED_PROTECTED = 611,
    IDS_FAILED_TOO_MANY = 612,
    IDS_FAILED_FORMAT = 613,
    IDS_FAILED_CONNECT = 614,
    IDS_FAILED_NO_MEMORY = 615,
    IDS_FAILED = 616,
    IDS_SELECT_IMAGE = 620,
    IDS_DRIVE_NOT_READY = 621,
    IDS_FILE_SELECTION = 622,
    IDS_NO_IMAGE_LIBRARY = 623,

    // An id without a value follows the one above: IDS_CONNECTING2 is 801, IDS_CANCEL 802, IDS_OK
    // 803. Each block starts at a multiple of ten, so an entry inserted within a block shifts only
    // the ids after it, up to the next explicit value.
    IDS_CONNECTING1 = 800,
    IDS_CONNECTING2,
    IDS_CANCEL,
    IDS_OK,
    IDS_PROGRESS_CAPTION = 810,
    IDS_PROGRESS_FILES,
    IDS_PROGRESS_COUNT,
    IDS_MEMORY_CAPTION = 820,
    IDS_MEMORY_TEXT,
    IDS_MEMORY,
    IDS_CARD,
    IDS_PICKER_FILES = 830,
    IDS_PICKER_FOLDER,
    IDS_PICKER_TYPE,
    IDS_PICKER_DRIVE,
    IDS_PICKER_START,
    IDS_PICKER_END,
    IDS_AUDIO_CAPTION = 840,
    IDS_AUDIO_YES,
    IDS_AUDIO_ALL_YES,
    IDS_AUDIO_NEXT,
    IDS_AUDIO_CANCEL,
    IDS_ABOUT_CAPTION = 850,
    IDS_ABOUT_VERSION,
    IDS_ABOUT_LINE1,
    IDS_ABOUT_LINE2,
    IDS_FILTER_K4Z = 860,
    IDS_FILTER_EXIF,
    IDS_FILTER_AUDIO,
    IDS_FILTER_MOVIE,
    IDS_USAGE = 870,
};

const desktop::StringTable& Strings();
// Returns a QString by value; each call looks the id up anew.
inline QString Str(int id) { return Strings().Text(id); }

}  // namespace zq::store
