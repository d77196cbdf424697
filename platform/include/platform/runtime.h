#pragma once

#include <string>

#include "platform/export.h"

// The per-user runtime folder and the port directory inside it.
//
// The runtime folder is the first of:
//   1. $XDG_RUNTIME_DIR/zq when that variable holds an absolute path;
//   2. /run/user/<uid>/zq when /run/user/<uid> is a folder of this user;
//   3. ~/.cache/zq/run, its parents created as needed.
// None of them is a name another user could create first. The folder is
// created with mode 0700; an existing one that is not a real folder, belongs
// to another user or is open to group or others is refused, with a message
// that names it and says what is wrong, and nothing is looked up through it.
// Tests point it elsewhere only through XDG_RUNTIME_DIR.
namespace zq::platform {

// Returns true and the folder's path, creating it when missing; false and a
// message naming the refused folder otherwise.
ZQ_PLATFORM_API bool RuntimeDir(std::string* path, std::string* error);

// Where the runtime folder is looked for; RuntimeDir fills this from the
// environment (XDG_RUNTIME_DIR, /run/user/<uid>, HOME or the password entry).
struct RuntimePlaces {
    std::string xdgRuntimeDir;  // empty or relative: not set
    std::string userRunDir;     // /run/user/<uid>; used only when it exists and is ours
    std::string home;           // the home folder for ~/.cache/zq/run
};

// RuntimeDir from the given places instead of the environment.
ZQ_PLATFORM_API bool RuntimeDirIn(const RuntimePlaces& places, std::string* path, std::string* error);

// <runtime>/<name>, created like the runtime folder itself ("ports", "ipc").
ZQ_PLATFORM_API bool RuntimeSubdir(const std::string& name, std::string* path, std::string* error);

// The port directory <runtime>/ports: a symlink COM<n> -> device registers a
// device under a COM number. COM numbers run from 1 to 256.
//
// There are two kinds of entry. One made with RegisterComPort (the USB
// search, a device path given on a command line) has no owner and stays
// valid while its device exists. One made with HoldComPort (the camera
// simulator) is valid only while the program that holds it runs: it keeps a
// lock on the companion file COM<n>.lock, which the system drops when that
// process ends, however it ends. An entry whose holder has gone is stale: its
// device path may by now name another program's pseudo-terminal, so it names
// no port, and the next program that asks for the number takes it over.
//
// Every change of an entry (register, hold, remove) is made under that lock,
// so two programs can never change one entry at the same time.
enum class ComEntry {
    None,         // no entry
    Device,       // registered for a device, no holder
    Held,         // held by a running program
    Stale,        // its holder has ended: names no port
    Unavailable,  // the port directory cannot be used (the runtime folder was refused)
};

// The entry for comNumber and, for Device, Held and Stale, the device path it
// points at. For Unavailable, *error (may be null) says why.
ZQ_PLATFORM_API ComEntry InspectComEntry(int comNumber, std::string* devicePath, std::string* error);

// Registers devicePath as COM<comNumber>, replacing an entry without a
// running holder. False with a message when the number is out of range, the
// port directory cannot be used, or a running program holds the number.
ZQ_PLATFORM_API bool RegisterComPort(int comNumber, const std::string& devicePath, std::string* error);

// Removes the entry; false when there was none or a running program holds it.
ZQ_PLATFORM_API bool UnregisterComPort(int comNumber);

// Lowest number >= from (1..256) that has no entry, or only a stale one, and
// is not COM1..COM4 backed by an existing device. 0 when none is free.
ZQ_PLATFORM_API int FindFreeComNumber(int from);

// A COM number held for the life of the program. Owned by the caller and
// given back with ReleaseComPort; when the program ends without that, the
// entry becomes stale.
struct ComPortHold {
    int comNumber = 0;
    std::string devicePath;
    int lockFd = -1;  // the descriptor whose lock marks the entry live
};

enum class ComClaim {
    Held,    // *hold is filled in; the entry points at the device
    Taken,   // a running program holds the number, or its entry (or COM1..COM4's own
             // device) is a device that exists; *error names it
    Failed,  // the number is out of range or the port directory cannot be used; *error says why
};

// Holds COM<comNumber> for devicePath. A stale entry, and an entry for a
// device that no longer exists, are replaced.
ZQ_PLATFORM_API ComClaim HoldComPort(int comNumber, const std::string& devicePath, ComPortHold* hold,
                                     std::string* error);

// Holds the lowest number >= from that can be held (see FindFreeComNumber);
// Taken when every number up to 256 is in use.
ZQ_PLATFORM_API ComClaim HoldFreeComPort(int from, const std::string& devicePath, ComPortHold* hold,
                                         std::string* error);

// Removes the held entry and its lock file, and resets *hold. Does nothing
// for a hold that holds nothing.
ZQ_PLATFORM_API void ReleaseComPort(ComPortHold* hold);

}  // namespace zq::platform
