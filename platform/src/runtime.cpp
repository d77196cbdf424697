/*
 * Finds or creates a private per-user runtime folder and keeps a registry of COM names in it. Each
 * COMn is a symlink to a device, guarded by a COMn.lock file with open-file-description locks. An
 * entry is changed only while its lock is held, and it is put in place by renaming a fresh symlink
 * over the name. InspectComEntry reads an entry and its lock without locking and rereads it when
 * it changes. HoldComPort keeps the lock for as long as a program uses the port, so a lock file
 * nobody holds marks a stale entry that others may take over.
 */
#include "platform/runtime.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/serial.h"

namespace zq::platform {
namespace {

// COM numbers run 1 to 256; COM1 to COM4 also fall back to /dev/ttyS0 to /dev/ttyS3 when
// unregistered.
constexpr int kLowestCom = 1;
constexpr int kHighestCom = 256;

void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// Only permission and special bits, as four octal digits: mode 040755 gives "0755".
std::string OctalMode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Creates path with mode 0700 unless it exists, then insists that it is a
// real folder of this user that nobody else may enter.
bool MakePrivateDir(const std::string& path, std::string* error) {
    // EEXIST is accepted so an existing folder is checked like a new one; lstat keeps a symlink at
    // path from passing as a folder.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        SetError(error, "cannot create the folder " + path + ": " + std::strerror(errno));
        return false;
    }
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0) {
        SetError(error, "cannot examine the folder " + path + ": " + std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        SetError(error, path + " is refused: it is not a folder");
        return false;
    }
    if (st.st_uid != getuid()) {
        SetError(error, path + " is refused: it belongs to another user (uid " + std::to_string(st.st_uid) +
                            ", ours is " + std::to_string(getuid()) + ")");
        return false;
    }
    // Any group or other bit fails: 0750 is refused and only owner bits pass.
    if ((st.st_mode & 077) != 0) {
        SetError(error, path + " is refused: it is open to other users (mode " + OctalMode(st.st_mode) +
                            ", it must be 0700)");
        return false;
    }
    return true;
}

// A parent on the way to the runtime folder: created 0700 when missing; an
// existing one may be shared for reading (~/.cache often is), but nobody
// else may own it or write into it, or the folder below could be swapped.
bool MakeOwnParent(const std::string& path, bool mustBeOurs, std::string* error) {
    // Unlike MakePrivateDir this follows symlinks with stat, and with mustBeOurs false it only
    // requires a folder.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        SetError(error, "cannot create the folder " + path + ": " + std::strerror(errno));
        return false;
    }
    struct stat st{};
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetError(error, path + " is refused: it is not a folder");
        return false;
    }
    if (!mustBeOurs) return true;
    if (st.st_uid != getuid()) {
        SetError(error, path + " is refused: it belongs to another user (uid " + std::to_string(st.st_uid) + ")");
        return false;
    }
    // Only group and other write bits are refused: 0755 passes, 0775 does not.
    if ((st.st_mode & 022) != 0) {
        SetError(error, path + " is refused: other users may write into it (mode " + OctalMode(st.st_mode) + ")");
        return false;
    }
    return true;
}

// Used for /run/user/<uid>: it counts only as a real folder of this user, not a symlink.
bool IsOwnFolder(const std::string& path) {
    struct stat st{};
    return !path.empty() && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid();
}

// HOME wins when absolute, then the password database; an empty result means unknown and makes
// RuntimeDirIn fail without XDG_RUNTIME_DIR.
std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home == '/') return home;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

// A folder ".../ports" and 3 give ".../ports/COM3"; LockPath adds ".lock".
std::string PortEntry(const std::string& dir, int comNumber) {
    return dir + "/COM" + std::to_string(comNumber);
}

std::string LockPath(const std::string& dir, int comNumber) {
    return PortEntry(dir, comNumber) + ".lock";
}

std::string ComName(int comNumber) {
    return "COM" + std::to_string(comNumber);
}

bool ValidCom(int comNumber) {
    return comNumber >= kLowestCom && comNumber <= kHighestCom;
}

// Open-file-description locks belong to the open file, not to the process's
// other descriptors of it, and the system drops them with the last
// descriptor: when the holder ends, however it ends.
bool TryLockFile(int fd) {
    // Zero l_start and l_len cover the whole file; F_OFD_SETLK does not wait, so a lock held
    // elsewhere fails at once.
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// readlink adds no NUL, so exactly n bytes are copied; it fails for a missing path and for
// anything that is not a symlink.
bool ReadLink(const std::string& path, std::string* target) {
    char buf[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    if (n < 0) return false;
    target->assign(buf, static_cast<size_t>(n));
    return true;
}

bool DeviceExists(const std::string& path) {
    struct stat st{};
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

// Numbers above 4 never have a fixed port.
bool FixedPortExists(int comNumber) {
    return comNumber <= 4 && DeviceExists("/dev/ttyS" + std::to_string(comNumber - 1));
}

// Absent: no lock file; Held: another open file has it locked; Free: the file is there unlocked,
// left by a holder that ended; Unknown: it could not be told.
enum class LockState { Absent, Held, Free, Unknown };

LockState ProbeLock(const std::string& lockPath) {
    // F_OFD_GETLK only asks, so read access is enough; O_NOFOLLOW makes a symlink at the lock path
    // fail the open and give Unknown.
    const int fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno == ENOENT ? LockState::Absent : LockState::Unknown;
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    LockState state = LockState::Unknown;
    struct stat st{};
    // st_nlink 0 means the file was unlinked after this open, as UnlockEntry does before closing.
    if (fstat(fd, &st) == 0 && st.st_nlink == 0) {
        state = LockState::Unknown;  // removed under us: the entry is changing
    } else if (fcntl(fd, F_OFD_GETLK, &fl) == 0) {
        // l_type comes back F_UNLCK only when a write lock could be taken; this probe holds none,
        // so any lock reported belongs to another open file.
        state = fl.l_type == F_UNLCK ? LockState::Free : LockState::Held;
    }
    close(fd);
    return state;
}

// The lock of one entry, taken before the entry is changed.
struct EntryLock {
    int fd = -1;
    bool existed = false;  // the lock file was there before: the entry had a holder once
};

enum class LockResult { Locked, Busy, Failed };

// A new lock file is made locked under a temporary name and linked into
// place, so the path never shows a lock file that nobody holds yet (it
// would look stale). An existing one is locked and then checked to be still
// the file at the path: its last holder may have removed it meanwhile.
LockResult LockEntry(const std::string& lockPath, EntryLock* lock, std::string* error) {
    // Each round either locks the file at the path or sees it created, removed or replaced by
    // another program; 16 such rounds end in Failed.
    for (int attempt = 0; attempt < 16; ++attempt) {
        int fd = open(lockPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            if (errno != ENOENT) {
                SetError(error, "cannot open " + lockPath + ": " + std::strerror(errno));
                return LockResult::Failed;
            }
            std::string temp = lockPath + ".XXXXXX";
            // The six X's become a unique suffix in the same folder, so link below stays on one
            // file system.
            fd = mkostemp(temp.data(), O_CLOEXEC);
            if (fd < 0) {
                SetError(error, "cannot create a lock file beside " + lockPath + ": " + std::strerror(errno));
                return LockResult::Failed;
            }
            const bool locked = TryLockFile(fd);
            // link fails with EEXIST when another program created the lock file first; the loop
            // then starts over and locks that file instead.
            const int linked = locked ? link(temp.c_str(), lockPath.c_str()) : -1;
            const int err = errno;
            // The temporary name is removed in every case; after a successful link the file
            // remains only under lockPath.
            unlink(temp.c_str());
            if (linked == 0) {
                lock->fd = fd;
                lock->existed = false;
                return LockResult::Locked;
            }
            close(fd);
            if (locked && err == EEXIST) continue;
            SetError(error, "cannot create " + lockPath + ": " + std::strerror(err));
            return LockResult::Failed;
        }
        if (!TryLockFile(fd)) {
            const int err = errno;
            close(fd);
            // EAGAIN and EACCES both mean another open file holds the lock.
            if (err == EAGAIN || err == EACCES) return LockResult::Busy;
            SetError(error, "cannot lock " + lockPath + ": " + std::strerror(err));
            return LockResult::Failed;
        }
        struct stat mine{}, there{};
        // Same device and inode means the locked file is still the one at the path. Otherwise its
        // holder removed or replaced it before this lock was taken, so the lock guards nothing,
        // and the loop reopens.
        if (fstat(fd, &mine) == 0 && lstat(lockPath.c_str(), &there) == 0 && mine.st_dev == there.st_dev &&
            mine.st_ino == there.st_ino) {
            lock->fd = fd;
            lock->existed = true;
            return LockResult::Locked;
        }
        close(fd);
    }
    SetError(error, lockPath + " keeps changing; try again");
    return LockResult::Failed;
}

// Gives the lock back, removing its file first: a program that opened the
// file meanwhile finds, once it has the lock, that the path names no file
// or another one, and starts again.
void UnlockEntry(const std::string& lockPath, EntryLock* lock) {
    if (lock->fd < 0) return;
    // Unlinking before closing matters: in the other order a program could lock the old file after
    // the close and still find it at the path.
    unlink(lockPath.c_str());
    close(lock->fd);
    lock->fd = -1;
}

bool PointEntry(const std::string& entry, const std::string& devicePath, std::string* error) {
    // The pid keeps programs from sharing a temporary name; a leftover from an earlier process
    // with this pid is removed first.
    const std::string temp = entry + ".new." + std::to_string(getpid());
    unlink(temp.c_str());
    if (symlink(devicePath.c_str(), temp.c_str()) != 0) {
        SetError(error, "cannot register " + entry + ": " + std::strerror(errno));
        return false;
    }
    // rename replaces the entry in one step, so readers see the old symlink or the new one, never
    // neither.
    if (rename(temp.c_str(), entry.c_str()) != 0) {
        SetError(error, "cannot register " + entry + ": " + std::strerror(errno));
        unlink(temp.c_str());
        return false;
    }
    return true;
}

bool PortsDir(std::string* dir, std::string* error) {
    return RuntimeSubdir("ports", dir, error);
}

// The device is read only for the message; without a readable entry it is just "COMn is held by
// another running program".
std::string HeldText(int comNumber, const std::string& dir) {
    std::string device;
    ReadLink(PortEntry(dir, comNumber), &device);
    return ComName(comNumber) + " is held by another running program" + (device.empty() ? "" : " (" + device + ")");
}

}  // namespace

bool RuntimeDirIn(const RuntimePlaces& places, std::string* path, std::string* error) {
    std::string dir;
    // XDG_RUNTIME_DIR counts only when absolute, /run/user/<uid> only when it is this user's own
    // folder; otherwise home /home/a gives /home/a/.cache/zq/run.
    if (!places.xdgRuntimeDir.empty() && places.xdgRuntimeDir[0] == '/') {
        dir = places.xdgRuntimeDir + "/zq";
    } else if (IsOwnFolder(places.userRunDir)) {
        dir = places.userRunDir + "/zq";
    } else {
        if (places.home.empty() || places.home[0] != '/') {
            SetError(error, "no runtime folder: XDG_RUNTIME_DIR is not set and the home folder is not known");
            return false;
        }
        const std::string cache = places.home + "/.cache";
        // ~/.cache need only be a folder; ~/.cache/zq must be ours and not writable by others; run
        // is checked for 0700 below.
        if (!MakeOwnParent(cache, false, error) || !MakeOwnParent(cache + "/zq", true, error)) return false;
        dir = cache + "/zq/run";
    }
    if (!MakePrivateDir(dir, error)) return false;
    if (path) *path = dir;
    return true;
}

bool RuntimeDir(std::string* path, std::string* error) {
    RuntimePlaces places;
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR")) places.xdgRuntimeDir = xdg;
    places.userRunDir = "/run/user/" + std::to_string(getuid());
    places.home = HomeFolder();
    return RuntimeDirIn(places, path, error);
}

// The runtime folder and then name inside it are checked with the same rules: "ports" gives
// <runtime>/ports, ours and 0700.
bool RuntimeSubdir(const std::string& name, std::string* path, std::string* error) {
    std::string base;
    if (!RuntimeDir(&base, error)) return false;
    std::string dir = base + "/" + name;
    if (!MakePrivateDir(dir, error)) return false;
    if (path) *path = dir;
    return true;
}

ComEntry InspectComEntry(int comNumber, std::string* devicePath, std::string* error) {
    if (devicePath) devicePath->clear();
    if (!ValidCom(comNumber)) return ComEntry::None;
    std::string dir;
    if (!PortsDir(&dir, error)) return ComEntry::Unavailable;
    const std::string entry = PortEntry(dir, comNumber);
    // An entry that changes while it is looked at is looked at again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string target;
        // A non-symlink entry counts as Device with devicePath left empty; no entry at all is
        // None.
        if (!ReadLink(entry, &target)) {
            struct stat st{};
            return lstat(entry.c_str(), &st) == 0 ? ComEntry::Device : ComEntry::None;
        }
        // The entry is read again after probing its lock; an unclear lock or a changed target
        // starts another round.
        const LockState lock = ProbeLock(LockPath(dir, comNumber));
        std::string again;
        if (lock == LockState::Unknown || !ReadLink(entry, &again) || again != target) continue;
        if (devicePath) *devicePath = target;
        // A symlink without a lock file was registered for good; a locked one is held by a running
        // program; an unlocked lock file outlived its holder, so the entry is Stale.
        switch (lock) {
            case LockState::Absent: return ComEntry::Device;
            case LockState::Held: return ComEntry::Held;
            default: return ComEntry::Stale;
        }
    }
    // Still changing: somebody is registering or removing it right now.
    return ComEntry::Stale;
}

// A lasting registration: the lock is held only while the symlink is written and UnlockEntry
// removes its file, so the entry later reads as Device, not Held.
bool RegisterComPort(int comNumber, const std::string& devicePath, std::string* error) {
    if (!ValidCom(comNumber)) {
        SetError(error, "COM number out of range 1..256");
        return false;
    }
    std::string dir;
    if (!PortsDir(&dir, error)) return false;
    const std::string lockPath = LockPath(dir, comNumber);
    EntryLock lock;
    switch (LockEntry(lockPath, &lock, error)) {
        // Busy means a running program holds the number through HoldComPort.
        case LockResult::Busy: SetError(error, HeldText(comNumber, dir)); return false;
        case LockResult::Failed: return false;
        case LockResult::Locked: break;
    }
    const bool ok = PointEntry(PortEntry(dir, comNumber), devicePath, error);
    UnlockEntry(lockPath, &lock);
    return ok;
}

// False for an out-of-range number, an unusable folder, a lock that is held or cannot be taken, or
// when no entry was there to remove.
bool UnregisterComPort(int comNumber) {
    if (!ValidCom(comNumber)) return false;
    std::string dir;
    if (!PortsDir(&dir, nullptr)) return false;
    const std::string lockPath = LockPath(dir, comNumber);
    EntryLock lock;
    if (LockEntry(lockPath, &lock, nullptr) != LockResult::Locked) return false;
    const bool removed = unlink(PortEntry(dir, comNumber).c_str()) == 0;
    UnlockEntry(lockPath, &lock);
    return removed;
}

// Device and Held entries give their target, Stale gives nothing, and None or Unavailable fall
// back for COM1 to COM4: unregistered 2 gives /dev/ttyS1.
std::string ComPortDevicePath(int comNumber) {
    std::string device;
    switch (InspectComEntry(comNumber, &device, nullptr)) {
        case ComEntry::Device:
        case ComEntry::Held: return device;
        case ComEntry::Stale: return {};
        case ComEntry::None:
        case ComEntry::Unavailable: break;
    }
    if (ValidCom(comNumber) && comNumber <= 4) return "/dev/ttyS" + std::to_string(comNumber - 1);
    return {};
}

// The first number from from upward that is stale or unregistered without a fixed port, or 0;
// nothing is claimed, so another program may take it first.
int FindFreeComNumber(int from) {
    std::string dir;
    if (!PortsDir(&dir, nullptr)) return 0;
    for (int n = from < kLowestCom ? kLowestCom : from; n <= kHighestCom; ++n) {
        const ComEntry e = InspectComEntry(n, nullptr, nullptr);
        if (e == ComEntry::Stale || (e == ComEntry::None && !FixedPortExists(n))) return n;
    }
    return 0;
}

// On Held, hold owns the lock descriptor until ReleaseComPort; on Taken or Failed, hold is left as
// it was.
ComClaim HoldComPort(int comNumber, const std::string& devicePath, ComPortHold* hold, std::string* error) {
    if (hold == nullptr || !ValidCom(comNumber)) {
        SetError(error, "COM number out of range 1..256");
        return ComClaim::Failed;
    }
    std::string dir;
    if (!PortsDir(&dir, error)) return ComClaim::Failed;
    const std::string lockPath = LockPath(dir, comNumber);
    const std::string entry = PortEntry(dir, comNumber);
    EntryLock lock;
    switch (LockEntry(lockPath, &lock, error)) {
        case LockResult::Busy: SetError(error, HeldText(comNumber, dir)); return ComClaim::Taken;
        case LockResult::Failed: return ComClaim::Failed;
        case LockResult::Locked: break;
    }
    // A lock file that was there without a holder marks a stale entry: it is
    // replaced whatever its path names now. An entry without one was made
    // for a device and stays while that device exists.
    std::string current;
    const bool hasEntry = ReadLink(entry, &current);
    const bool deviceInUse = hasEntry ? DeviceExists(current) : FixedPortExists(comNumber);
    // A lock file made just now means no earlier holder: an entry whose device exists, or COM1 to
    // COM4 with its /dev/ttyS device, was registered and is refused. If that device is gone, the
    // name is taken over.
    if (!lock.existed && deviceInUse) {
        UnlockEntry(lockPath, &lock);
        SetError(error, ComName(comNumber) + " is already taken by " +
                            (hasEntry ? current : "/dev/ttyS" + std::to_string(comNumber - 1)));
        return ComClaim::Taken;
    }
    if (!PointEntry(entry, devicePath, error)) {
        UnlockEntry(lockPath, &lock);
        return ComClaim::Failed;
    }
    hold->comNumber = comNumber;
    hold->devicePath = devicePath;
    // The lock file stays at the path, locked through lockFd, so InspectComEntry reports Held
    // until release.
    hold->lockFd = lock.fd;
    return ComClaim::Held;
}

// Unavailable stops the search with its error. Stale numbers and unregistered ones without a fixed
// port are tried, and all others are skipped; Taken is returned when none up to 256 could be held.
ComClaim HoldFreeComPort(int from, const std::string& devicePath, ComPortHold* hold, std::string* error) {
    for (int n = from < kLowestCom ? kLowestCom : from; n <= kHighestCom; ++n) {
        std::string why;
        const ComEntry e = InspectComEntry(n, nullptr, &why);
        if (e == ComEntry::Unavailable) {
            SetError(error, why);
            return ComClaim::Failed;
        }
        if (e != ComEntry::Stale && (e != ComEntry::None || FixedPortExists(n))) continue;
        // Another program may take the same number between the look and the
        // hold; then the next one is tried.
        const ComClaim c = HoldComPort(n, devicePath, hold, &why);
        if (c != ComClaim::Taken) {
            if (c == ComClaim::Failed) SetError(error, why);
            return c;
        }
    }
    SetError(error, "no free COM number between " + ComName(from < kLowestCom ? kLowestCom : from) + " and " +
                        ComName(kHighestCom));
    return ComClaim::Taken;
}

// The entry is removed only while it still points at this hold's device. Without the ports folder
// the descriptor is only closed, leaving entry and lock file, which then read as Stale.
void ReleaseComPort(ComPortHold* hold) {
    if (hold == nullptr || hold->lockFd < 0) return;
    std::string dir;
    if (PortsDir(&dir, nullptr)) {
        const std::string entry = PortEntry(dir, hold->comNumber);
        std::string current;
        if (ReadLink(entry, &current) && current == hold->devicePath) unlink(entry.c_str());
        EntryLock lock;
        lock.fd = hold->lockFd;
        UnlockEntry(LockPath(dir, hold->comNumber), &lock);
    } else {
        close(hold->lockFd);
    }
    *hold = ComPortHold{};
}

}  // namespace zq::platform
