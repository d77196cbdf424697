/*
 * Holds the program's English texts keyed by StringId. Strings() builds the table once and hands
 * out the same table on every call. Some texts are templates with "%s", "%d" or "%u" placeholders.
 * KindText maps file kinds onto the consecutive kind entries.
 */
#include "fetch_strings.h"

namespace zq::fetch {

// The table is a function-local static, so it is built on the first call only, and C++ guarantees
// that this construction happens once even if several threads call at the same moment.
const desktop::StringTable& Strings() {
    // "%s" texts are filled by MainWindow::ShowError through plain replacement of every
    // occurrence. An empty IDS_VERSION_MENU would hide the main window's context menu.
    // IDS_TIME_TEMPLATE is measured by ElapsedTimeDisplay, which takes its characters 2 and 5 as
    // the separators and positions pieces across eight characters, so it has to keep the
    // "hh:mm:ss" shape. IDS_POSITION_TEMPLATE is the position label's text before the first
    // refresh.
    static const desktop::StringTable table{
        {IDS_VERSION_MENU, "&Version information of Copy from camera(pixfetch)..."},
        {IDS_TITLE, "Copy from camera"},
        {IDS_NO_DIALOG, "Cannot create dialog box.\n\nSecure sufficient memory or disk space.\t"},
        {IDS_MEMO_FAILED, "Failed memo setting."},
        {IDS_WRITE_PROTECTED, "Disk %s: is write-protected. \n\nCannot save on write-protected disk."},
        {IDS_NO_SPACE,
         "Insufficient space in %s disk.\n\nDelete unnecessary files to secure sufficient disk source or use "
         "another disk."},
        {IDS_CREATE_FOLDER, "Folder %s does not exist.\n\nCreate this folder?"},
        {IDS_FOLDER_FULL, "Cannot write into this folder any more.\n\nCreate another folder to use."},
        {IDS_PORT_IN_USE, "COM port already used.\n\nQuit other programs occupying the COM port."},
        {IDS_CANNOT_CONNECT, "Cannot connect to camera.\n\nMake sure that camera is correctly connected to COM port."},
        {IDS_CANNOT_CONNECT_FILES,
         "Cannot connect to camera.\n\nMake sure that camera is correctly connected to COM port."},
        {IDS_CARD_CHANGED, "No. of data on camera altered.\n\nAll selections reset, looking like card changed."},
        {IDS_MOVE_FAILED, "Failed to modify current location."},
        {IDS_NO_FILES, "File does not exist in camera memory. \n\nDisconnecting camera."},
        {IDS_SELECT_PICTURES, "Select pictures."},
        {IDS_COPY_FAILED,
         "Failed to copy selected pictures.\n\nCannot copy animation, continuous images, and oversize files."},
        {IDS_MEMORY_FAILED, "Failed to select memory."},
        {IDS_COPY_FORMAT, "Failed to copy selected pictures.\n\nCannot copy any files except EXIF file, Kesmo format."},
        {IDS_COPY_NO_MEMORY,
         "Failed to copy selected pictures.\n\nBe sure to secure sufficient memory or free space on disk."},
        {IDS_COPY_NO_FOLDER, "Failed to copy selected pictures.\n\nSpecified folder does not exist."},
        {IDS_CAPTION, "Copy from camera"},
        {IDS_SELECT, "&Select"},
        {IDS_RELEASE, "&Release"},
        {IDS_GRID_FONT, "MS Sans Serif"},
        {IDS_DRIVE_NOT_READY, "Drive not ready for."},
        {IDS_FOLDER_TOO_LONG, "Cannot create folder.\nPossibly specified folder name is too long or write protected."},
        {IDS_FOLDER_NAME_TAKEN, "Cannot create folder.\nFile with the same name already exists."},
        {IDS_VIEW_AND_SELECT, "&View and select"},
        {IDS_BAD_RANGE, "Incorrect specification.\nSpecify a range like 2 - 8."},
        {IDS_TIME_FONT, "arial"},
        {IDS_ERASE_FAILED, "Cannot erase %d files."},
        {IDS_PLAYBACK_FAILED, "Failed to playback file."},

        {IDS_CONNECTING1, "Currently connecting to camera."},
        {IDS_CONNECTING2, "Please wait for a minute."},
        {IDS_THUMBNAIL_BOX, "Displaying &thumbnail"},
        {IDS_FILE_NUMBER, "Specification of file &No...."},
        {IDS_MEMORY, "MEMORY"},
        {IDS_CARD, "CARD"},
        {IDS_FIRST, "First file"},
        {IDS_PREVIOUS, "Previous file"},
        {IDS_NEXT, "Next file"},
        {IDS_LAST, "Last file"},
        {IDS_SELECT_ALL, "Select &all"},
        {IDS_RELEASE_ALL, "Release a&ll"},
        {IDS_SELECT_RANGE, "Select ran&ge..."},
        {IDS_COPY, "&Copying selected pictures..."},
        {IDS_MEMO_GROUP, "Memo"},
        {IDS_MEMO_ENTRY, "&Memo entry in screen..."},
        {IDS_KIND_GROUP, "File type"},
        {IDS_PLAYBACK, "&Playback..."},
        {IDS_END, "End"},
        {IDS_CANCEL, "Cancel"},
        {IDS_OK, "OK"},
        {IDS_POSITION_TEMPLATE, "1/1"},
        {IDS_SELECTED_LABEL, "Selected:"},
        {IDS_KIND_JPEG, "JPEG file"},
        {IDS_KIND_TIFF, "TIFF file"},
        {IDS_KIND_SOUND, "Audio file"},
        {IDS_KIND_JPEG_SOUND, "JPEG file plus audio file"},
        {IDS_KIND_TIFF_SOUND, "TIFF file plus audio file"},
        {IDS_KIND_MOVIE, "Animation file"},
        {IDS_PROGRESS_CAPTION, "Copying from camera"},
        {IDS_PROGRESS_FILES, "No. of files"},
        {IDS_PROGRESS_COUNT, "%d / %d"},
        {IDS_DEST_CAPTION, "Selection of folders to be copied"},
        {IDS_DEST_FOLDER, "&Folder:"},
        {IDS_DEST_DRIVE, "&Drive:"},
        {IDS_DEST_ERASE, "Deleting copied pictures from camera"},
        {IDS_DEST_FREE, "Free space:"},
        {IDS_DEST_FREE_VALUE, "%u KB"},
        {IDS_ABOUT_CAPTION, "Copy from camera version information "},
        {IDS_ABOUT_VERSION, "Ver.%s"},
        {IDS_USAGE,
         "Usage: pixfetch [CAMERA-TYPE PORT SPEED] [Qt options such as -platform NAME]\n"
         "\n"
         "Copy from camera: shows the camera's files one at a time, copies the\n"
         "selected ones into a folder and, when asked, erases them from the\n"
         "camera afterwards.\n"
         "\n"
         "With three arguments (for example ZM-70 COM1 115200) the program opens\n"
         "that camera; with fewer it asks for the connection first. Arguments\n"
         "after the third are ignored. The camera is reached through the camera\n"
         "server zmxhost, which other programs may use at the same time.\n"
         "Only one pixfetch runs per user; starting another brings its window\n"
         "to the front.\n"
         "\n"
         "  --help     show this text and end\n"
         "  --version  show the version and end\n"},
        {IDS_GRID_CAPTION, "View and select"},
        {IDS_NUMBER_CAPTION, "Specification of file No."},
        {IDS_NUMBER_LABEL, "No. of files to be playback:"},
        {IDS_RANGE_CAPTION, "Select range"},
        {IDS_RANGE_LABEL, "Specification of selected range:"},
        {IDS_RANGE_DASH, "-"},
        {IDS_MEMO_CAPTION, "Memo entry"},
        {IDS_MEMO_LABEL, "Memo:"},
        {IDS_PLAY_CAPTION, "Currently playback"},
        {IDS_PLAY_ELAPSED, "Lapsed time"},
        {IDS_TIME_TEMPLATE, "44:44:44"},
        {IDS_NUMBER_FORMAT, "No.%d"},
    };
    // The returned reference stays valid for the rest of the program, because the table is static.
    return table;
}

QString KindText(int kind) {
    // Any out-of-range kind falls back to 1, so the lookup always stays within the six kind
    // entries.
    if (kind < 1 || kind > 6) kind = 1;
    // The kinds map onto consecutive ids; for example, kind 4 gives 830 + 3 = 833, which is
    // IDS_KIND_JPEG_SOUND.
    return Str(IDS_KIND_JPEG + kind - 1);
}

}  // namespace zq::fetch
