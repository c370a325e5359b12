// zentrova_older_kernel COMMAND [ARGUMENT...]: runs COMMAND as on a kernel before Linux 6.13, which
// gives no pidfd's credentials (PIDFD_GET_INFO fails with ENOTTY; see SystemCallFilters.hpp), so that
// the tests of whose a process is check the path such a kernel takes on any machine:
// `zentrova_older_kernel ctest --preset asan -R ...` (the Makefile's `test` does). Run as root it
// keeps its new privileges, so that the tests' set-user-id children and programs with a file
// capability behave as on a real machine. Ends with 125 where the filter cannot be set or does not
// hold, and 127 where COMMAND cannot be run.

#include "testing/syscalls/SystemCallFilters.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s COMMAND [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    if (!zentrova::testing::answerPidfdInfoAsOlderKernels()) {
        std::fprintf(stderr, "%s: cannot set the system-call filter: %s\n", argv[0], std::strerror(errno));
        return 125;
    }
    if (zentrova::testing::kernelGivesPidfdCredentials()) {
        std::fprintf(stderr, "%s: the kernel still gives a pidfd's credentials under the filter\n", argv[0]);
        return 125;
    }
    ::execvp(argv[1], argv + 1);
    std::fprintf(stderr, "%s: cannot run %s: %s\n", argv[0], argv[1], std::strerror(errno));
    return 127;
}
