/*
 * ScopedRuntimeDir points XDG_RUNTIME_DIR at a fresh private temporary folder for one scope. On
 * destruction it restores the previous value, or unsets the variable if there was none, and
 * deletes the folder.
 */
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

// A private runtime folder for one test, so ports registered by parallel
// tests never meet.
class ScopedRuntimeDir {
public:
    ScopedRuntimeDir() {
        char tmpl[] = "/tmp/zqtest-XXXXXX";
        path_ = mkdtemp(tmpl);
        // Mode 0700 gives only the owner access to the folder.
        chmod(path_.c_str(), 0700);
        const char* old = getenv("XDG_RUNTIME_DIR");
        if (old) old_ = old, hadOld_ = true;
        setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
    }
    ~ScopedRuntimeDir() {
        if (hadOld_) setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
        else unsetenv("XDG_RUNTIME_DIR");
        // The shell removes the folder together with everything registered in it.
        std::string cmd = "rm -rf '" + path_ + "'";
        (void)!system(cmd.c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string old_;
    bool hadOld_ = false;
};
