/*
 * Asks statvfs for the space left on the file system holding a path.
 */
#include "platform/DiskSpace.hpp"

#include <sys/statvfs.h>

namespace zentrova::platform {

std::optional<std::uint64_t> DiskSpace::availableBytes(const std::filesystem::path& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0)
        return std::nullopt;
    // Blocks open to unprivileged users, times the fragment size.
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

bool DiskSpace::isNearlyFull(const std::filesystem::path& path) {
    const auto available = availableBytes(path);
    // An unknown amount counts as not nearly full.
    return available && *available < nearlyFullBytes;
}

} // namespace zentrova::platform
