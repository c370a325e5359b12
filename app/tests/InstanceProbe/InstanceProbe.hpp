#pragma once
// What the instance's probe and its tests share: the names of a start's outcomes, and the system calls
// a sandbox's filter refuses, as the tests set them for a start (the kernel's keyring, and the netlink
// sockets through which the table of unix sockets is read).

#include "app/AppMain/SingleInstance.hpp"

#include <cerrno>
#include <cstddef>
#include <iterator>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>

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

/// Installs `filter` for this thread and the ones it starts; false when it could not be set.
template <std::size_t N>
bool refuseWith(sock_filter (&filter)[N]) {
    sock_fprog program{static_cast<unsigned short>(N), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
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
    return refuseWith(filter);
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
    return refuseWith(filter);
}

} // namespace zentrova::app::instance_probe
