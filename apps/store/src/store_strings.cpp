/*
 * Holds the English text of every pixstore string id, looked up through Str. Messages with %d or
 * %s carry printf-style placeholders that the caller fills. A '&' in a control caption marks its
 * keyboard mnemonic. The filter texts use the "shown text|*.ext" form that ParseTypeFilter splits,
 * and IDS_USAGE is the text main hands to InfoRequested.
 */
#include "store_strings.h"

namespace zq::store {

// A function-local static: the table is built on the first call, and every later call returns the
// same object. C++ runs that first initialization once even if threads race.
const desktop::StringTable& Strings() {
    // Each entry pairs an id from store_strings.h with its text. IDS_PROGRESS_COUNT takes two
    // numbers, as "3 / 10". IDS_SKIP_PROTECTED and IDS_NOT_COPIED take one count, and
    // IDS_CANNOT_ACCESS takes a folder path. Line breaks inside the messages are "\n" escapes, and
    // a text spread over several source lines joins into one string by adjacent-literal
    // concatenation.
    static const desktop::StringTable table{
        {IDS_VERSION_MENU, "&Version information of Copy to camera(pixstore)..."},
        {IDS_TITLE, "Copy to camera"},
        {IDS_NO_DIALOG, "Cannot create dialog box.\n\nSecure sufficient memory or disk space.\t"},
        {IDS_NO_WRITABLE_FILES, "Write enabled files do not exist. Cannot copy to camera."},
        {IDS_SKIP_PROTECTED,
         "%d files out of specified ones are copy-protected. \n\n Cannot copy to camera. \n\n Skip these files?"},
        {IDS_PORT_IN_USE, "COM port already used. \n\nQuit other programs occupying the COM port."},
        {IDS_CANNOT_CONNECT, "Cannot connect to camera. \n\nMake sure that camera is connected to COM port."},
        {IDS_CANNOT_CONNECT_DATA,
         "Cannot connect with camera. \n\nMake sure that camera is correctly connected to card and that data "
         "exists."},
        {IDS_MEMORY_FAILED, "Failed to select memory."},
        {IDS_CANNOT_ACCESS, "Cannot access %s folder. \n\nSecure sufficient memory or free space on disk."},
        {IDS_NOT_COPIED, "There are %d files that cannot be copied to camera."},
        {IDS_FAILED_MEMORY_FULL, "Cannot copy to camera. \n\nInsufficient camera memory."},
        {IDS_FAILED_PROTECTED, "Cannot copy to camera. \n\nCamera memory is write protected."},
        {IDS_FAILED_TOO_MANY,
         "Cannot copy to camera. \n\nMaximum number of files exists in camera memory and new file cannot be "
         "created."},
        {IDS_FAILED_FORMAT, "Cannot copy to camera. \n\nData format of specified files is incorrect."},
        {IDS_FAILED_CONNECT, "Cannot copy to camera. \n\nCannot connect to camera."},
        {IDS_FAILED_NO_MEMORY, "Cannot copy to camera. \n\nInsufficient memory."},
        {IDS_FAILED, "Cannot copy to camera."},
        {IDS_SELECT_IMAGE, "Select image."},
        {IDS_DRIVE_NOT_READY, "Drive not ready for."},
        {IDS_FILE_SELECTION, "File selection"},
        {IDS_NO_IMAGE_LIBRARY,
         "Cannot copy to camera. \n\nThe image libraries libexifkit.so and libk4zconv.so cannot be loaded. "
         "Reinstall the program."},

        {IDS_CONNECTING1, "Currently connecting to camera."},
        {IDS_CONNECTING2, "Please wait for a minute."},
        {IDS_CANCEL, "Cancel"},
        {IDS_OK, "OK"},
        {IDS_PROGRESS_CAPTION, "Copying to camera"},
        {IDS_PROGRESS_FILES, "No. of files"},
        {IDS_PROGRESS_COUNT, "%d / %d"},
        {IDS_MEMORY_CAPTION, "Select copy destination memory"},
        {IDS_MEMORY_TEXT, "Select copy destination memory."},
        {IDS_MEMORY, "MEMORY"},
        {IDS_CARD, "CARD"},
        {IDS_PICKER_FILES, "File &name:"},
        {IDS_PICKER_FOLDER, "&Folder:"},
        {IDS_PICKER_TYPE, "File &Type"},
        {IDS_PICKER_DRIVE, "&Drive:"},
        {IDS_PICKER_START, "Start copying"},
        {IDS_PICKER_END, "End"},
        {IDS_AUDIO_CAPTION, "Confirm audio"},
        {IDS_AUDIO_YES, "&Yes"},
        {IDS_AUDIO_ALL_YES, "&All yes"},
        {IDS_AUDIO_NEXT, "&Next"},
        {IDS_AUDIO_CANCEL, "&Cancel"},
        {IDS_ABOUT_CAPTION, "Copy to camera version information "},
        {IDS_ABOUT_VERSION, "Ver.%s"},
        {IDS_ABOUT_LINE1, "Copy to camera (pixstore)"},
        {IDS_ABOUT_LINE2, "For the ZM-1, ZM-2, ZM-50 and ZM-70 cameras"},
        {IDS_FILTER_K4Z, "K4Z file (*.k4z)|*.k4z"},
        {IDS_FILTER_EXIF, "EXIF file (*.JPG)|*.jpg"},
        {IDS_FILTER_AUDIO, "Audio file (*.WAV)|*.wav"},
        {IDS_FILTER_MOVIE, "Animation file (*.AVI)|*.avi"},
        {IDS_USAGE,
         "Usage: pixstore [CAMERA-TYPE PORT SPEED THUMBNAIL] [Qt options such as -platform NAME]\n"
         "\n"
         "Copy to camera: sends pictures, sounds and movies into the camera,\n"
         "fitting each one to the camera's formats first.\n"
         "\n"
         "With four arguments (for example ZM-2 COM1 115200 1) the program uses\n"
         "that connection; the fourth says whether thumbnails are created for\n"
         "all pictures (ZM-2 and later). With fewer it asks for the connection\n"
         "first. Files handed over by camdesk are sent at once; otherwise the\n"
         "file picker lets you choose them, one batch after another. The camera\n"
         "is reached through the camera server zmxhost.\n"
         "\n"
         "  --help     show this text and end\n"
         "  --version  show the version and end\n"},
    };
    // The reference stays valid for the whole run of the program.
    return table;
}

}  // namespace zq::store
