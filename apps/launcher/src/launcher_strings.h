/*
 * Declares the ids of camdesk's string table and Str(), which looks an id up in the table from
 * launcher_strings.cpp.
 */
#pragma once

#include <QString>

#include "desktop/messages.h"

// camdesk's string table.
namespace zq::launcher {

enum StringId {
    IDS_TITLE = 100,
    IDS_VERSION_MENU = 101,
    IDS_ABOUT_CAPTION = 102,
    IDS_ABOUT_VERSION = 103,
    IDS_ABOUT_LINE1 = 104,
    IDS_ABOUT_LINE2 = 105,
    IDS_LABEL_TYPES = 110,
    IDS_LABEL_SPEED = 111,
    IDS_LABEL_PORT = 112,
    IDS_BUTTON_FETCH = 113,
    IDS_BUTTON_STORE = 114,
    IDS_THUMBNAIL = 115,
    IDS_END = 116,
    IDS_HELP_TYPES = 120,
    IDS_HELP_SPEED = 121,
    IDS_HELP_PORT = 122,
    IDS_HELP_FETCH = 123,
    IDS_HELP_STORE = 124,
    IDS_INTERNAL_ERROR = 130,
    IDS_FETCH_FAILED = 131,
    IDS_STORE_FAILED = 132,
    IDS_USAGE = 140,
};

const desktop::StringTable& Strings();
// Str(IDS_TITLE), for example, returns the window title text.
inline QString Str(int id) { return Strings().Text(id); }

}  // namespace zq::launcher
