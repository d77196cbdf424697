/*
 * Declares the numeric string ids and the lookup helpers. Str(id) goes through the single table
 * from Strings(), so every caption and message is fetched by number.
 */
#pragma once

#include <QString>

#include "desktop/messages.h"

// pixfetch's string table. The numbers below 800 are the ones the
// program's messages have always had; the captions of controls and windows
// sit from 800 up.
namespace zq::fetch {

// An id after an explicit value counts up by one from the id before it. Inserting an entry inside
// a run shifts every later id of that run, while the explicit anchors keep the runs independent.
enum StringId {
    IDS_VERSION_MENU = 101,
    IDS_TITLE = 110,
    IDS_NO_DIALOG = 505,
    IDS_MEMO_FAILED = 507,
    IDS_WRITE_PROTECTED = 509,
    IDS_NO_SPACE = 513,
    IDS_CREATE_FOLDER = 516,
    IDS_FOLDER_FULL = 518,
    IDS_PORT_IN_USE = 525,
    IDS_CANNOT_CONNECT = 526,
    IDS_CANNOT_CONNECT_FILES = 527,
    IDS_CARD_CHANGED = 528,
    IDS_MOVE_FAILED = 529,
    IDS_NO_FILES = 530,
    IDS_SELECT_PICTURES = 532,
    IDS_COPY_FAILED = 533,
    IDS_MEMORY_FAILED = 534,
    IDS_COPY_FORMAT = 535,
    IDS_COPY_NO_MEMORY = 536,
    IDS_COPY_NO_FOLDER = 537,
    IDS_CAPTION = 558,
    IDS_SELECT = 581,
    IDS_RELEASE = 582,
    IDS_GRID_FONT = 590,
    IDS_DRIVE_NOT_READY = 592,
    IDS_FOLDER_TOO_LONG = 593,
    IDS_FOLDER_NAME_TAKEN = 594,
    IDS_VIEW_AND_SELECT = 597,
    IDS_BAD_RANGE = 598,
    IDS_TIME_FONT = 605,
    IDS_ERASE_FAILED = 732,
    IDS_PLAYBACK_FAILED = 734,

    IDS_CONNECTING1 = 800,
    IDS_CONNECTING2,
    IDS_THUMBNAIL_BOX,
    IDS_FILE_NUMBER,
    IDS_MEMORY,
    IDS_CARD,
    IDS_FIRST,
    IDS_PREVIOUS,
    IDS_NEXT,
    IDS_LAST,
    IDS_SELECT_ALL,
    IDS_RELEASE_ALL,
    IDS_SELECT_RANGE,
    IDS_COPY,
    IDS_MEMO_GROUP,
    IDS_MEMO_ENTRY,
    IDS_KIND_GROUP,
    IDS_PLAYBACK,
    IDS_END,
    IDS_CANCEL,
    IDS_OK,
    IDS_POSITION_TEMPLATE,
    IDS_SELECTED_LABEL,
    // KindText depends on these six being consecutive and in kind order 1 to 6.
    IDS_KIND_JPEG = 830,
    IDS_KIND_TIFF,
    IDS_KIND_SOUND,
    IDS_KIND_JPEG_SOUND,
    IDS_KIND_TIFF_SOUND,
    IDS_KIND_MOVIE,
    IDS_PROGRESS_CAPTION = 840,
    IDS_PROGRESS_FILES,
    IDS_PROGRESS_COUNT,
    IDS_DEST_CAPTION = 850,
    IDS_DEST_FOLDER,
    IDS_DEST_DRIVE,
    IDS_DEST_ERASE,
    IDS_DEST_FREE,
    IDS_DEST_FREE_VALUE,
    IDS_ABOUT_CAPTION = 860,
    IDS_ABOUT_VERSION,
    IDS_USAGE = 870,
    IDS_GRID_CAPTION = 880,
    IDS_NUMBER_CAPTION,
    IDS_NUMBER_LABEL,
    IDS_RANGE_CAPTION,
    IDS_RANGE_LABEL,
    IDS_RANGE_DASH,
    IDS_MEMO_CAPTION,
    IDS_MEMO_LABEL,
    IDS_PLAY_CAPTION,
    IDS_PLAY_ELAPSED,
    // ElapsedTimeDisplay measures this template's text, so its entry defines the display's layout.
    IDS_TIME_TEMPLATE,
    IDS_NUMBER_FORMAT,
};

const desktop::StringTable& Strings();
// Each call looks the id up again and returns the text by value.
inline QString Str(int id) { return Strings().Text(id); }

// The text of a file kind (1 to 6); any other value reads as a JPEG file.
QString KindText(int kind);

}  // namespace zq::fetch
