// The only file of the image libraries that talks to the file system
// directly: the storing rules (temporary file, no-replace rename, fallbacks
// for file systems without that rename) need calls the standard library
// does not offer.
#include "file_io.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zq::imaging {
namespace {

// Loops because write may store fewer bytes than asked: each pass advances past what was written,
// and EINTR retries. Any other write error puts errno in err and returns false. The fsync
// afterwards flushes the data before the caller renames the file into place; EINVAL and EROFS from
// fsync are not treated as failures.
bool WriteAll(int fd, const uint8_t* data, size_t size, int& err) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        err = errno;
        return false;
    }
    return true;
}

// An empty folder yields the bare name, and a slash is added only when folder lacks one, so "a"
// and "a/" both give "a/b" for name "b".
std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The process's file-creation mask, read without changing it (umask() can
// only be read by setting it, which races with other threads).
mode_t CurrentUmask() {
    FILE* f = std::fopen("/proc/self/status", "re");
    // 022 is the answer when the status file cannot be opened or holds no Umask line.
    mode_t mask = 022;
    if (f == nullptr) return mask;
    char line[128];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        unsigned value = 0;
        // The Umask line holds the mask in octal, hence %o; the first match ends the search.
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
            mask = static_cast<mode_t>(value);
            break;
        }
    }
    std::fclose(f);
    return mask;
}

// Creates and fills a temporary file in folder; its path in `temp`.
// mkstemp makes the file private; a stored picture gets the permissions any
// other new file of the user would get.
int WriteTemporary(const std::string& folder, const uint8_t* data, size_t size, std::string& temp) {
    // mkstemp replaces the six trailing X characters, so the pattern must end with them.
    std::string pattern = Join(folder, ".ZQWXXXXXX");
    // mkstemp writes into its argument, so the pattern is copied into a writable, NUL-terminated
    // buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int fd = ::mkstemp(buffer.data());
    if (fd < 0) return errno;
    temp.assign(buffer.data());
    (void)::fchmod(fd, 0666 & ~CurrentUmask());
    int err = 0;
    bool ok = WriteAll(fd, data, size, err);
    // A failed close can report delayed write errors, so it counts as a failure when the writing
    // itself succeeded; otherwise the first error is kept.
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    // On failure the partial file is removed and temp emptied, so callers never get a path to
    // incomplete data; an err of 0 becomes EIO so the result always signals failure.
    if (!ok) {
        ::unlink(temp.c_str());
        temp.clear();
        return err ? err : EIO;
    }
    return 0;
}

// Renames without replacing: renameat2 where the file system has it, else a
// hard link, else an exclusive placeholder that the rename then replaces.
int RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int err = errno;
    // Only EINVAL, ENOSYS and ENOTSUP mean the flag is unsupported; any other error, EEXIST
    // included, is final.
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return err;
    // link also refuses an existing target; once it succeeds both names point to the data, and
    // unlinking from leaves only the final name.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    err = errno;
    if (err == EEXIST) return err;
    // O_EXCL claims the name atomically, so a file that appeared meanwhile fails here with EEXIST,
    // and the plain rename below replaces only this empty placeholder.
    int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    ::close(fd);
    // If the rename fails, the placeholder is removed so the name is free again.
    if (::rename(from.c_str(), to.c_str()) != 0) {
        err = errno;
        ::unlink(to.c_str());
        return err;
    }
    return 0;
}

}  // namespace

// ENOMEM is grouped with the space errors; anything unlisted becomes EXK_IO_ERROR.
uint16_t StoreStatusFromErrno(int err) {
    switch (err) {
    case 0:
        return EXK_STORE_OK;
    case ENOSPC:
    case EDQUOT:
    case ENOMEM:
    case EFBIG:
        return EXK_STORE_NO_SPACE;
    case ENOENT:
    case ENOTDIR:
        return EXK_STORE_NO_FOLDER;
    case EACCES:
    case EPERM:
    case EROFS:
    case ENAMETOOLONG:
    case EMLINK:
    case EISDIR:
    case ETXTBSY:
        return EXK_STORE_NOT_WRITABLE;
    default:
        return EXK_IO_ERROR;
    }
}

// An empty string and an existing path that is not a directory both count as missing; stat errors
// go through StoreStatusFromErrno, so EACCES gives EXK_STORE_NOT_WRITABLE.
uint16_t CheckFolder(const std::string& folder) {
    struct stat st;
    if (folder.empty()) return EXK_STORE_NO_FOLDER;
    if (::stat(folder.c_str(), &st) != 0) return StoreStatusFromErrno(errno);
    return S_ISDIR(st.st_mode) ? EXK_STORE_OK : EXK_STORE_NO_FOLDER;
}

bool NameExists(const std::string& folder, const std::string& name) {
    struct stat st;
    // lstat does not follow links, so a dangling link counts; any failure other than ENOENT, such
    // as EACCES, is also reported as existing.
    return ::lstat(Join(folder, name).c_str(), &st) == 0 || errno != ENOENT;
}

// Works in two phases: every part is first written to a temporary file, so a write failure leaves
// no final name behind, and only then are they renamed in order. temps[i] stays aligned with
// parts[i] because the first loop either pushes every part or returns.
uint16_t CommitParts(const std::string& folder, const std::vector<StorePart>& parts, bool& taken) {
    taken = false;
    std::vector<std::string> temps, finals;
    // Removes leftover temporary files, skipping cleared entries, and every part that already got
    // its final name.
    auto undo = [&] {
        for (const auto& t : temps)
            if (!t.empty()) ::unlink(t.c_str());
        for (const auto& f : finals) ::unlink(f.c_str());
    };
    for (const auto& part : parts) {
        std::string temp;
        int err = WriteTemporary(folder, part.data, part.size, temp);
        if (err) {
            undo();
            return StoreStatusFromErrno(err);
        }
        temps.push_back(temp);
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string target = Join(folder, parts[i].name);
        int err = RenameNoReplace(temps[i], target);
        if (err) {
            undo();
            // A name taken meanwhile is not an error: with three parts and the third name taken,
            // the first two final files and the third temporary file are removed, taken is set and
            // EXK_STORE_OK is returned.
            taken = err == EEXIST;
            return taken ? EXK_STORE_OK : StoreStatusFromErrno(err);
        }
        // Cleared so undo leaves this path alone once it has become the final file.
        temps[i].clear();
        finals.push_back(target);
    }
    return EXK_STORE_OK;
}

// The temporary file sits in the same folder as path, so the rename stays within one file system;
// unlike CommitParts, this rename replaces the existing file. Only ENOSPC and ENOMEM map to
// EXK_NO_MEMORY.
uint16_t ReplaceFileContents(const std::string& path, const Bytes& data) {
    std::string temp;
    int err = WriteTemporary(FolderOf(path), data.data(), data.size(), temp);
    if (err) return err == ENOSPC || err == ENOMEM ? EXK_NO_MEMORY : EXK_IO_ERROR;
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return EXK_IO_ERROR;
    }
    return EXK_OK;
}

uint16_t ReadFileHead(const std::string& path, size_t count, Bytes& out) {
    out.clear();
    // O_NONBLOCK keeps open from waiting on a FIFO; fstat with S_ISREG then rejects anything but a
    // regular file.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return EXK_IO_ERROR;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    size_t done = 0;
    if (ok) {
        // A header may promise more than the file holds: never allocate more
        // than is there.
        try {
            out.resize(std::min(count, static_cast<size_t>(st.st_size)));
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    // A short file is not an error: for count 48 and a 30-byte file, out ends with 30 bytes and
    // EXK_OK, so callers must check out.size().
    while (ok && done < out.size()) {
        ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    out.resize(ok ? done : 0);
    return ok ? EXK_OK : EXK_IO_ERROR;
}

uint16_t ReadWholeFile(const std::string& path, Bytes& out, size_t limit) {
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return EXK_IO_ERROR;
    struct stat st;
    uint16_t status = EXK_OK;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        status = EXK_IO_ERROR;
    } else if (static_cast<uint64_t>(st.st_size) > limit) {
        status = EXK_TOO_LARGE;
    } else {
        try {
            out.resize(static_cast<size_t>(st.st_size));
        } catch (const std::bad_alloc&) {
            status = EXK_NO_MEMORY;
        }
        size_t done = 0;
        // At most the size fstat reported is read, so bytes appended after fstat are left out.
        while (status == EXK_OK && done < out.size()) {
            ssize_t n = ::read(fd, out.data() + done, out.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // The file shrank while it was read: keep what is there.
                if (n == 0) out.resize(done);
                else status = EXK_IO_ERROR;
                break;
            }
            done += static_cast<size_t>(n);
        }
    }
    ::close(fd);
    if (status != EXK_OK) out.clear();
    return status;
}

// "a.jpg" gives ".", "/a.jpg" gives "/" and "x/y/a.jpg" gives "x/y".
std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Everything after the last slash: "x/a.jpg" gives "a.jpg", and a path ending in a slash gives an
// empty name.
std::string NameOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace zq::imaging
