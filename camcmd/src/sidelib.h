#pragma once

// Libraries the command module loads at run time by file name: the image
// library exifkit for each file it sends, and its own progress-window
// library when a display is available. Neither is a link-time dependency.
namespace zq::cmd {

// Opens `fileName` from the folder this module was loaded from, else through
// the default library search. Null when neither has it.
void* OpenSideLibrary(const char* fileName);

// Address of an exported function, or null.
void* SideLibrarySymbol(void* library, const char* name);

void CloseSideLibrary(void* library);

}  // namespace zq::cmd
