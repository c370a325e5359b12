#include "testing/UsersProcess.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zentrova::testing {

UsersProcess::UsersProcess(const Body& body, uid_t uid) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return;
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(ready[0]);
        // A change of user clears the parent's-death signal: it is asked for afterwards. It also
        // makes the process undumpable, its /proc entry root's: made dumpable again, it is as a
        // program the user started, whose descriptors the user's other processes can read.
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0 ||
            ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::prctl(PR_SET_DUMPABLE, 1) != 0 ||
            ::getppid() != parent)
            ::_exit(127);
        body([&] { [[maybe_unused]] const auto said = ::write(ready[1], "", 1); });
        ::_exit(0);
    }
    ::close(ready[1]);
    pollfd entry{ready[0], POLLIN, 0};
    char byte = 0;
    int polled = 0;
    do
        polled = ::poll(&entry, 1, 60'000);
    while (polled < 0 && errno == EINTR);
    ready_ = pid_ > 0 && polled == 1 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
}

UsersProcess::~UsersProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool UsersProcess::alive() const {
    return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0;
}

} // namespace zentrova::testing
