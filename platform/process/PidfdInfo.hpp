#pragma once
// What the kernel tells of a process through its pidfd (the PIDFD_GET_INFO ioctl, Linux 6.13 and
// later; older kernels answer it ENOTTY): its first published layout, which Debian 12's headers lack.

#include <cstdint>
#include <sys/ioctl.h>

namespace zentrova::platform::pidfd_info {

struct Info {
    std::uint64_t mask;
    std::uint64_t cgroupid;
    std::uint32_t pid, tgid, ppid, ruid, rgid, euid, egid, suid, sgid, fsuid, fsgid;
    std::int32_t exitCode;
};
static_assert(sizeof(Info) == 64);

/// The bit of `mask` that asks for, and then says the kernel gave, the process's credentials.
constexpr std::uint64_t credentials = 1u << 1;
/// The ioctl's request for this layout; the kernel takes larger layouts under the same type and
/// number, and tells the request by those.
constexpr unsigned long request = _IOWR(0xFF, 11, Info);

} // namespace zentrova::platform::pidfd_info
