#pragma once

// Libraries the command module loads at run time by file name: the image
// library exifkit for each file it sends, and its own progress-window
// library when a display is available. Neither is a link-time dependency.
namespace zq::cmd {

// Opens `fileName` from the folder this module was loaded from; null when it
// is not there. Symbols are looked up and the library released with
// platform::LibrarySymbol / CloseLibrary.
void* OpenSideLibrary(const char* fileName);

}  // namespace zq::cmd
