// The watchdog of one test binary, which the test main starts first thing: `zentrova_test_reaper
// <root>`. It leaves the binary's process tree at once (a session of its own, then a fork whose
// parent ends, so it is left to init), and once the binary has ended, however it ended, it ends every
// process whose environment names the binary's private root (TestProcessReaper) and then itself. It
// is started with an empty environment, so it names no root, and with nothing of the binary open.

#include "testing/TestProcessReaper.hpp"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '\0')
        return 64;
    // The binary waits for this first process to end, so its parent is the binary until then.
    const pid_t watched = ::getppid();
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, watched, 0));
    ::setsid();
    const pid_t watchdog = ::fork();
    if (watchdog != 0)
        return watchdog < 0 ? 1 : 0;
    for (const int ignored : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE})
        ::signal(ignored, SIG_IGN);
    [[maybe_unused]] const int moved = ::chdir("/");
    if (pidfd >= 0) {
        pollfd entry{pidfd, POLLIN, 0};
        while (::poll(&entry, 1, -1) <= 0) {
        }
    }
    zentrova::testing::TestProcessReaper::endProcessesNaming(argv[1]);
    return 0;
}
