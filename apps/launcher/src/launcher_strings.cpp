/*
 * Holds camdesk's user-visible texts in a single StringTable keyed by the ids of
 * launcher_strings.h. The table is built on the first call to Strings() and then shared by every
 * lookup through Str().
 */
#include "launcher_strings.h"

namespace zq::launcher {

const desktop::StringTable& Strings() {
    // A function-local static is built once, on the first call, and returned by reference on later
    // calls.
    static const desktop::StringTable table{
        {IDS_TITLE, "ZM-70 Camera Utility"},
        {IDS_VERSION_MENU, "&Version information of ZM-70 Camera Utility..."},
        {IDS_ABOUT_CAPTION, "ZM-70 Camera Utility Version information"},
        {IDS_ABOUT_VERSION, "Ver.%1"},
        {IDS_ABOUT_LINE1, "ZM-70 Camera Utility"},
        {IDS_ABOUT_LINE2, "For the Kesmo digital cameras ZM-1, ZM-2, ZM-50 and ZM-70"},
        {IDS_LABEL_TYPES, "&Camera types:"},
        {IDS_LABEL_SPEED, "&Transmission speed:"},
        {IDS_LABEL_PORT, "C&OM port:"},
        {IDS_BUTTON_FETCH, "Copy from camera (R)"},
        {IDS_BUTTON_STORE, "Copy to camera (S)"},
        {IDS_THUMBNAIL, "Creating thumbnail for all pictures and copying"},
        {IDS_END, "End"},
        {IDS_HELP_TYPES, "Selecting type of Kesmo digital camera to be connected."},
        {IDS_HELP_SPEED, "Setting transmission speed between Kesmo digital camera and PC."},
        {IDS_HELP_PORT, "Selecting port to be connected to Kesmo digital camera."},
        {IDS_HELP_FETCH, "Receive images from Kesmo digital camera in your PC."},
        {IDS_HELP_STORE, "Write images to Kesmo digital camera."},
        {IDS_INTERNAL_ERROR, "Internal error occurs."},
        // The installed programs are named pixfetch and pixstore here.
        {IDS_FETCH_FAILED,
         "Failed to run Copy from camera. Make sure that pixfetch exists in the folder where \n"
         "ZM-70 Camera Utility is installed."},
        {IDS_STORE_FAILED,
         "Failed to run Copy to camera. Make sure that pixstore exists in the folder where \n"
         "ZM-70 Camera Utility is installed."},
        {IDS_USAGE,
         "Usage: camdesk [--help] [--version] [Qt options such as -platform NAME]\n"
         "\n"
         "ZM-70 Camera Utility: sets how the camera is connected (camera type,\n"
         "transmission speed, port) and starts the copy programs pixfetch and\n"
         "pixstore from the folder camdesk is installed in. Files dropped on the\n"
         "\"Copy to camera\" button are handed to pixstore.\n"
         "\n"
         "The settings are kept in dcctrl.dat in the user's configuration\n"
         "folder (~/.config/zq) for an installed suite, else beside the\n"
         "programs while that folder can be written.\n"
         "Only one camdesk runs per user; starting another brings its window\n"
         "to the front.\n"
         "\n"
         "  --help     show this text and end\n"
         "  --version  show the version and end\n"},
    };
    return table;
}

}  // namespace zq::launcher
