/*
 * Opens a library by file name from the folder holding this module.
 */
#include "sidelib.h"

#include "platform/library.h"

namespace zq::cmd {

void* OpenSideLibrary(const char* fileName) {
    // This function's own address identifies which module's folder is searched.
    return platform::OpenLibraryBeside(reinterpret_cast<const void*>(&OpenSideLibrary), fileName);
}

}  // namespace zq::cmd
