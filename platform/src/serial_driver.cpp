#include "serial_driver.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace zq::platform::detail {

bool ReadErrorCounters(int fd, ErrorCounters* counters) {
    serial_icounter_struct ic{};
    if (ioctl(fd, TIOCGICOUNT, &ic) != 0) return false;
    counters->frame = static_cast<uint32_t>(ic.frame);
    counters->overrun = static_cast<uint32_t>(ic.overrun);
    counters->parity = static_cast<uint32_t>(ic.parity);
    counters->brk = static_cast<uint32_t>(ic.brk);
    counters->bufOverrun = static_cast<uint32_t>(ic.buf_overrun);
    return true;
}

void AskLowLatency(int fd, const std::string& devicePath) {
    serial_struct ss{};
    if (ioctl(fd, TIOCGSERIAL, &ss) == 0 && (ss.flags & ASYNC_LOW_LATENCY) == 0) {
        ss.flags |= ASYNC_LOW_LATENCY;
        (void)ioctl(fd, TIOCSSERIAL, &ss);
    }
    // USB adapters with a latency timer hold received bytes up to 16 ms by
    // default; 1 ms keeps acknowledged frames flowing.
    char resolved[PATH_MAX];
    if (realpath(devicePath.c_str(), resolved) == nullptr) return;
    std::string name(resolved);
    auto slash = name.rfind('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    std::string timer = "/sys/class/tty/" + name + "/device/latency_timer";
    int t = open(timer.c_str(), O_WRONLY | O_CLOEXEC);
    if (t < 0) return;
    (void)!write(t, "1", 1);
    close(t);
}

bool IsPseudoTerminal(int fd) {
    // Slaves live on devpts; masters are /dev/ptmx (major 5, minor 2) and the
    // old BSD pairs use majors 2 and 3, the Unix 98 slaves 136 to 143.
    struct statfs fs{};
    if (fstatfs(fd, &fs) == 0 && fs.f_type == DEVPTS_SUPER_MAGIC) return true;
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned int maj = major(st.st_rdev);
    return maj == 2 || maj == 3 || (maj >= 136 && maj <= 143) || (maj == 5 && minor(st.st_rdev) == 2);
}

}  // namespace zq::platform::detail
