#pragma once

#include <string>

#include "platform/export.h"

// Shared libraries loaded while running, and the folders the suite's own
// files live in. The suite's programs and libraries are installed together
// in one folder, so a library is taken from beside the module that asks for
// it; a copy elsewhere on the system is never picked up instead, and a
// missing one is reported as missing.
namespace zq::platform {

// Folder (no trailing "/") of the loaded module, library or program, that
// contains address; empty when it cannot be told.
ZQ_PLATFORM_API std::string ModuleFolder(const void* address);

// Folder of the running program; empty when it cannot be told.
ZQ_PLATFORM_API std::string ProgramFolder();

// Loads the library at path with its symbols kept to itself (two of the
// suite's libraries export the same names). Null on failure, with the
// loader's reason in *error when error is given. The handle stays valid
// until CloseLibrary.
ZQ_PLATFORM_API void* OpenLibrary(const std::string& path, std::string* error = nullptr);

// Loads fileName from ModuleFolder(address); only when that folder cannot be
// told, through the loader's usual search. Null when it is not there (the
// loader's reason in *error).
ZQ_PLATFORM_API void* OpenLibraryBeside(const void* address, const std::string& fileName,
                                        std::string* error = nullptr);

// Address of an exported name, or null (also for a null library).
ZQ_PLATFORM_API void* LibrarySymbol(void* library, const char* name);

// Unloads; null is allowed.
ZQ_PLATFORM_API void CloseLibrary(void* library);

}  // namespace zq::platform
