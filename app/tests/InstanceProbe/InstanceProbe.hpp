#pragma once
// What the instance's probe and its tests share: the names of a start's outcomes, and what a sandbox
// refuses, as the tests set it for a start: system calls (the kernel's keyring, the netlink sockets
// through which the table of unix sockets is read, signals to other processes) and a Landlock domain
// scoped for signals.

#include "app/AppMain/SingleInstance.hpp"
#include "testing/syscalls/SystemCallFilters.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zentrova::app::instance_probe {

/// The outcome of a start as the probe writes it and the tests read it.
inline std::string outcomeName(SingleInstance::Start start) {
    switch (start) {
    case SingleInstance::Start::first:
        return "first";
    case SingleInstance::Start::handedOver:
        return "handedOver";
    case SingleInstance::Start::unanswered:
        return "unanswered";
    }
    return "?";
}

/// Makes every later call on the kernel's keyring fail with EPERM, as a container's filter does.
inline bool refuseTheKeyring() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_add_key, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_keyctl, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_request_key, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
    };
    return zentrova::testing::installFilter(filter);
}

/// Makes every later socket of the netlink family fail with EPERM, as some sandboxes' filters do: the
/// table of unix sockets cannot be read.
inline bool refuseTheSocketTable() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_socket, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_NETLINK, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    return zentrova::testing::installFilter(filter);
}

/// Makes every later kill and pidfd_send_signal fail with EPERM, as some sandboxes' filters do: this
/// process may signal no other, not even one of its own user's.
inline bool refuseSignals() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_kill, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_send_signal, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    return zentrova::testing::installFilter(filter);
}

/// The Landlock ABI the kernel offers, 0 where it has none; scoped signals came with ABI 6.
inline long landlockAbi() {
    constexpr unsigned createRulesetVersion = 1u << 0;
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, createRulesetVersion);
    return abi < 0 ? 0 : abi;
}
constexpr long landlockSignalScopeAbi = 6;

/// Enters a Landlock domain scoped for signals, as the sandboxes of terminals and agents set it: this
/// process may signal only processes of its own domain, and, as in any domain, look into none outside
/// it. False where the kernel has no such scope or refuses the domain.
inline bool scopeSignals() {
    // Debian 12's headers lack the scope; the attribute's layout as of ABI 6.
    struct {
        std::uint64_t handledAccessFs = 0;
        std::uint64_t handledAccessNet = 0;
        std::uint64_t scoped = 1u << 1; // LANDLOCK_SCOPE_SIGNAL
    } ruleset;
    if (landlockAbi() < landlockSignalScopeAbi)
        return false;
    const long fd = ::syscall(SYS_landlock_create_ruleset, &ruleset, sizeof(ruleset), 0);
    if (fd < 0)
        return false;
    const bool entered = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                         ::syscall(SYS_landlock_restrict_self, static_cast<int>(fd), 0) == 0;
    ::close(static_cast<int>(fd));
    return entered;
}

} // namespace zentrova::app::instance_probe
