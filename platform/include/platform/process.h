#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/export.h"

// Starting another program of the suite as an independent process.
//
// The child gets this process's environment (plus the variables named in
// setEnv, which replace ones of the same name), its current folder, default
// signal dispositions and an empty signal mask; descriptors opened with
// close-on-exec (all of Qt's and ours) are not inherited. The parent keeps
// nothing of the child but its process id, which it must either watch with
// PollChild until the child ends or hand to ReleaseChild, so that no ended
// child is left as a zombie.
//
// All functions may be called from any thread.
namespace zq::platform {

// Starts path with args (argv[1]...; argv[0] is path). True and *pid when the
// program was found and executed; false and a message (the system's text
// for why it could not be executed, e.g. "No such file or directory")
// otherwise.
ZQ_PLATFORM_API bool SpawnProgram(const std::string& path, const std::vector<std::string>& args,
                                  const std::vector<std::pair<std::string, std::string>>& setEnv, int* pid,
                                  std::string* error);

// True once the child has ended (it is then reaped; *exitCode gets its exit
// status, or 128 + the signal that ended it, when exitCode is not null).
// False while it runs. Never blocks.
ZQ_PLATFORM_API bool ChildEnded(int pid, int* exitCode);

// The caller no longer watches the child: it is reaped in the background
// whenever it ends. The pid must not be used afterwards.
ZQ_PLATFORM_API void ReleaseChild(int pid);

}  // namespace zq::platform
