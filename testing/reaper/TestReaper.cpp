// The watchdog of one test binary, which the test main starts first thing: `zentrova_test_reaper
// <root> <the binary's pid>`. It leaves the binary's process tree at once (a session of its own,
// then a fork whose parent ends, so it is left to init), and once the binary has ended, however it
// ended, it ends every process that belongs to the binary's private root (TestProcessReaper), then
// removes the folders the tests named in the root as theirs outside it, and the root, which a binary
// that ended in order has removed already, and then ends itself. It
// is started with an empty environment, so it names no root, and with nothing of the binary open. Its
// first process ends with 0 once the watchdog runs, with 1 when it cannot hold the binary.

#include "testing/TestProcessReaper.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3 || argv[1][0] == '\0')
        return 64;
    const auto watched = static_cast<pid_t>(std::atol(argv[2]));
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, watched, 0));
    // The binary waits for this first process, so while it is the parent the binary runs, and a pidfd
    // opened before that is seen names it. When it is not, the binary has already ended.
    const bool binaryRuns = ::getppid() == watched;
    if (binaryRuns && pidfd < 0)
        return 1;
    // The root as it is while the binary runs: at the end only that folder is removed, not one made
    // at its path since, nor anything that is not a test main's root.
    const auto root = zentrova::testing::TestProcessReaper::rootFolderAt(argv[1]);
    ::setsid();
    const pid_t watchdog = ::fork();
    if (watchdog != 0)
        return watchdog < 0 ? 1 : 0;
    for (const int ignored : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE})
        ::signal(ignored, SIG_IGN);
    [[maybe_unused]] const int moved = ::chdir("/");
    if (binaryRuns) {
        pollfd entry{pidfd, POLLIN, 0};
        int ready = 0;
        while ((ready = ::poll(&entry, 1, -1)) < 0 && errno == EINTR) {
        }
        // Without a sign of its end nothing is ended: the binary may well run on.
        if (ready <= 0)
            return 1;
    }
    using zentrova::testing::TestProcessReaper;
    TestProcessReaper::endProcessesNaming(argv[1]);
    // The folders the tests made outside the root are named in it: only while the root is still the
    // binary's are those names the binary's.
    const auto now = TestProcessReaper::rootFolderAt(argv[1]);
    if (root && now && now->device == root->device && now->inode == root->inode)
        TestProcessReaper::removeOutside(argv[1]);
    if (root)
        TestProcessReaper::removeRoot(argv[1], *root);
    return 0;
}
