#pragma once
// System-call filters (seccomp) that a test puts on a process so that the kernel answers it as a
// sandbox's filter or an older kernel would. A filter holds for the thread that installs it, the
// threads and children it starts afterwards and every program they run.

#include "platform/process/PidfdInfo.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zentrova::testing {

/// Whether this process may install a filter without no_new_privs (CAP_SYS_ADMIN in its user
/// namespace, as root has it).
inline bool mayFilterWithNewPrivileges() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    return ::syscall(SYS_capget, &header, data) == 0 &&
           (data[CAP_TO_INDEX(CAP_SYS_ADMIN)].effective & CAP_TO_MASK(CAP_SYS_ADMIN)) != 0;
}

/// Installs `filter` for this thread and the ones it starts; false when it could not be set. A process
/// that may (root) keeps its new privileges: a set-user-id program or one with a file capability that
/// it runs afterwards gets them as it would without the filter. Any other sets no_new_privs first, as
/// the kernel requires of it.
template <std::size_t N>
bool installFilter(sock_filter (&filter)[N]) {
    sock_fprog program{static_cast<unsigned short>(N), filter};
    return (mayFilterWithNewPrivileges() || ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0) &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

/// The pidfd ioctl that gives a process's credentials (platform/process/PidfdInfo), as the kernel
/// tells it: by its direction, type and number, whatever size of the information it is given.
constexpr std::uint32_t pidfdInfoSizeBits = _IOC_SIZEMASK << _IOC_SIZESHIFT;
constexpr std::uint32_t pidfdGetInfo = platform::pidfd_info::request & ~pidfdInfoSizeBits;

/// Whether the kernel gives a pidfd's credentials, asked once on a pidfd of this process; false on a
/// kernel before Linux 6.13 (the ioctl fails with ENOTTY) and under `answerPidfdInfoAsOlderKernels`.
inline bool kernelGivesPidfdCredentials() {
    platform::pidfd_info::Info info{};
    info.mask = platform::pidfd_info::credentials;
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
    if (fd < 0)
        return false;
    const bool given = ::ioctl(fd, platform::pidfd_info::request, &info) == 0 &&
                       (info.mask & platform::pidfd_info::credentials) != 0;
    ::close(fd);
    return given;
}

/// Makes every later PIDFD_GET_INFO ioctl fail with ENOTTY, as kernels before Linux 6.13 answer it
/// (they have no such ioctl); every other system call, every other ioctl, is let through.
inline bool answerPidfdInfoAsOlderKernels() {
#if defined(__x86_64__)
    constexpr std::uint32_t arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr std::uint32_t arch = AUDIT_ARCH_AARCH64;
#else
#error "the filter knows the system-call numbers of x86_64 and aarch64 only"
#endif
    // The request is an unsigned int to the kernel: the low 32 bits of the argument, which come first
    // in seccomp_data on these little-endian machines.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 0, 6),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_ioctl, 0, 4),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, ~pidfdInfoSizeBits),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, pidfdGetInfo, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOTTY & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    return installFilter(filter);
}

} // namespace zentrova::testing
