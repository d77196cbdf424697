#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zq::platform::detail {

// The one way the platform starts a program. The child gets default signal
// dispositions and an empty signal mask (Qt and the sanitizers change both
// in the parent), this process's environment with setEnv replacing or adding
// variables, and no descriptor marked close-on-exec. A detached child also
// gets its own session, its standard streams on /dev/null and none of the
// parent's other descriptors, so that it can outlive the parent without
// holding its terminal or pipes. Returns 0 and *pid, or the errno value of
// the failure.
int Spawn(const std::string& path, const std::vector<std::string>& args,
          const std::vector<std::pair<std::string, std::string>>& setEnv, bool detached, int* pid);

}  // namespace zq::platform::detail
